#pragma once

// Our declarations of the Tektronix RSA library (libRSA_API.so on Linux) as
// the driver uses it: names, argument types, status values and record
// layouts follow the maker's published API. One device is connected per
// process; every call after DEVICE_Connect addresses it. Every call returns
// a status, 0 for success.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RSA_API_EXPORT __attribute__((visibility("default")))

typedef enum
{
    noError = 0,

    errorNotConnected = 101,
    errorIncompatibleFirmware = 102,
    errorBootLoaderNotRunning = 103,
    errorTooManyBootLoadersConnected = 104,
    errorRebootFailure = 105,

    errorPOSTFailureFPGALoad = 201,
    errorPOSTFailureHiPower = 202,
    errorPOSTFailureI2C = 203,
    errorPOSTFailureGPIF = 204,
    errorPOSTFailureUsbSpeed = 205,
    errorPOSTDiagFailure = 206,

    errorBufferAllocFailed = 301,
    errorParameter = 302,
    errorDataNotReady = 303,

    errorParameterTraceLength = 1101,
    errorMeasurementNotEnabled = 1102,
    errorSpanIsLessThanRBW = 1103,
    errorFrequencyOutOfRange = 1104,
} ReturnStatus;

enum
{
    DEVSRCH_MAX_NUM_DEVICES = 20,
    DEVSRCH_SERIAL_MAX_STRLEN = 100,
    DEVSRCH_TYPE_MAX_STRLEN = 20,
    DEVINFO_MAX_STRLEN = 100,
};

typedef enum
{
    SpectrumTrace1 = 0,
    SpectrumTrace2 = 1,
    SpectrumTrace3 = 2,
} SpectrumTraces;

typedef struct
{
    double maxSpan;
    double minSpan;
    double maxRBW;
    double minRBW;
    double maxVBW;
    double minVBW;
    int32_t maxTraceLength;
    int32_t minTraceLength;
} Spectrum_Limits;

typedef struct
{
    double span;
    double rbw;
    bool enableVBW;
    double vbw;
    int32_t traceLength;
    int32_t window;
    int32_t verticalUnit;
    // Reported back by the library.
    double actualStartFreq;
    double actualStopFreq;
    double actualFreqStepSize;
    double actualRBW;
    double actualVBW;
    int32_t actualNumIQSamples;
} Spectrum_Settings;

typedef struct
{
    char nomenclature[DEVINFO_MAX_STRLEN];
    char serialNum[DEVINFO_MAX_STRLEN];
    char apiVersion[DEVINFO_MAX_STRLEN];
    char fwVersion[DEVINFO_MAX_STRLEN];
    char fpgaVersion[DEVINFO_MAX_STRLEN];
    char hwVersion[DEVINFO_MAX_STRLEN];
} DEVICE_INFO;

#ifdef __cplusplus
static_assert(sizeof(Spectrum_Limits) == 56);
static_assert(offsetof(Spectrum_Limits, maxTraceLength) == 48 && offsetof(Spectrum_Limits, minTraceLength) == 52);
static_assert(sizeof(Spectrum_Settings) == 96);
static_assert(offsetof(Spectrum_Settings, enableVBW) == 16 && offsetof(Spectrum_Settings, vbw) == 24);
static_assert(offsetof(Spectrum_Settings, traceLength) == 32 && offsetof(Spectrum_Settings, window) == 36 &&
              offsetof(Spectrum_Settings, verticalUnit) == 40);
static_assert(offsetof(DEVICE_INFO, serialNum) == 100 && sizeof(DEVICE_INFO) == 600);
#endif

RSA_API_EXPORT ReturnStatus DEVICE_Search(int* numDevicesFound, int deviceIDs[DEVSRCH_MAX_NUM_DEVICES],
                                          char deviceSerial[DEVSRCH_MAX_NUM_DEVICES][DEVSRCH_SERIAL_MAX_STRLEN],
                                          char deviceType[DEVSRCH_MAX_NUM_DEVICES][DEVSRCH_TYPE_MAX_STRLEN]);
RSA_API_EXPORT ReturnStatus DEVICE_Connect(int deviceID);
RSA_API_EXPORT ReturnStatus DEVICE_Disconnect(void);
RSA_API_EXPORT ReturnStatus DEVICE_GetInfo(DEVICE_INFO* deviceInfo);
RSA_API_EXPORT const char* DEVICE_GetErrorString(ReturnStatus status);
RSA_API_EXPORT ReturnStatus CONFIG_Preset(void);
RSA_API_EXPORT ReturnStatus CONFIG_SetCenterFreq(double cf);
RSA_API_EXPORT ReturnStatus CONFIG_SetReferenceLevel(double refLevel);
RSA_API_EXPORT ReturnStatus CONFIG_SetAutoAttenuationEnable(bool enable);
RSA_API_EXPORT ReturnStatus CONFIG_SetRFAttenuator(double value);
RSA_API_EXPORT ReturnStatus CONFIG_SetRFPreampEnable(bool enable);
RSA_API_EXPORT ReturnStatus SPECTRUM_SetEnable(bool enable);
RSA_API_EXPORT ReturnStatus SPECTRUM_GetLimits(Spectrum_Limits* limits);
RSA_API_EXPORT ReturnStatus SPECTRUM_SetSettings(Spectrum_Settings settings);
RSA_API_EXPORT ReturnStatus SPECTRUM_GetSettings(Spectrum_Settings* settings);
RSA_API_EXPORT ReturnStatus SPECTRUM_AcquireTrace(void);
RSA_API_EXPORT ReturnStatus SPECTRUM_WaitForTraceReady(int timeoutMsec, bool* ready);
RSA_API_EXPORT ReturnStatus SPECTRUM_GetTrace(SpectrumTraces trace, int maxTracePoints, float* traceData, int* outTracePoints);

#ifdef __cplusplus
}
#endif
