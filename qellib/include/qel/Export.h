#pragma once

// Marks what the shared library exports; everything else stays hidden.
#if defined(QEL_BUILDING_LIBRARY)
#define QEL_API __attribute__((visibility("default")))
#else
#define QEL_API
#endif
