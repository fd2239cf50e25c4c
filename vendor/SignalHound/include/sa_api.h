#pragma once

// Our declarations of the Signal Hound SA44/SA124 library (libsa_api.so on
// Linux) as the driver uses it: names, argument types and status values
// follow the maker's published API. Every call returns a status: 0 for
// success, negative for an error, positive for a warning.

#ifdef __cplusplus
extern "C" {
#endif

#define SA_API __attribute__((visibility("default")))

#define SA_MAX_DEVICES 8

// What saGetDeviceType reports; saDeviceTypeNone means no device.
typedef enum saDeviceType
{
    saDeviceTypeNone = 0,
    saDeviceTypeSA44 = 1,
    saDeviceTypeSA44B = 2,
    saDeviceTypeSA124A = 3,
    saDeviceTypeSA124B = 4,
} saDeviceType;

typedef enum saStatus
{
    saUnknownErr = -666,

    saFrequencyRangeErr = -99,
    saInvalidDetectorErr = -95,
    saInvalidScaleErr = -94,
    saBandwidthErr = -91,
    saExternalReferenceNotFound = -89,

    saLNAErr = -21,
    saOvenColdErr = -20,

    saInternetErr = -12,
    saUSBCommErr = -11,

    saTrackingGeneratorNotFound = -10,
    saDeviceNotIdleErr = -9,
    saDeviceNotFoundErr = -8,
    saInvalidModeErr = -7,
    saNotConfiguredErr = -6,
    saTooManyDevicesErr = -5,
    saInvalidParameterErr = -4,
    saDeviceNotOpenErr = -3,
    saInvalidDeviceErr = -2,
    saNullPtrErr = -1,

    saNoError = 0,

    saNoCorrections = 1,
    saCompressionWarning = 2,
    saParameterClamped = 3,
    saBandwidthClamped = 4,
    saCalFilePermissions = 5,
} saStatus;

SA_API saStatus saGetSerialNumberList(int serialNumbers[SA_MAX_DEVICES], int* deviceCount);
SA_API saStatus saOpenDevice(int* device);
SA_API saStatus saOpenDeviceBySerialNumber(int* device, int serialNumber);
SA_API saStatus saCloseDevice(int device);
SA_API saStatus saGetDeviceType(int device, saDeviceType* device_type);
SA_API saStatus saConfigAcquisition(int device, int detector, int scale);
SA_API saStatus saConfigCenterSpan(int device, double center, double span);
SA_API saStatus saConfigLevel(int device, double ref);
SA_API saStatus saConfigGainAtten(int device, int atten, int gain, bool preAmp);
SA_API saStatus saConfigSweepCoupling(int device, double rbw, double vbw, bool reject);
SA_API saStatus saConfigProcUnits(int device, int units);
SA_API saStatus saInitiate(int device, int mode, int flag);
SA_API saStatus saQuerySweepInfo(int device, int* sweepLength, double* startFreq, double* binSize);
SA_API saStatus saGetSweep_32f(int device, float* min, float* max);
SA_API const char* saGetErrorString(saStatus status);

#ifdef __cplusplus
}
#endif
