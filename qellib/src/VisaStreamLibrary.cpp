#include "VisaStreamLibrary.h"

#include "qel/VisaStream.h"

#include <dlfcn.h>

#include <mutex>
#include <vector>

namespace qel::detail {

namespace {

std::mutex g_mutex;
std::string g_chosenPath;
bool g_tried = false;
VisaStreamFunctions g_functions;
bool g_bound = false;

// This library's own folder, where libqelvisa.so is installed beside it.
std::string OwnFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&GetVisaStreamFunctions), &info) == 0 || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

template <class F>
bool Bind(void* library, const char* name, F& slot)
{
    slot = reinterpret_cast<F>(::dlsym(library, name));
    return slot != nullptr;
}

bool BindAll(void* library, VisaStreamFunctions& f)
{
    return Bind(library, "viOpenDefaultRM", f.OpenDefaultRM) && Bind(library, "viOpen", f.Open) &&
           Bind(library, "viClose", f.Close) && Bind(library, "viEnableEvent", f.EnableEvent) &&
           Bind(library, "viSetAttribute", f.SetAttribute) && Bind(library, "viGetAttribute", f.GetAttribute) &&
           Bind(library, "viReadAsync", f.ReadAsync) && Bind(library, "viWriteAsync", f.WriteAsync) &&
           Bind(library, "viWaitOnEvent", f.WaitOnEvent) && Bind(library, "viTerminate", f.Terminate) &&
           Bind(library, "viStatusDesc", f.StatusDesc);
}

} // namespace

void SetVisaStreamLibraryPath(std::string path)
{
    std::lock_guard lock(g_mutex);
    if (!g_tried)
        g_chosenPath = std::move(path);
}

const VisaStreamFunctions* GetVisaStreamFunctions()
{
    std::lock_guard lock(g_mutex);
    if (!g_tried) {
        g_tried = true;
        std::vector<std::string> candidates;
        if (!g_chosenPath.empty()) {
            candidates.push_back(g_chosenPath);
        } else {
            if (std::string folder = OwnFolder(); !folder.empty())
                candidates.push_back(folder + "/libqelvisa.so");
            for (const char* name : {"libqelvisa.so", "libvisa.so.7", "libvisa.so", "librsvisa.so", "libiovisa.so"})
                candidates.emplace_back(name);
        }
        for (const std::string& name : candidates) {
            void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!library)
                continue;
            VisaStreamFunctions f;
            // A library that lacks an entry point is passed over; it stays
            // loaded, as unloading a VISA library is not safe in general.
            if (BindAll(library, f)) {
                g_functions = f;
                g_bound = true;
                break;
            }
        }
    }
    return g_bound ? &g_functions : nullptr;
}

ViSession ThreadResourceManager()
{
    // Opened on first use and kept for the thread's life: closing it would
    // close every session opened through it, which other threads may use.
    thread_local ViSession rm = 0;
    if (rm == 0) {
        if (const auto* f = GetVisaStreamFunctions()) {
            ViSession opened = 0;
            if (f->OpenDefaultRM(&opened) >= 0)
                rm = opened;
        }
    }
    return rm;
}

} // namespace qel::detail

namespace qel {

void SetVisaStreamLibrary(std::string_view path)
{
    detail::SetVisaStreamLibraryPath(std::string(path));
}

} // namespace qel
