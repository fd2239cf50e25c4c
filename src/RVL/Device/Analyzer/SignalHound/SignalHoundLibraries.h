#pragma once

#include <bb_api.h>
#include <sa_api.h>

#include "RVL/Device/Vendor/VendorLibrary.h"

namespace qel {

inline constexpr VendorLibraryNames kBbLibraryNames{"Signal Hound BB", "libbb_api.so", "libqelsim_bb.so"};
inline constexpr VendorLibraryNames kSaLibraryNames{"Signal Hound SA", "libsa_api.so", "libqelsim_sa.so"};

// The BB60 library's entry points the driver calls, bound by name.
struct BbFunctions
{
    decltype(&::bbGetSerialNumberList) bbGetSerialNumberList;
    decltype(&::bbOpenDevice) bbOpenDevice;
    decltype(&::bbOpenDeviceBySerialNumber) bbOpenDeviceBySerialNumber;
    decltype(&::bbCloseDevice) bbCloseDevice;
    decltype(&::bbGetDeviceType) bbGetDeviceType;
    decltype(&::bbGetDeviceDiagnostics) bbGetDeviceDiagnostics;
    decltype(&::bbConfigureAcquisition) bbConfigureAcquisition;
    decltype(&::bbConfigureCenterSpan) bbConfigureCenterSpan;
    decltype(&::bbConfigureRefLevel) bbConfigureRefLevel;
    decltype(&::bbConfigureGainAtten) bbConfigureGainAtten;
    decltype(&::bbConfigureSweepCoupling) bbConfigureSweepCoupling;
    decltype(&::bbConfigureProcUnits) bbConfigureProcUnits;
    decltype(&::bbInitiate) bbInitiate;
    decltype(&::bbQueryTraceInfo) bbQueryTraceInfo;
    decltype(&::bbFetchTrace_32f) bbFetchTrace_32f;
    decltype(&::bbGetErrorString) bbGetErrorString;
};

// The SA44/SA124 library's entry points the driver calls.
struct SaFunctions
{
    decltype(&::saGetSerialNumberList) saGetSerialNumberList;
    decltype(&::saOpenDevice) saOpenDevice;
    decltype(&::saOpenDeviceBySerialNumber) saOpenDeviceBySerialNumber;
    decltype(&::saCloseDevice) saCloseDevice;
    decltype(&::saGetDeviceType) saGetDeviceType;
    decltype(&::saConfigAcquisition) saConfigAcquisition;
    decltype(&::saConfigCenterSpan) saConfigCenterSpan;
    decltype(&::saConfigLevel) saConfigLevel;
    decltype(&::saConfigGainAtten) saConfigGainAtten;
    decltype(&::saConfigSweepCoupling) saConfigSweepCoupling;
    decltype(&::saConfigProcUnits) saConfigProcUnits;
    decltype(&::saInitiate) saInitiate;
    decltype(&::saQuerySweepInfo) saQuerySweepInfo;
    decltype(&::saGetSweep_32f) saGetSweep_32f;
    decltype(&::saGetErrorString) saGetErrorString;
};

// The process's libraries, loaded at first use by the file name of the
// stand-in switch at that moment.
VendorLibrary& BbLibrary();
VendorLibrary& SaLibrary();

// Every entry point bound; null when the library is not installed.
// Throws std::runtime_error naming the file when an entry point is missing.
const BbFunctions* FindBbFunctions();
const SaFunctions* FindSaFunctions();

// The same for calls on an opened device: throws when the library is
// not installed.
const BbFunctions& BbApi();
const SaFunctions& SaApi();

} // namespace qel
