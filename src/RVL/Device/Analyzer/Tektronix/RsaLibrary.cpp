#include "RVL/Device/Analyzer/Tektronix/RsaLibrary.h"

namespace qel {

VendorLibrary& RsaLibrary()
{
    static VendorLibrary library(VendorLibraryFile(kRsaLibraryNames));
    return library;
}

const RsaFunctions* FindRsaFunctions()
{
    return BindOnce<RsaFunctions>(RsaLibrary(), [](VendorLibrary& library) {
        RsaFunctions f{};
#define RVL_BIND(name) f.name = library.Function<decltype(f.name)>(#name)
        RVL_BIND(DEVICE_Search);
        RVL_BIND(DEVICE_Connect);
        RVL_BIND(DEVICE_Disconnect);
        RVL_BIND(DEVICE_GetInfo);
        RVL_BIND(DEVICE_GetErrorString);
        RVL_BIND(CONFIG_Preset);
        RVL_BIND(CONFIG_SetCenterFreq);
        RVL_BIND(CONFIG_SetReferenceLevel);
        RVL_BIND(CONFIG_SetAutoAttenuationEnable);
        RVL_BIND(CONFIG_SetRFAttenuator);
        RVL_BIND(CONFIG_SetRFPreampEnable);
        RVL_BIND(SPECTRUM_SetEnable);
        RVL_BIND(SPECTRUM_GetLimits);
        RVL_BIND(SPECTRUM_SetSettings);
        RVL_BIND(SPECTRUM_GetSettings);
        RVL_BIND(SPECTRUM_AcquireTrace);
        RVL_BIND(SPECTRUM_WaitForTraceReady);
        RVL_BIND(SPECTRUM_GetTrace);
#undef RVL_BIND
        return f;
    });
}

const RsaFunctions& RsaApi()
{
    return RequireBound(FindRsaFunctions(), RsaLibrary());
}

} // namespace qel
