/*
 * Loads an instrument library with dlopen at first need and looks up its entry points. Present,
 * LoadError and Symbol all pass through Load, which leaves either a module handle or an error text
 * in the object. VendorLibraryFile chooses between two file names by a process-wide switch.
 */
#include "RVL/Device/Vendor/VendorLibrary.h"

#include <dlfcn.h>

#include <atomic>
#include <filesystem>

#include <fmt/format.h>

#include "qel/VisaStream.h"

namespace qel {

namespace {

std::atomic<bool> g_standIns{false};

// QELLIB's folder: our own libraries, the stand-ins among them, sit there.
std::string OwnLibraryFolder()
{
    // dladdr names the shared object that holds this function's address, which gives the folder.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&SetVisaStreamLibrary), &info) == 0 || !info.dli_fname)
        return {};
    return std::filesystem::path(info.dli_fname).parent_path().string();
}

} // namespace

void UseVendorStandIns(bool use) noexcept
{
    g_standIns = use;
}

bool UsingVendorStandIns() noexcept
{
    return g_standIns;
}

std::string VendorLibraryFile(const VendorLibraryNames& names)
{
    return std::string(UsingVendorStandIns() ? names.standIn : names.vendor);
}

void VendorLibrary::Load()
{
    // Concurrent first callers wait here until the handle or the error text is set.
    std::call_once(m_tried, [this] {
        // A name with a slash is already a path and goes straight to the dlopen below.
        if (m_fileName.find('/') == std::string::npos)
        {
            static const std::string folder = OwnLibraryFolder();
            std::error_code ec;
            if (const std::string beside = folder + "/" + m_fileName;
                !folder.empty() && std::filesystem::exists(beside, ec))
                m_module = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
        }
        // Also reached when the file beside our libraries exists but fails to load; the dlerror
        // call clears that older message, so m_error describes this attempt.
        if (m_module == nullptr)
        {
            ::dlerror();
            m_module = ::dlopen(m_fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
        }
        if (m_module == nullptr)
        {
            const char* why = ::dlerror();
            m_error = why ? why : "not found";
        }
    });
}

bool VendorLibrary::Present()
{
    Load();
    return m_module != nullptr;
}

std::string VendorLibrary::LoadError()
{
    Load();
    return m_error;
}

void* VendorLibrary::Symbol(const char* name)
{
    if (!Present())
        throw std::runtime_error(fmt::format("The instrument library {} is not installed.", m_fileName));
    if (void* symbol = ::dlsym(m_module, name))
        return symbol;
    throw std::runtime_error(fmt::format("The instrument library {} has no entry point {}.", m_fileName, name));
}

} // namespace qel
