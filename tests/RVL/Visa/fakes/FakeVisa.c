/* A stand-in VISA library for the loader tests: every entry point exists
 * (unless FAKE_VISA_WITHOUT_READ_ASYNC leaves one out) and fails. */
#include "qelvisa/qelvisa.h"

/* Keeps the functions findable by name at run time even when the build hides symbols by default. */
#define EXPORT __attribute__((visibility("default")))
/* A whole return statement except for its semicolon, which each use supplies. */
#define FAIL return VI_ERROR_SYSTEM_ERROR

/* The casts to void only silence warnings about unused parameters. Output parameters are never
   written, so a caller must not read them after the error. */
EXPORT ViStatus viOpenDefaultRM(ViSession* rm) { (void)rm; FAIL; }
EXPORT ViStatus viFindRsrc(ViSession rm, ViConstString e, ViFindList* l, ViUInt32* c, ViChar d[256]) { (void)rm; (void)e; (void)l; (void)c; (void)d; FAIL; }
EXPORT ViStatus viFindNext(ViFindList l, ViChar d[256]) { (void)l; (void)d; FAIL; }
EXPORT ViStatus viOpen(ViSession rm, ViConstRsrc n, ViAccessMode m, ViUInt32 t, ViSession* vi) { (void)rm; (void)n; (void)m; (void)t; (void)vi; FAIL; }
EXPORT ViStatus viClose(ViObject o) { (void)o; FAIL; }
EXPORT ViStatus viSetAttribute(ViObject o, ViAttr a, ViAttrState v) { (void)o; (void)a; (void)v; FAIL; }
EXPORT ViStatus viGetAttribute(ViObject o, ViAttr a, void* v) { (void)o; (void)a; (void)v; FAIL; }
EXPORT ViStatus viStatusDesc(ViObject o, ViStatus s, ViChar d[256]) { (void)o; (void)s; (void)d; FAIL; }
EXPORT ViStatus viTerminate(ViObject o, ViUInt16 g, ViJobId j) { (void)o; (void)g; (void)j; FAIL; }
EXPORT ViStatus viRead(ViSession vi, ViBuf b, ViUInt32 c, ViUInt32* r) { (void)vi; (void)b; (void)c; (void)r; FAIL; }
#ifndef FAKE_VISA_WITHOUT_READ_ASYNC
/* Leaving this out still gives a library that opens; the gap shows only when the loader looks the
   name up. */
EXPORT ViStatus viReadAsync(ViSession vi, ViBuf b, ViUInt32 c, ViJobId* j) { (void)vi; (void)b; (void)c; (void)j; FAIL; }
#endif
EXPORT ViStatus viWrite(ViSession vi, ViConstBuf b, ViUInt32 c, ViUInt32* r) { (void)vi; (void)b; (void)c; (void)r; FAIL; }
EXPORT ViStatus viWriteAsync(ViSession vi, ViConstBuf b, ViUInt32 c, ViJobId* j) { (void)vi; (void)b; (void)c; (void)j; FAIL; }
EXPORT ViStatus viClear(ViSession vi) { (void)vi; FAIL; }
/* The loader tests check the table entry for this function to tell a filled table from an empty
   one. */
EXPORT ViStatus viFlush(ViSession vi, ViUInt16 m) { (void)vi; (void)m; FAIL; }
