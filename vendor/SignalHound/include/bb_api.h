#pragma once

// The BB60 family library as the drivers use it: every call returns a
// status, 0 for success, negative for an error, positive for a warning.

#ifdef __cplusplus
extern "C" {
#endif

#define BB_API __attribute__((visibility("default")))

typedef int bbStatus;

enum
{
    bbNoError = 0,
    bbDeviceNotFound = -1,
    bbAllocationLimit = -6,
    bbGenericError = -10,
    bbAdcOverflow = 2,
    bbUncalibratedDevice = 6,
    bbUsbDataLoss = 8,
};

enum
{
    bbMaxDevices = 8,
};

BB_API bbStatus bbGetSerialNumberList(int serialNumbers[8], int* deviceCount);
BB_API bbStatus bbOpenDevice(int* device);
BB_API bbStatus bbOpenDeviceBySerialNumber(int* device, int serialNumber);
BB_API bbStatus bbCloseDevice(int device);
BB_API bbStatus bbGetDeviceType(int device, int* type);
BB_API bbStatus bbGetDeviceDiagnostics(int device, float* temperature, float* usbVoltage, float* usbCurrent);
BB_API bbStatus bbConfigureAcquisition(int device, unsigned int detector, unsigned int scale);
BB_API bbStatus bbConfigureCenterSpan(int device, double center, double span);
BB_API bbStatus bbConfigureRefLevel(int device, double refLevel);
BB_API bbStatus bbConfigureGainAtten(int device, int gain, int atten);
BB_API bbStatus bbConfigureSweepCoupling(int device, double rbw, double vbw, double sweepTime, unsigned int rbwShape,
                                         unsigned int rejection);
BB_API bbStatus bbConfigureProcUnits(int device, unsigned int units);
BB_API bbStatus bbInitiate(int device, unsigned int mode, unsigned int flag);
BB_API bbStatus bbQueryTraceInfo(int device, unsigned int* traceLength, double* binSize, double* start);
BB_API bbStatus bbFetchTrace_32f(int device, int arraySize, float* traceMin, float* traceMax);
BB_API const char* bbGetErrorString(bbStatus status);

#ifdef __cplusplus
}
#endif
