#pragma once

// The SA44 and SA124 family library as the drivers use it: every call
// returns a status, 0 for success, negative for an error, positive for a
// warning.

#ifdef __cplusplus
extern "C" {
#endif

#define SA_API __attribute__((visibility("default")))

typedef int saStatus;

enum
{
    saNoError = 0,
    saDeviceNotFound = -3,
    saGenericError = -10,
    saUsbDataLoss = 5,
};

SA_API saStatus saGetSerialNumberList(int serialNumbers[8], int* deviceCount);
SA_API saStatus saOpenDevice(int* device);
SA_API saStatus saOpenDeviceBySerialNumber(int* device, int serialNumber);
SA_API saStatus saCloseDevice(int device);
SA_API saStatus saGetDeviceType(int device, int* type);
SA_API saStatus saConfigAcquisition(int device, int detector, int scale);
SA_API saStatus saConfigCenterSpan(int device, double center, double span);
SA_API saStatus saConfigLevel(int device, double refLevel);
SA_API saStatus saConfigGainAtten(int device, int atten, int gain, bool preAmp);
SA_API saStatus saConfigSweepCoupling(int device, double rbw, double vbw, bool reject);
SA_API saStatus saConfigProcUnits(int device, int units);
SA_API saStatus saInitiate(int device, int mode, int flag);
SA_API saStatus saQuerySweepInfo(int device, int* sweepLength, double* startFrequency, double* binSize);
SA_API saStatus saGetSweep_32f(int device, float* minimum, float* maximum);
SA_API const char* saGetErrorString(saStatus status);

#ifdef __cplusplus
}
#endif
