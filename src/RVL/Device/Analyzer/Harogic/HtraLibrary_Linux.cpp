#include "RVL/Device/Analyzer/Harogic/HtraLibrary.h"

#include <dlfcn.h>

#include <fmt/format.h>

#include "RVL/Filesystem/Locations.h"

namespace qel {

HtraLibrary::~HtraLibrary()
{
    // The process-wide library stays loaded: its exit clean-up may still
    // call into it.
}

void* HtraLibrary::Open() const
{
    const std::string_view folder = GetExecutableDirectory();
    if (!folder.empty())
    {
        const std::string beside = fmt::format("{}/{}", folder, m_fileName);
        if (void* module = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL))
            return module;
    }
    return ::dlopen(m_fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
}

bool HtraLibrary::Present()
{
    std::call_once(m_tested, [this] {
        if (void* module = Open())
        {
            m_present = true;
            ::dlclose(module);
        }
    });
    return m_present;
}

template <class Fn>
static void Bind(void* module, const char* name, Fn& out)
{
    out = reinterpret_cast<Fn>(::dlsym(module, name));
    if (out == nullptr)
        throw std::runtime_error(fmt::format("The analyzer library has no entry point {}.", name));
}

const HtraLibrary::Functions& HtraLibrary::Api()
{
    std::lock_guard lock(m_bindMutex);
    if (m_module != nullptr)
        return m_functions;
    void* module = Open();
    if (module == nullptr)
        throw std::runtime_error(fmt::format("The analyzer library {} cannot be loaded.", m_fileName));
    Functions f;
    try
    {
        Bind(module, "Device_GetNetworkDeviceList", f.getNetworkDeviceList);
        Bind(module, "Device_List", f.list);
        Bind(module, "Device_Open", f.open);
        Bind(module, "Device_Close", f.close);
        Bind(module, "Device_QueryDeviceInfo_Realtime", f.queryInfo);
        Bind(module, "SWP_ProfileDeInit", f.profileDeInit);
        Bind(module, "SWP_Configuration", f.configuration);
        Bind(module, "SWP_GetFullSweep", f.getFullSweep);
    }
    catch (...)
    {
        ::dlclose(module);
        throw;
    }
    m_functions = f;
    m_module = module;
    return m_functions;
}

} // namespace qel
