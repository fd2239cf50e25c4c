#pragma once

#include <RSA_API.h>

#include "RVL/Device/Vendor/VendorLibrary.h"

namespace qel {

inline constexpr VendorLibraryNames kRsaLibraryNames{"Tektronix RSA", "libRSA_API.so", "libqelsim_rsa.so"};

// The RSA library's entry points the driver calls, bound by name.
struct RsaFunctions
{
    decltype(&::DEVICE_Search) DEVICE_Search;
    decltype(&::DEVICE_Connect) DEVICE_Connect;
    decltype(&::DEVICE_Disconnect) DEVICE_Disconnect;
    decltype(&::DEVICE_GetInfo) DEVICE_GetInfo;
    decltype(&::DEVICE_GetErrorString) DEVICE_GetErrorString;
    decltype(&::CONFIG_Preset) CONFIG_Preset;
    decltype(&::CONFIG_SetCenterFreq) CONFIG_SetCenterFreq;
    decltype(&::CONFIG_SetReferenceLevel) CONFIG_SetReferenceLevel;
    decltype(&::CONFIG_SetAutoAttenuationEnable) CONFIG_SetAutoAttenuationEnable;
    decltype(&::CONFIG_SetRFAttenuator) CONFIG_SetRFAttenuator;
    decltype(&::CONFIG_SetRFPreampEnable) CONFIG_SetRFPreampEnable;
    decltype(&::SPECTRUM_SetEnable) SPECTRUM_SetEnable;
    decltype(&::SPECTRUM_GetLimits) SPECTRUM_GetLimits;
    decltype(&::SPECTRUM_SetSettings) SPECTRUM_SetSettings;
    decltype(&::SPECTRUM_GetSettings) SPECTRUM_GetSettings;
    decltype(&::SPECTRUM_AcquireTrace) SPECTRUM_AcquireTrace;
    decltype(&::SPECTRUM_WaitForTraceReady) SPECTRUM_WaitForTraceReady;
    decltype(&::SPECTRUM_GetTrace) SPECTRUM_GetTrace;
};

// The process's library, loaded at first use by the file name of the
// stand-in switch at that moment.
VendorLibrary& RsaLibrary();
// Every entry point bound; null when the library is not installed.
const RsaFunctions* FindRsaFunctions();
// The same for calls on a connected device: throws when it is not installed.
const RsaFunctions& RsaApi();

} // namespace qel
