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

const char* bbGetErrorString(bbStatus status)
{
    switch (status)
    {
    case bbNoError: return "No error";
    case bbDeviceNotOpenErr: return "Device not open";
    case bbAllocationLimitErr: return "Allocation limit reached";
    case bbADCOverflow: return "ADC overflow";
    case bbUncalibratedDevice: return "Device not calibrated";
    case bbUncalSweep: return "Uncalibrated sweep";
    default: return status < 0 ? "Unknown error" : "Unknown warning";
    }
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
