#include "RVL/Device/Analyzer/SignalHound/SignalHoundLibraries.h"

#include <fmt/format.h>

namespace qel {

namespace {

template <class Functions, class BindAll>
const Functions* Bound(VendorLibrary& library, BindAll bindAll)
{
    if (!library.Present())
        return nullptr;
    static const Functions functions = bindAll(library);
    return &functions;
}

template <class Functions>
const Functions& Required(const Functions* functions, VendorLibrary& library)
{
    if (functions == nullptr)
        throw std::runtime_error(fmt::format("The analyzer library {} is not installed.", library.FileName()));
    return *functions;
}

#define RVL_BIND(name) f.name = library.Function<decltype(f.name)>(#name)

} // namespace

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
    return Bound<BbFunctions>(BbLibrary(), [](VendorLibrary& library) {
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
    return Bound<SaFunctions>(SaLibrary(), [](VendorLibrary& library) {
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
    return Required(FindBbFunctions(), BbLibrary());
}

const SaFunctions& SaApi()
{
    return Required(FindSaFunctions(), SaLibrary());
}

} // namespace qel
