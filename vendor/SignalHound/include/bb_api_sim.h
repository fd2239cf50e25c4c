#pragma once

// Control surface of the simulated BB60 library, for tests. The library
// holds one scripted instrument for the whole process; bbSimReset brings
// back an empty listing, device type 2, a 4-bin trace and no queued status.

#include "bb_api.h"

#ifdef __cplusplus
extern "C" {
#endif

BB_API void bbSimReset(void);
// What bbGetSerialNumberList writes: `entryCount` (at most 8) list entries
// and the device count it reports, which may be smaller than the entries.
BB_API void bbSimSetSerialNumbers(const int* entries, int entryCount, int reportedCount);
// The next call of `function` returns `status`; several queue in order.
BB_API void bbSimQueueStatus(const char* function, int status);
BB_API void bbSimSetDeviceType(int type);
BB_API void bbSimSetDiagnostics(float temperature, float usbVoltage, float usbCurrent);
// The sweep every fetch returns; its size is the trace length.
BB_API void bbSimSetTrace(const float* values, int count);
// Every call so far, one "name(arguments)" line each; returns the size the
// whole text needs, and copies it only when it fits.
BB_API int bbSimCallLog(char* buffer, int size);

#ifdef __cplusplus
}
#endif
