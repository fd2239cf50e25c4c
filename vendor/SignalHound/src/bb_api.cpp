#include "bb_api_sim.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "common/SimScript.h"

namespace {

struct Instrument
{
    qel::sim::SimScript script;
    std::vector<int> serialNumbers;
    int reportedCount = 0;
    int deviceType = 2;
    float temperature = 35.0f;
    float voltage = 5.0f;
    float current = 450.0f;
    std::vector<float> trace = std::vector<float>(4, -90.0f);
    int nextHandle = 0;
};

Instrument& Sim()
{
    static Instrument instrument;
    return instrument;
}

struct Lock
{
    Lock() : lock(Sim().script.mutex) {}
    std::lock_guard<std::mutex> lock;
};

} // namespace

extern "C" {

bbStatus bbGetSerialNumberList(int serialNumbers[8], int* deviceCount)
{
    Lock lock;
    const int status = Sim().script.Call("bbGetSerialNumberList", "");
    std::copy(Sim().serialNumbers.begin(), Sim().serialNumbers.end(), serialNumbers);
    *deviceCount = Sim().reportedCount;
    return static_cast<bbStatus>(status);
}

bbStatus bbOpenDevice(int* device)
{
    Lock lock;
    const int status = Sim().script.Call("bbOpenDevice", "");
    if (status >= 0)
        *device = Sim().nextHandle++;
    return static_cast<bbStatus>(status);
}

bbStatus bbOpenDeviceBySerialNumber(int* device, int serialNumber)
{
    Lock lock;
    const int status = Sim().script.Call("bbOpenDeviceBySerialNumber", "{}", serialNumber);
    if (status >= 0)
        *device = Sim().nextHandle++;
    return static_cast<bbStatus>(status);
}

bbStatus bbCloseDevice(int device)
{
    Lock lock;
    return static_cast<bbStatus>(Sim().script.Call("bbCloseDevice", "{}", device));
}

bbStatus bbGetDeviceType(int device, int* type)
{
    Lock lock;
    *type = Sim().deviceType;
    return static_cast<bbStatus>(Sim().script.Call("bbGetDeviceType", "{}", device));
}

bbStatus bbGetDeviceDiagnostics(int device, float* temperature, float* usbVoltage, float* usbCurrent)
{
    Lock lock;
    *temperature = Sim().temperature;
    *usbVoltage = Sim().voltage;
    *usbCurrent = Sim().current;
    return static_cast<bbStatus>(Sim().script.Call("bbGetDeviceDiagnostics", "{}", device));
}

bbStatus bbConfigureAcquisition(int device, unsigned int detector, unsigned int scale)
{
    Lock lock;
    return static_cast<bbStatus>(Sim().script.Call("bbConfigureAcquisition", "{},{},{}", device, detector, scale));
}

bbStatus bbConfigureCenterSpan(int device, double center, double span)
{
    Lock lock;
    return static_cast<bbStatus>(Sim().script.Call("bbConfigureCenterSpan", "{},{},{}", device, center, span));
}

bbStatus bbConfigureRefLevel(int device, double refLevel)
{
    Lock lock;
    return static_cast<bbStatus>(Sim().script.Call("bbConfigureRefLevel", "{},{}", device, refLevel));
}

bbStatus bbConfigureGainAtten(int device, int gain, int atten)
{
    Lock lock;
    return static_cast<bbStatus>(Sim().script.Call("bbConfigureGainAtten", "{},{},{}", device, gain, atten));
}

bbStatus bbConfigureSweepCoupling(int device, double rbw, double vbw, double sweepTime, unsigned int rbwShape,
                                  unsigned int rejection)
{
    Lock lock;
    return static_cast<bbStatus>(Sim().script.Call("bbConfigureSweepCoupling", "{},{},{},{},{},{}", device, rbw, vbw, sweepTime, rbwShape,
                             rejection));
}

bbStatus bbConfigureProcUnits(int device, unsigned int units)
{
    Lock lock;
    return static_cast<bbStatus>(Sim().script.Call("bbConfigureProcUnits", "{},{}", device, units));
}

bbStatus bbInitiate(int device, unsigned int mode, unsigned int flag)
{
    Lock lock;
    return static_cast<bbStatus>(Sim().script.Call("bbInitiate", "{},{},{}", device, mode, flag));
}

bbStatus bbQueryTraceInfo(int device, unsigned int* traceLength, double* binSize, double* start)
{
    Lock lock;
    *traceLength = static_cast<unsigned int>(Sim().trace.size());
    *binSize = 1000.0;
    *start = 0.0;
    return static_cast<bbStatus>(Sim().script.Call("bbQueryTraceInfo", "{}", device));
}

bbStatus bbFetchTrace_32f(int device, int arraySize, float* traceMin, float* traceMax)
{
    Lock lock;
    const int status = Sim().script.Call("bbFetchTrace_32f", "{},{},{}", device, arraySize,
                                         traceMin ? "min" : "null");
    if (status < 0)
        return static_cast<bbStatus>(status);
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::max(arraySize, 0)),
                                                    Sim().trace.size());
    if (traceMax)
        std::copy_n(Sim().trace.begin(), count, traceMax);
    if (traceMin)
        std::copy_n(Sim().trace.begin(), count, traceMin);
    return static_cast<bbStatus>(status);
}

// A text for every status the maker's library defines, as it describes them.
const char* bbGetErrorString(bbStatus status)
{
    switch (status)
    {
    case bbInvalidModeErr: return "Invalid mode";
    case bbReferenceLevelErr: return "Reference level above 20 dBm";
    case bbInvalidVideoUnitsErr: return "Invalid video processing units";
    case bbInvalidWindowErr: return "Invalid window";
    case bbInvalidBandwidthTypeErr: return "Invalid bandwidth type";
    case bbInvalidSweepTimeErr: return "Invalid sweep time";
    case bbBandwidthErr: return "Invalid bandwidth";
    case bbInvalidGainErr: return "Invalid gain";
    case bbAttenuationErr: return "Invalid attenuation";
    case bbFrequencyRangeErr: return "Frequency range out of bounds";
    case bbInvalidSpanErr: return "Invalid span";
    case bbInvalidScaleErr: return "Invalid scale";
    case bbInvalidDetectorErr: return "Invalid detector";
    case bbInvalidFileSizeErr: return "Invalid file size";
    case bbLibusbError: return "USB library could not be initialised";
    case bbNotSupportedErr: return "Operation not supported by this device";
    case bbTrackingGeneratorNotFound: return "Tracking generator not found";
    case bbUSBTimeoutErr: return "USB time-out";
    case bbDeviceConnectionErr: return "Device connection problems";
    case bbPacketFramingErr: return "Packet framing problems";
    case bbGPSErr: return "GPS receiver not found or not set up";
    case bbGainNotSetErr: return "Gain cannot be automatic";
    case bbDeviceNotIdleErr: return "Device not idle";
    case bbDeviceInvalidErr: return "Invalid device";
    case bbBufferTooSmallErr: return "Buffer too small";
    case bbNullPtrErr: return "Null pointer";
    case bbAllocationLimitErr: return "Allocation limit reached";
    case bbDeviceAlreadyStreamingErr: return "Device already streaming";
    case bbInvalidParameterErr: return "Invalid parameter";
    case bbDeviceNotConfiguredErr: return "Device not configured";
    case bbDeviceNotStreamingErr: return "Device not streaming";
    case bbDeviceNotOpenErr: return "Device not open";
    case bbNoError: return "No error";
    case bbAdjustedParameter: return "Parameter adjusted to a limit";
    case bbADCOverflow: return "ADC overflow";
    case bbNoTriggerFound: return "No trigger found";
    case bbClampedToUpperLimit: return "Parameter clamped to its upper limit";
    case bbClampedToLowerLimit: return "Parameter clamped to its lower limit";
    case bbUncalibratedDevice: return "Device not calibrated";
    case bbDataBreak: return "Break in the data";
    case bbUncalSweep: return "Uncalibrated sweep: data invalid or incomplete";
    case bbInvalidCalData: return "Invalid calibration data";
    }
    return status < 0 ? "Unknown error" : "Unknown warning";
}

void bbSimReset(void)
{
    Lock lock;
    Sim().script.Reset();
    Sim().nextHandle = 0;
    Sim().serialNumbers.clear();
    Sim().reportedCount = 0;
    Sim().deviceType = 2;
    Sim().temperature = 35.0f;
    Sim().voltage = 5.0f;
    Sim().current = 450.0f;
    Sim().trace.assign(4, -90.0f);
}

void bbSimSetSerialNumbers(const int* entries, int entryCount, int reportedCount)
{
    Lock lock;
    Sim().serialNumbers.assign(entries, entries + std::clamp(entryCount, 0, static_cast<int>(BB_MAX_DEVICES)));
    Sim().reportedCount = reportedCount;
}

void bbSimQueueStatus(const char* function, int status)
{
    Lock lock;
    Sim().script.Queue(function, status);
}

void bbSimSetDeviceType(int type)
{
    Lock lock;
    Sim().deviceType = type;
}

void bbSimSetDiagnostics(float temperature, float usbVoltage, float usbCurrent)
{
    Lock lock;
    Sim().temperature = temperature;
    Sim().voltage = usbVoltage;
    Sim().current = usbCurrent;
}

void bbSimSetTrace(const float* values, int count)
{
    Lock lock;
    Sim().trace.assign(values, values + std::max(count, 0));
}

int bbSimCallLog(char* buffer, int size)
{
    Lock lock;
    return Sim().script.CopyLog(buffer, size);
}

} // extern "C"
