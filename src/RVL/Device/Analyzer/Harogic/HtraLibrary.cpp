#include "RVL/Device/Analyzer/Harogic/HtraLibrary.h"

namespace qel {

const HtraLibrary::Functions& HtraLibrary::Api()
{
    std::lock_guard lock(m_bindMutex);
    if (m_bound)
        return m_functions;
    Functions f;
    f.getNetworkDeviceList = m_library.Function<HtraDeviceGetNetworkDeviceListFn>("Device_GetNetworkDeviceList");
    f.list = m_library.Function<HtraDeviceListFn>("Device_List");
    f.open = m_library.Function<HtraDeviceOpenFn>("Device_Open");
    f.close = m_library.Function<HtraDeviceCloseFn>("Device_Close");
    f.queryInfo = m_library.Function<HtraDeviceQueryInfoFn>("Device_QueryDeviceInfo_Realtime");
    f.profileDeInit = m_library.Function<HtraProfileDeInitFn>("SWP_ProfileDeInit");
    f.configuration = m_library.Function<HtraConfigurationFn>("SWP_Configuration");
    f.getFullSweep = m_library.Function<HtraGetFullSweepFn>("SWP_GetFullSweep");
    m_functions = f;
    m_bound = true;
    return m_functions;
}

} // namespace qel
