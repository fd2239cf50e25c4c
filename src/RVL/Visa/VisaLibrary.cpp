#include "RVL/Visa/VisaLibrary.h"

#include "RVL/Base/Log.h"

#include "qel/VisaStream.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

namespace qel {

namespace {

std::mutex g_preferenceMutex;
std::string g_preference;

// Binding order; the whole set must be present for a library to count.
struct Binder
{
    void* library;
    const std::string& libraryName;
    bool ok = true;

    template <class F>
    void operator()(const char* name, F& slot)
    {
        if (!ok)
            return;
        void* symbol = ::dlsym(library, name);
        if (!symbol)
        {
            // Without this line a broken installation looks like a working one.
            LogWarning("\"{}\" lacks the VISA function \"{}\"", libraryName, name);
            ok = false;
            return;
        }
        slot = reinterpret_cast<F>(symbol);
    }
};

bool BindAll(void* library, const std::string& name, VisaFunctionTable& t)
{
    Binder bind{library, name};
    bind("viOpenDefaultRM", t.OpenDefaultRM);
    bind("viFindRsrc", t.FindRsrc);
    bind("viFindNext", t.FindNext);
    bind("viOpen", t.Open);
    bind("viClose", t.Close);
    bind("viSetAttribute", t.SetAttribute);
    bind("viGetAttribute", t.GetAttribute);
    bind("viStatusDesc", t.StatusDesc);
    bind("viTerminate", t.Terminate);
    bind("viRead", t.Read);
    bind("viReadAsync", t.ReadAsync);
    bind("viWrite", t.Write);
    bind("viWriteAsync", t.WriteAsync);
    bind("viClear", t.Clear);
    bind("viFlush", t.Flush);
    return bind.ok;
}

// QELLIB's folder, where our VISA library is installed beside it.
std::string LibraryFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&SetVisaStreamLibrary), &info) == 0 || !info.dli_fname)
        return {};
    return std::filesystem::path(info.dli_fname).parent_path().string();
}

// A bare name is looked for beside QELLIB first, then by the system's
// search. The system's search alone is not enough: it follows the run path
// of whoever calls dlopen, and tools that wrap dlopen (sanitizers,
// preloaded libraries) become that caller.
void* Open(const std::string& name)
{
    if (name.find('/') == std::string::npos)
    {
        static const std::string folder = LibraryFolder();
        std::error_code ec;
        if (std::string beside = folder + "/" + name; !folder.empty() && std::filesystem::exists(beside, ec))
            if (void* library = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL))
                return library;
    }
    ::dlerror();
    return ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

} // namespace

void SetVisaPreference(std::string_view preference)
{
    std::lock_guard lock(g_preferenceMutex);
    g_preference = preference;
}

std::string GetVisaPreference()
{
    std::lock_guard lock(g_preferenceMutex);
    return g_preference;
}

std::span<const std::string_view> GetVisaCandidates()
{
    // Our library sits beside libqel.so.
    static constexpr std::string_view candidates[] = {"libqelvisa.so", "libvisa.so.7", "libvisa.so", "librsvisa.so",
                                                      "libiovisa.so"};
    return candidates;
}

bool LoadVisaLibrary()
{
    return LoadVisaLibrary(GetVisaCandidates(), GetVisaPreference(), GetVisaFunctionTable());
}

bool LoadVisaLibrary(std::span<const std::string_view> candidates, std::string_view preference,
                     VisaFunctionTable& table)
{
    if (preference == "none")
    {
        LogWarning("VISA is disabled by user setting.");
        return false;
    }
    table = {};
    for (std::string_view candidate : candidates)
    {
        if (!preference.empty() && preference != candidate)
            continue;
        std::string name(candidate);
        void* library = Open(name);
        if (!library)
        {
            // The loader's own text says why (missing file, wrong
            // architecture, unresolved dependency); there is no number.
            const char* why = ::dlerror();
            LogWarning("Failed to load \"{}\" (Error {})", name, why ? why : "unknown");
            continue;
        }
        LogSuccess("Loaded VISA library: {}", name);
        // The library stays loaded for the rest of the process either way.
        if (!BindAll(library, name, table))
        {
            table = {};
            return false;
        }
        return true;
    }
    LogWarning("VISA is not installed on the system.");
    return false;
}

} // namespace qel
