#include "RVL/Device/Analyzer/SignalHound/SignalHoundLibraries.h"

namespace qel {

#define RVL_BIND(name) f.name = library.Function<decltype(f.name)>(#name)

VendorLibrary& BbLibrary()
{
    static VendorLibrary library(VendorLibraryFile(kBbLibraryNames));
    return library;
}

VendorLibrary& SaLibrary()
{
    static VendorLibrary library(VendorLibraryFile(kSaLibraryNames));
    return library;
}

const BbFunctions* FindBbFunctions()
{
    return BindOnce<BbFunctions>(BbLibrary(), [](VendorLibrary& library) {
        BbFunctions f{};
        RVL_BIND(bbGetSerialNumberList);
        RVL_BIND(bbOpenDevice);
        RVL_BIND(bbOpenDeviceBySerialNumber);
        RVL_BIND(bbCloseDevice);
        RVL_BIND(bbGetDeviceType);
        RVL_BIND(bbGetDeviceDiagnostics);
        RVL_BIND(bbConfigureAcquisition);
        RVL_BIND(bbConfigureCenterSpan);
        RVL_BIND(bbConfigureRefLevel);
        RVL_BIND(bbConfigureGainAtten);
        RVL_BIND(bbConfigureSweepCoupling);
        RVL_BIND(bbConfigureProcUnits);
        RVL_BIND(bbInitiate);
        RVL_BIND(bbQueryTraceInfo);
        RVL_BIND(bbFetchTrace_32f);
        RVL_BIND(bbGetErrorString);
        return f;
    });
}

const SaFunctions* FindSaFunctions()
{
    return BindOnce<SaFunctions>(SaLibrary(), [](VendorLibrary& library) {
        SaFunctions f{};
        RVL_BIND(saGetSerialNumberList);
        RVL_BIND(saOpenDevice);
        RVL_BIND(saOpenDeviceBySerialNumber);
        RVL_BIND(saCloseDevice);
        RVL_BIND(saGetDeviceType);
        RVL_BIND(saConfigAcquisition);
        RVL_BIND(saConfigCenterSpan);
        RVL_BIND(saConfigLevel);
        RVL_BIND(saConfigGainAtten);
        RVL_BIND(saConfigSweepCoupling);
        RVL_BIND(saConfigProcUnits);
        RVL_BIND(saInitiate);
        RVL_BIND(saQuerySweepInfo);
        RVL_BIND(saGetSweep_32f);
        RVL_BIND(saGetErrorString);
        return f;
    });
}

#undef RVL_BIND

const BbFunctions& BbApi()
{
    return RequireBound(FindBbFunctions(), BbLibrary());
}

const SaFunctions& SaApi()
{
    return RequireBound(FindSaFunctions(), SaLibrary());
}

} // namespace qel
