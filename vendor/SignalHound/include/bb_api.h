#pragma once

// Our declarations of the Signal Hound BB60 library (libbb_api.so on Linux)
// as the driver uses it: names, argument types and status values follow
// the maker's published API. Every call returns a status: 0 for success,
// negative for an error, positive for a warning.

#ifdef __cplusplus
extern "C" {
#endif

#define BB_API __attribute__((visibility("default")))

#define BB_MAX_DEVICES 8

// What bbGetDeviceType reports; BB_DEVICE_NONE means no device answers on
// the handle.
#define BB_DEVICE_NONE 0
#define BB_DEVICE_BB60A 1
#define BB_DEVICE_BB60C 2
#define BB_DEVICE_BB60D 3

typedef enum bbStatus
{
    bbInvalidModeErr = -112,
    bbReferenceLevelErr = -111,
    bbInvalidVideoUnitsErr = -110,
    bbInvalidWindowErr = -109,
    bbInvalidBandwidthTypeErr = -108,
    bbInvalidSweepTimeErr = -107,
    bbBandwidthErr = -106,
    bbInvalidGainErr = -105,
    bbAttenuationErr = -104,
    bbFrequencyRangeErr = -103,
    bbInvalidSpanErr = -102,
    bbInvalidScaleErr = -101,
    bbInvalidDetectorErr = -100,

    bbInvalidFileSizeErr = -19,
    bbLibusbError = -18,
    bbNotSupportedErr = -17,
    bbTrackingGeneratorNotFound = -16,
    bbUSBTimeoutErr = -15,
    bbDeviceConnectionErr = -14,
    bbPacketFramingErr = -13,
    bbGPSErr = -12,
    bbGainNotSetErr = -11,
    bbDeviceNotIdleErr = -10,
    bbDeviceInvalidErr = -9,
    bbBufferTooSmallErr = -8,
    bbNullPtrErr = -7,
    bbAllocationLimitErr = -6,
    bbDeviceAlreadyStreamingErr = -5,
    bbInvalidParameterErr = -4,
    bbDeviceNotConfiguredErr = -3,
    bbDeviceNotStreamingErr = -2,
    bbDeviceNotOpenErr = -1,

    bbNoError = 0,

    bbAdjustedParameter = 1,
    bbADCOverflow = 2,
    bbNoTriggerFound = 3,
    bbClampedToUpperLimit = 4,
    bbClampedToLowerLimit = 5,
    bbUncalibratedDevice = 6,
    bbDataBreak = 7,
    // The sweep is uncalibrated: its data is invalid or incomplete.
    bbUncalSweep = 8,
    bbInvalidCalData = 9,
} bbStatus;

BB_API bbStatus bbGetSerialNumberList(int serialNumbers[BB_MAX_DEVICES], int* deviceCount);
BB_API bbStatus bbOpenDevice(int* device);
BB_API bbStatus bbOpenDeviceBySerialNumber(int* device, int serialNumber);
BB_API bbStatus bbCloseDevice(int device);
BB_API bbStatus bbGetDeviceType(int device, int* devType);
BB_API bbStatus bbGetDeviceDiagnostics(int device, float* temperature, float* usbVoltage, float* usbCurrent);
BB_API bbStatus bbConfigureAcquisition(int device, unsigned int detector, unsigned int scale);
BB_API bbStatus bbConfigureCenterSpan(int device, double center, double span);
BB_API bbStatus bbConfigureRefLevel(int device, double refLevel);
BB_API bbStatus bbConfigureGainAtten(int device, int gain, int atten);
BB_API bbStatus bbConfigureSweepCoupling(int device, double rbw, double vbw, double sweepTime, unsigned int rbwShape,
                                         unsigned int rejection);
BB_API bbStatus bbConfigureProcUnits(int device, unsigned int units);
BB_API bbStatus bbInitiate(int device, unsigned int mode, unsigned int flag);
BB_API bbStatus bbQueryTraceInfo(int device, unsigned int* traceLen, double* binSize, double* start);
BB_API bbStatus bbFetchTrace_32f(int device, int arraySize, float* traceMin, float* traceMax);
BB_API const char* bbGetErrorString(bbStatus status);

#ifdef __cplusplus
}
#endif
