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

saStatus saGetDeviceType(int device, int* type)
{
    Lock lock;
    *type = Sim().deviceType;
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

const char* saGetErrorString(saStatus status)
{
    switch (status)
    {
    case saNoError: return "No error";
    case saDeviceNotOpenErr: return "Device not open";
    case saDeviceNotFoundErr: return "Device not found";
    case saCompressionWarning: return "Compression warning";
    case saParameterClamped: return "Parameter clamped";
    default: return status < 0 ? "Unknown error" : "Unknown warning";
    }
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
