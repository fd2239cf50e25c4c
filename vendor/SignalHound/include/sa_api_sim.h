#pragma once

// Control surface of the simulated SA44/SA124 library, for tests. One
// scripted instrument per process; saSimReset brings back an empty listing,
// device type 4, a 4-bin sweep and no queued status.

#include "sa_api.h"

#ifdef __cplusplus
extern "C" {
#endif

SA_API void saSimReset(void);
// What saGetSerialNumberList writes: `entryCount` (at most 8) entries, the
// rest of the caller's list untouched, and the count it reports.
SA_API void saSimSetSerialNumbers(const int* entries, int entryCount, int reportedCount);
SA_API void saSimQueueStatus(const char* function, int status);
SA_API void saSimSetDeviceType(int type);
// The sweep every fetch returns (maximum values; minimum is 10 dB lower).
SA_API void saSimSetSweep(const float* values, int count);
SA_API int saSimCallLog(char* buffer, int size);

#ifdef __cplusplus
}
#endif
