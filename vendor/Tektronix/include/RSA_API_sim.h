#pragma once

// Control surface of the simulated spectrum analyzer library, for tests.
// RSASimReset brings back: no devices, limits 100 Hz-6.2 GHz span,
// 10 Hz-10 MHz RBW and VBW, trace lengths 801 to 64001 (minimum 801), no
// queued status, and a trace that is a ramp of the settings' trace length.

#include "RSA_API.h"

#ifdef __cplusplus
extern "C" {
#endif

RSA_API_EXPORT void RSASimReset(void);
// The devices DEVICE_Search reports (at most 20); serial and type texts are
// copied into their fields without a terminating NUL when they fill them.
RSA_API_EXPORT void RSASimAddDevice(int id, const char* serial, const char* type);
// The information DEVICE_GetInfo gives, copied likewise.
RSA_API_EXPORT void RSASimSetInfo(const char* nomenclature, const char* serialNum);
RSA_API_EXPORT void RSASimSetLimits(const Spectrum_Limits* limits);
// The point count SPECTRUM_GetTrace reports; -1 reports what it wrote.
RSA_API_EXPORT void RSASimSetReportedPoints(int count);
RSA_API_EXPORT void RSASimQueueStatus(const char* function, int status);
// The settings last given to SPECTRUM_SetSettings (zero before any).
RSA_API_EXPORT void RSASimGetAppliedSettings(Spectrum_Settings* settings);
RSA_API_EXPORT int RSASimCallLog(char* buffer, int size);

#ifdef __cplusplus
}
#endif
