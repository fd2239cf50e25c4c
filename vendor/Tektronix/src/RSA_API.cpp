#include "RSA_API_sim.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/SimScript.h"

namespace {

struct Device
{
    int id = 0;
    std::string serial;
    std::string type;
};

struct Instrument
{
    qel::sim::SimScript script;
    std::vector<Device> devices;
    std::string nomenclature;
    std::string serialNum;
    Spectrum_Limits limits{};
    Spectrum_Settings applied{};
    int reportedPoints = -1;
    int connectedId = -1;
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

// Fills a fixed text field the way the device does: up to its size, with a
// NUL only when there is room for one.
void CopyField(char* field, std::size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

Spectrum_Limits DefaultLimits()
{
    Spectrum_Limits limits{};
    limits.maxSpan = 6.2e9;
    limits.minSpan = 100.0;
    limits.maxRBW = 10e6;
    limits.minRBW = 10.0;
    limits.maxVBW = 10e6;
    limits.minVBW = 10.0;
    limits.maxTraceLength = 64001;
    limits.minTraceLength = 801;
    return limits;
}

} // namespace

extern "C" {

ReturnStatus DEVICE_Search(int* numDevicesFound, int deviceIDs[DEVSRCH_MAX_NUM_DEVICES],
                           char deviceSerial[DEVSRCH_MAX_NUM_DEVICES][DEVSRCH_SERIAL_MAX_STRLEN],
                           char deviceType[DEVSRCH_MAX_NUM_DEVICES][DEVSRCH_TYPE_MAX_STRLEN])
{
    Lock lock;
    const int status = Sim().script.Call("DEVICE_Search", "");
    if (status != noError)
        return static_cast<ReturnStatus>(status);
    const auto& devices = Sim().devices;
    *numDevicesFound = static_cast<int>(devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i)
    {
        deviceIDs[i] = devices[i].id;
        CopyField(deviceSerial[i], DEVSRCH_SERIAL_MAX_STRLEN, devices[i].serial);
        CopyField(deviceType[i], DEVSRCH_TYPE_MAX_STRLEN, devices[i].type);
    }
    return static_cast<ReturnStatus>(status);
}

ReturnStatus DEVICE_Connect(int deviceID)
{
    Lock lock;
    int status = Sim().script.Call("DEVICE_Connect", "{}", deviceID);
    if (status == noError)
    {
        const bool present = std::ranges::any_of(Sim().devices, [&](const Device& d) { return d.id == deviceID; });
        if (!present)
            status = errorNotConnected;
        else
            Sim().connectedId = deviceID;
    }
    return static_cast<ReturnStatus>(status);
}

ReturnStatus DEVICE_Disconnect(void)
{
    Lock lock;
    const int status = Sim().script.Call("DEVICE_Disconnect", "");
    if (status == noError)
        Sim().connectedId = -1;
    return static_cast<ReturnStatus>(status);
}

ReturnStatus DEVICE_GetInfo(DEVICE_INFO* deviceInfo)
{
    Lock lock;
    int status = Sim().script.Call("DEVICE_GetInfo", "");
    if (status == noError && Sim().connectedId < 0)
        status = errorNotConnected;
    if (status != noError)
        return static_cast<ReturnStatus>(status);
    std::memset(deviceInfo, 0, sizeof *deviceInfo);
    CopyField(deviceInfo->nomenclature, DEVINFO_MAX_STRLEN, Sim().nomenclature);
    CopyField(deviceInfo->serialNum, DEVINFO_MAX_STRLEN, Sim().serialNum);
    CopyField(deviceInfo->apiVersion, DEVINFO_MAX_STRLEN, "1.0.0");
    return static_cast<ReturnStatus>(status);
}

const char* DEVICE_GetErrorString(ReturnStatus status)
{
    switch (status)
    {
    case noError: return "No error";
    case errorNotConnected: return "Not connected";
    case errorIncompatibleFirmware: return "Incompatible firmware";
    case errorParameter: return "Parameter error";
    case errorDataNotReady: return "Data not ready";
    case errorMeasurementNotEnabled: return "Measurement not enabled";
    default: return "Unknown error";
    }
}

ReturnStatus CONFIG_Preset(void)
{
    Lock lock;
    return static_cast<ReturnStatus>(Sim().script.Call("CONFIG_Preset", ""));
}

ReturnStatus CONFIG_SetCenterFreq(double cf)
{
    Lock lock;
    return static_cast<ReturnStatus>(Sim().script.Call("CONFIG_SetCenterFreq", "{}", cf));
}

ReturnStatus CONFIG_SetReferenceLevel(double refLevel)
{
    Lock lock;
    return static_cast<ReturnStatus>(Sim().script.Call("CONFIG_SetReferenceLevel", "{}", refLevel));
}

ReturnStatus CONFIG_SetAutoAttenuationEnable(bool enable)
{
    Lock lock;
    return static_cast<ReturnStatus>(Sim().script.Call("CONFIG_SetAutoAttenuationEnable", "{}", enable));
}

ReturnStatus CONFIG_SetRFAttenuator(double value)
{
    Lock lock;
    return static_cast<ReturnStatus>(Sim().script.Call("CONFIG_SetRFAttenuator", "{}", value));
}

ReturnStatus CONFIG_SetRFPreampEnable(bool enable)
{
    Lock lock;
    return static_cast<ReturnStatus>(Sim().script.Call("CONFIG_SetRFPreampEnable", "{}", enable));
}

ReturnStatus SPECTRUM_SetEnable(bool enable)
{
    Lock lock;
    return static_cast<ReturnStatus>(Sim().script.Call("SPECTRUM_SetEnable", "{}", enable));
}

ReturnStatus SPECTRUM_GetLimits(Spectrum_Limits* limits)
{
    Lock lock;
    const int status = Sim().script.Call("SPECTRUM_GetLimits", "");
    if (status == noError)
        *limits = Sim().limits;
    return static_cast<ReturnStatus>(status);
}

ReturnStatus SPECTRUM_SetSettings(Spectrum_Settings settings)
{
    Lock lock;
    const int status = Sim().script.Call("SPECTRUM_SetSettings", "{},{},{},{},{},{},{}", settings.span, settings.rbw,
                                         settings.enableVBW, settings.vbw, settings.traceLength, settings.window,
                                         settings.verticalUnit);
    if (status == noError)
        Sim().applied = settings;
    return static_cast<ReturnStatus>(status);
}

ReturnStatus SPECTRUM_GetSettings(Spectrum_Settings* settings)
{
    Lock lock;
    const int status = Sim().script.Call("SPECTRUM_GetSettings", "");
    if (status == noError)
    {
        *settings = Sim().applied;
        settings->actualRBW = settings->rbw;
        settings->actualVBW = settings->vbw;
    }
    return static_cast<ReturnStatus>(status);
}

ReturnStatus SPECTRUM_AcquireTrace(void)
{
    Lock lock;
    return static_cast<ReturnStatus>(Sim().script.Call("SPECTRUM_AcquireTrace", ""));
}

ReturnStatus SPECTRUM_WaitForTraceReady(int timeoutMsec, bool* ready)
{
    Lock lock;
    const int status = Sim().script.Call("SPECTRUM_WaitForTraceReady", "{}", timeoutMsec);
    *ready = status == noError;
    return static_cast<ReturnStatus>(status);
}

ReturnStatus SPECTRUM_GetTrace(SpectrumTraces trace, int maxTracePoints, float* traceData, int* outTracePoints)
{
    Lock lock;
    const int status = Sim().script.Call("SPECTRUM_GetTrace", "{},{}", static_cast<int>(trace), maxTracePoints);
    if (status != noError)
        return static_cast<ReturnStatus>(status);
    const int written = std::clamp(Sim().applied.traceLength, 0, std::max(maxTracePoints, 0));
    for (int i = 0; i < written; ++i)
        traceData[i] = -100.0f + static_cast<float>(i) * 0.01f;
    *outTracePoints = Sim().reportedPoints >= 0 ? Sim().reportedPoints : written;
    return static_cast<ReturnStatus>(status);
}

void RSASimReset(void)
{
    Lock lock;
    Sim().script.Reset();
    Sim().devices.clear();
    Sim().nomenclature.clear();
    Sim().serialNum.clear();
    Sim().limits = DefaultLimits();
    Sim().applied = Spectrum_Settings{};
    Sim().reportedPoints = -1;
    Sim().connectedId = -1;
}

void RSASimAddDevice(int id, const char* serial, const char* type)
{
    Lock lock;
    if (Sim().devices.size() < DEVSRCH_MAX_NUM_DEVICES)
        Sim().devices.push_back({id, serial, type});
}

void RSASimSetInfo(const char* nomenclature, const char* serialNum)
{
    Lock lock;
    Sim().nomenclature = nomenclature;
    Sim().serialNum = serialNum;
}

void RSASimSetLimits(const Spectrum_Limits* limits)
{
    Lock lock;
    Sim().limits = *limits;
}

void RSASimSetReportedPoints(int count)
{
    Lock lock;
    Sim().reportedPoints = count;
}

void RSASimQueueStatus(const char* function, int status)
{
    Lock lock;
    Sim().script.Queue(function, status);
}

void RSASimGetAppliedSettings(Spectrum_Settings* settings)
{
    Lock lock;
    *settings = Sim().applied;
}

int RSASimCallLog(char* buffer, int size)
{
    Lock lock;
    return Sim().script.CopyLog(buffer, size);
}

} // extern "C"
