#pragma once

#include <fmt/format.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// A maker's instrument library, loaded by file name at first use so that
// the program runs without it. A bare name is looked for beside our own
// libraries first, then by the system's search (the library search path,
// the linker cache, the system folders). Once loaded it stays loaded: a
// driver's exit clean-up may still call into it.
class VendorLibrary
{
public:
    explicit VendorLibrary(std::string fileName) : m_fileName(std::move(fileName)) {}
    VendorLibrary(const VendorLibrary&) = delete;
    VendorLibrary& operator=(const VendorLibrary&) = delete;

    const std::string& FileName() const noexcept { return m_fileName; }

    // Tries to load the library on the first call; later calls give that
    // answer without trying again.
    bool Present();
    // What the system said when the library did not load; empty otherwise.
    std::string LoadError();

    // The entry point `name`; throws std::runtime_error naming the file
    // when the library or the entry point is missing.
    void* Symbol(const char* name);
    template <class F>
    F Function(const char* name)
    {
        return reinterpret_cast<F>(Symbol(name));
    }

private:
    void Load();

    std::string m_fileName;
    std::once_flag m_tried;
    void* m_module = nullptr;
    std::string m_error;
};

// Which library a driver family loads: the file its maker's Linux SDK
// installs, or our simulated stand-in of it.
struct VendorLibraryNames
{
    std::string_view family;  // "Signal Hound BB", for messages
    std::string_view vendor;  // the maker's file name
    std::string_view standIn; // our simulated library
};

// A driver family's table of entry points, bound by `bindAll` once per
// process; null when the library is not installed.
template <class Functions, class BindAll>
const Functions* BindOnce(VendorLibrary& library, BindAll bindAll)
{
    if (!library.Present())
        return nullptr;
    static const Functions functions = bindAll(library);
    return &functions;
}

// The table of a library the driver cannot do without.
template <class Functions>
const Functions& RequireBound(const Functions* functions, VendorLibrary& library)
{
    if (functions == nullptr)
        throw std::runtime_error(fmt::format("The analyzer library {} is not installed.", library.FileName()));
    return *functions;
}

// The simulated stand-ins replace the makers' libraries for the rest of the
// process: the debug start asks for them, and so do tests. Takes effect for
// libraries that were not loaded yet.
void UseVendorStandIns(bool use) noexcept;
bool UsingVendorStandIns() noexcept;
// The file name of a family by the switch above.
std::string VendorLibraryFile(const VendorLibraryNames& names);

} // namespace qel
