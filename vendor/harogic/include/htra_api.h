#pragma once

// Our declarations of the Harogic analyzer library (libhtraapi.so on Linux)
// as the driver calls it: entry points, argument types and record layouts
// follow the maker's published API (0.55 series, x86-64). The driver reads
// and writes the fields it needs at fixed offsets, so the records appear
// here as their layouts, each pinned to the size the library writes.

#include <cstddef>
#include <cstdint>

extern "C" {

// Open configuration: interface (3 = Ethernet), power supply, IP version,
// address octets, port, a code the library reports, read time-out.
struct HtraOpenConfig
{
    std::int32_t physicalInterface;
    std::int32_t powerSupply;
    std::int32_t ipVersion;
    std::uint8_t ipAddress[16];
    std::uint16_t remotePort;
    std::int32_t errorCode;
    std::int32_t readTimeoutMs;
};
static_assert(sizeof(HtraOpenConfig) == 40 && offsetof(HtraOpenConfig, ipAddress) == 12 &&
              offsetof(HtraOpenConfig, remotePort) == 28 && offsetof(HtraOpenConfig, readTimeoutMs) == 36);

// A device's identity: its UID first.
struct HtraDeviceInfo
{
    std::uint64_t uid;
    std::uint16_t model;
    std::uint16_t hardwareVersion;
    std::uint32_t mcuFirmware;
    std::uint32_t fpgaFirmware;
    std::uint16_t pmuFirmware;
    std::uint16_t aguFirmware;
};
static_assert(sizeof(HtraDeviceInfo) == 24);

// A device found on the network: its IPv4 address at 20.
struct HtraNetworkDevice
{
    std::uint64_t uid;
    std::uint16_t model;
    std::uint16_t hardwareVersion;
    std::uint32_t mcuFirmware;
    std::uint32_t fpgaFirmware;
    std::uint8_t ipAddress[4];
    std::uint8_t subnetMask[4];
};
static_assert(sizeof(HtraNetworkDevice) == 32 && offsetof(HtraNetworkDevice, ipAddress) == 20);

// What opening reports: the device's identity (UID at 0), bus and API
// versions, and the codes of the errors and warnings met.
struct HtraBootInfo
{
    HtraDeviceInfo device;
    std::uint32_t busSpeed;
    std::uint32_t busVersion;
    std::uint32_t apiVersion;
    std::int32_t errorCodes[7];
    std::int32_t errors;
    std::int32_t warningCodes[7];
    std::int32_t warnings;
};
static_assert(sizeof(HtraBootInfo) == 104);

// The sweep profile, as bytes: start 0, stop 8, reference level 32, RBW 40,
// VBW 48, sweep time 56 (float64 each); int32 fields from 72 on (VBW mode
// 84, trace points 108, preamplifier 184); attenuation and IF AGC bytes at
// 192 and 193; trace type 196.
struct HtraSweepProfile
{
    double values[9];
    std::int32_t modes[16];
    double referenceClock;
    std::uint8_t referenceClockOut;
    std::int32_t systemClock;
    double externalSystemClock;
    std::int32_t triggers[4];
    std::uint32_t powerBalance;
    std::int32_t gainStrategy;
    std::int32_t preamplifier;
    std::uint8_t grades[4];
    std::int8_t attenuation;
    std::uint8_t ifAgc;
    std::int32_t traceType;
    std::int32_t loOptimization;
};
static_assert(sizeof(HtraSweepProfile) == 208 && offsetof(HtraSweepProfile, modes) == 72 &&
              offsetof(HtraSweepProfile, preamplifier) == 184 && offsetof(HtraSweepProfile, attenuation) == 192 &&
              offsetof(HtraSweepProfile, traceType) == 196);

// What configuring reports about the trace: full-sweep points at 0.
struct HtraTraceInfo
{
    std::int32_t fullSweepPoints;
    std::int32_t partialSweepPoints;
    std::int32_t totalHops;
    std::uint32_t userStartIndex;
    std::uint32_t userStopIndex;
    double binWidth;
    double startFrequency;
    double analysisBandwidth;
    std::int32_t detectRatio;
    std::int32_t decimateFactor;
    float frameTimeMultiple;
    double frameTime;
    double minimumSweepTime;
    std::int32_t dataFormat;
    std::uint64_t samplePoints;
    std::uint32_t gainParameter;
    std::int32_t dspPlatform;
};
static_assert(sizeof(HtraTraceInfo) == 104);

// What comes with each sweep.
struct HtraMeasurementInfo
{
    std::uint32_t maxIndex;
    float maxPower;
    std::int16_t temperature;
    std::uint16_t rfState;
    std::uint16_t basebandState;
    std::uint16_t gainPattern;
    std::uint32_t convertPattern;
    double systemTime;
    double absoluteTime;
    float latitude;
    float longitude;
    float altitude;
    float satelliteHealth;
    double ifAgcGain;
    double referenceClockOffset;
    std::uint64_t nanosecondsSinceEpoch;
};
static_assert(sizeof(HtraMeasurementInfo) == 80);

inline constexpr int HtraOpenConfigSize = sizeof(HtraOpenConfig);
inline constexpr int HtraBootInfoSize = sizeof(HtraBootInfo);
inline constexpr int HtraNetworkDeviceSize = sizeof(HtraNetworkDevice);
inline constexpr int HtraMaxNetworkDevices = 64;
inline constexpr int HtraDeviceRecordSize = sizeof(HtraDeviceInfo);
inline constexpr int HtraMaxDevices = 256;
inline constexpr int HtraDeviceInfoSize = sizeof(HtraDeviceInfo);
inline constexpr int HtraProfileSize = sizeof(HtraSweepProfile);
inline constexpr int HtraTraceInfoSize = sizeof(HtraTraceInfo);
inline constexpr int HtraSweepInfoSize = sizeof(HtraMeasurementInfo);

using HtraDeviceGetNetworkDeviceListFn = int (*)(std::uint8_t* count, void* devices, std::uint8_t* localAddress,
                                                  std::uint8_t* localMask);
using HtraDeviceListFn = int (*)(const void* openConfig, std::uint8_t* count, std::uint8_t* indices,
                                 void* records);
using HtraDeviceOpenFn = int (*)(void** device, int index, const void* openConfig, void* bootInfo);
using HtraDeviceCloseFn = int (*)(void** device);
using HtraDeviceQueryInfoFn = int (*)(void** device, void* info);
using HtraProfileDeInitFn = int (*)(void** device, void* profile);
using HtraConfigurationFn = int (*)(void** device, const void* profile, void* applied, void* traceInfo);
using HtraGetFullSweepFn = int (*)(void** device, double* frequencies, float* amplitudes, void* info);

int Device_GetNetworkDeviceList(std::uint8_t* count, void* devices, std::uint8_t* localAddress,
                                std::uint8_t* localMask);
int Device_List(const void* openConfig, std::uint8_t* count, std::uint8_t* indices, void* records);
int Device_Open(void** device, int index, const void* openConfig, void* bootInfo);
int Device_Close(void** device);
int Device_QueryDeviceInfo_Realtime(void** device, void* info);
int SWP_ProfileDeInit(void** device, void* profile);
int SWP_Configuration(void** device, const void* profile, void* applied, void* traceInfo);
int SWP_GetFullSweep(void** device, double* frequencies, float* amplitudes, void* info);
}
