#pragma once

// The analyzer library's C entry points as the Harogic driver calls them.
// Records are plain byte blocks; the driver reads and writes the fields it
// needs at fixed offsets, so only their sizes are fixed here.

#include <cstdint>

extern "C" {

inline constexpr int HtraOpenConfigSize = 40;
inline constexpr int HtraBootInfoSize = 104;
inline constexpr int HtraNetworkDeviceSize = 64; // IPv4 octets at 20..23
inline constexpr int HtraDeviceRecordSize = 64;
inline constexpr int HtraMaxDevices = 128;
inline constexpr int HtraDeviceInfoSize = 128;   // UID at 0
inline constexpr int HtraProfileSize = 256;      // sweep time (f64) at 56
inline constexpr int HtraTraceInfoSize = 64;     // trace points (i32) at 0
inline constexpr int HtraSweepInfoSize = 64;

using HtraDeviceGetNetworkDeviceListFn = int (*)(std::uint8_t* count, void* devices, int* reserved1,
                                                  int* reserved2);
using HtraDeviceListFn = int (*)(const void* openConfig, std::uint8_t* count, std::uint8_t* indices,
                                 void* records);
using HtraDeviceOpenFn = int (*)(void** device, int index, const void* openConfig, void* bootInfo);
using HtraDeviceCloseFn = int (*)(void** device);
using HtraDeviceQueryInfoFn = int (*)(void** device, void* info);
using HtraProfileDeInitFn = int (*)(void** device, void* profile);
using HtraConfigurationFn = int (*)(void** device, const void* profile, void* applied, void* traceInfo);
using HtraGetFullSweepFn = int (*)(void** device, double* frequencies, float* amplitudes, void* info);

int Device_GetNetworkDeviceList(std::uint8_t* count, void* devices, int* reserved1, int* reserved2);
int Device_List(const void* openConfig, std::uint8_t* count, std::uint8_t* indices, void* records);
int Device_Open(void** device, int index, const void* openConfig, void* bootInfo);
int Device_Close(void** device);
int Device_QueryDeviceInfo_Realtime(void** device, void* info);
int SWP_ProfileDeInit(void** device, void* profile);
int SWP_Configuration(void** device, const void* profile, void* applied, void* traceInfo);
int SWP_GetFullSweep(void** device, double* frequencies, float* amplitudes, void* info);
}
