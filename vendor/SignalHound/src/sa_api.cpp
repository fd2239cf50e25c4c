#include "sa_api_sim.h"

#include <algorithm>
#include <vector>

#include "common/SimScript.h"

namespace {

struct Instrument
{
    qel::sim::SimScript script;
    std::vector<int> serialNumbers;
    int reportedCount = 0;
    int deviceType = 4;
    std::vector<float> sweep = std::vector<float>(4, -90.0f);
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

saStatus saGetSerialNumberList(int serialNumbers[8], int* deviceCount)
{
    Lock lock;
    const int status = Sim().script.Call("saGetSerialNumberList", "");
    std::copy(Sim().serialNumbers.begin(), Sim().serialNumbers.end(), serialNumbers);
    *deviceCount = Sim().reportedCount;
    return static_cast<saStatus>(status);
}

saStatus saOpenDevice(int* device)
{
    Lock lock;
    const int status = Sim().script.Call("saOpenDevice", "");
    if (status >= 0)
        *device = Sim().nextHandle++;
    return static_cast<saStatus>(status);
}

saStatus saOpenDeviceBySerialNumber(int* device, int serialNumber)
{
    Lock lock;
    const int status = Sim().script.Call("saOpenDeviceBySerialNumber", "{}", serialNumber);
    if (status >= 0)
        *device = Sim().nextHandle++;
    return static_cast<saStatus>(status);
}

saStatus saCloseDevice(int device)
{
    Lock lock;
    return static_cast<saStatus>(Sim().script.Call("saCloseDevice", "{}", device));
}

saStatus saGetDeviceType(int device, saDeviceType* type)
{
    Lock lock;
    *type = static_cast<saDeviceType>(Sim().deviceType);
    return static_cast<saStatus>(Sim().script.Call("saGetDeviceType", "{}", device));
}

saStatus saConfigAcquisition(int device, int detector, int scale)
{
    Lock lock;
    return static_cast<saStatus>(Sim().script.Call("saConfigAcquisition", "{},{},{}", device, detector, scale));
}

saStatus saConfigCenterSpan(int device, double center, double span)
{
    Lock lock;
    return static_cast<saStatus>(Sim().script.Call("saConfigCenterSpan", "{},{},{}", device, center, span));
}

saStatus saConfigLevel(int device, double refLevel)
{
    Lock lock;
    return static_cast<saStatus>(Sim().script.Call("saConfigLevel", "{},{}", device, refLevel));
}

saStatus saConfigGainAtten(int device, int atten, int gain, bool preAmp)
{
    Lock lock;
    return static_cast<saStatus>(Sim().script.Call("saConfigGainAtten", "{},{},{},{}", device, atten, gain, preAmp));
}

saStatus saConfigSweepCoupling(int device, double rbw, double vbw, bool reject)
{
    Lock lock;
    return static_cast<saStatus>(Sim().script.Call("saConfigSweepCoupling", "{},{},{},{}", device, rbw, vbw, reject));
}

saStatus saConfigProcUnits(int device, int units)
{
    Lock lock;
    return static_cast<saStatus>(Sim().script.Call("saConfigProcUnits", "{},{}", device, units));
}

saStatus saInitiate(int device, int mode, int flag)
{
    Lock lock;
    return static_cast<saStatus>(Sim().script.Call("saInitiate", "{},{},{}", device, mode, flag));
}

saStatus saQuerySweepInfo(int device, int* sweepLength, double* startFrequency, double* binSize)
{
    Lock lock;
    *sweepLength = static_cast<int>(Sim().sweep.size());
    *startFrequency = 0.0;
    *binSize = 1000.0;
    return static_cast<saStatus>(Sim().script.Call("saQuerySweepInfo", "{}", device));
}

saStatus saGetSweep_32f(int device, float* minimum, float* maximum)
{
    Lock lock;
    const int status = Sim().script.Call("saGetSweep_32f", "{}", device);
    if (status < 0)
        return static_cast<saStatus>(status);
    // The caller's buffers hold the length that saQuerySweepInfo reported.
    const std::vector<float>& sweep = Sim().sweep;
    if (maximum)
        std::copy(sweep.begin(), sweep.end(), maximum);
    if (minimum)
        std::transform(sweep.begin(), sweep.end(), minimum, [](float value) { return value - 10.0f; });
    return static_cast<saStatus>(status);
}

// A text for every status the maker's library defines, as it describes them.
const char* saGetErrorString(saStatus status)
{
    switch (status)
    {
    case saUnknownErr: return "Unknown error";
    case saFrequencyRangeErr: return "Span outside the frequency range";
    case saInvalidDetectorErr: return "Invalid detector";
    case saInvalidScaleErr: return "Invalid scale";
    case saBandwidthErr: return "Invalid resolution bandwidth";
    case saExternalReferenceNotFound: return "External reference not found, internal reference used";
    case saLNAErr: return "LNA error";
    case saOvenColdErr: return "10 MHz oven still cold, try again after warming up";
    case saInternetErr: return "Calibration file could not be fetched from the internet";
    case saUSBCommErr: return "USB communication error";
    case saTrackingGeneratorNotFound: return "Tracking generator not found";
    case saDeviceNotIdleErr: return "Device not idle";
    case saDeviceNotFoundErr: return "Device not found";
    case saInvalidModeErr: return "Invalid mode";
    case saNotConfiguredErr: return "Device not configured";
    case saTooManyDevicesErr: return "Too many devices open";
    case saInvalidParameterErr: return "Invalid parameter";
    case saDeviceNotOpenErr: return "Device not open";
    case saInvalidDeviceErr: return "Invalid device";
    case saNullPtrErr: return "Null pointer";
    case saNoError: return "No error";
    case saNoCorrections: return "No corrections on the device, data uncalibrated";
    case saCompressionWarning: return "Compression warning: IF overload";
    case saParameterClamped: return "Parameter clamped";
    case saBandwidthClamped: return "Bandwidth clamped";
    case saCalFilePermissions: return "Correction data could not be stored locally";
    }
    return status < 0 ? "Unknown error" : "Unknown warning";
}

void saSimReset(void)
{
    Lock lock;
    Sim().script.Reset();
    Sim().nextHandle = 0;
    Sim().serialNumbers.clear();
    Sim().reportedCount = 0;
    Sim().deviceType = 4;
    Sim().sweep.assign(4, -90.0f);
}

void saSimSetSerialNumbers(const int* entries, int entryCount, int reportedCount)
{
    Lock lock;
    Sim().serialNumbers.assign(entries, entries + std::clamp(entryCount, 0, 8));
    Sim().reportedCount = reportedCount;
}

void saSimQueueStatus(const char* function, int status)
{
    Lock lock;
    Sim().script.Queue(function, status);
}

void saSimSetDeviceType(int type)
{
    Lock lock;
    Sim().deviceType = type;
}

void saSimSetSweep(const float* values, int count)
{
    Lock lock;
    Sim().sweep.assign(values, values + std::max(count, 0));
}

int saSimCallLog(char* buffer, int size)
{
    Lock lock;
    return Sim().script.CopyLog(buffer, size);
}

} // extern "C"
