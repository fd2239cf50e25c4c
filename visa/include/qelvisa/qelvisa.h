/* C interface of the VISA library (libqelvisa.so).
 *
 * Instruments are reached as TCPIP[n]::host::port::SOCKET (raw TCP) and
 * USB[n]::0xVID::0xPID::SERIAL[::INTERFACE][::INSTR] (the kernel usbtmc
 * driver). The entry points carry the usual VISA names, argument order and
 * numeric values, so that the application can load this library, or an
 * installed VISA library, by name, and standard VISA clients can load it.
 */
#ifndef QELVISA_QELVISA_H
#define QELVISA_QELVISA_H

#include <stdint.h>

#if defined(QELVISA_BUILDING)
/* Applies just while the library itself is built with QELVISA_BUILDING defined; for clients the
   macro is empty. */
#define QELVISA_API __attribute__((visibility("default")))
#else
#define QELVISA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Signed on purpose: codes starting 0xBFFF have the top bit set and turn negative, while those
   starting 0x3FFF stay positive. VI_ERROR_TMO, 0xBFFF0015, reads as -1073807339, so status < 0
   tests for an error. */
typedef int32_t ViStatus;
typedef uint32_t ViUInt32;
typedef uint16_t ViUInt16;
typedef uint8_t ViUInt8;
typedef uint16_t ViBoolean;
typedef char ViChar;
typedef const char* ViConstRsrc;
typedef const char* ViConstString;
typedef unsigned char* ViBuf;
typedef const unsigned char* ViConstBuf;
/* Managers, sessions, find lists and events share this one handle type, so the compiler cannot
   catch one passed for another; the library checks the kind at run time. */
typedef uint32_t ViObject;
typedef ViObject ViSession;
typedef ViObject ViFindList;
typedef ViObject ViEvent;
typedef uint32_t ViVersion;
typedef uint32_t ViAttr;
/* Used for setting. Reading goes through a void pointer instead, and the attribute decides how
   many bytes are written. */
typedef uint64_t ViAttrState;
typedef uint32_t ViAccessMode;
typedef uint32_t ViEventType;
typedef uint32_t ViJobId;
typedef void* ViEventFilter;

#define VI_NULL 0
#define VI_TRUE 1
#define VI_FALSE 0
/* Callers must supply buffers of this size. The array bounds in the prototypes are not enforced,
   since C treats such parameters as pointers. */
#define VI_FIND_BUFLEN 256
#define VI_TMO_IMMEDIATE 0u
#define VI_TMO_INFINITE 0xFFFFFFFFu

/* Completion codes. */
#define VI_SUCCESS ((ViStatus)0)
/* The success and warning codes below are positive but not zero, so comparing with VI_SUCCESS
   alone would take them for failures. */
#define VI_SUCCESS_EVENT_EN ((ViStatus)0x3FFF0002)
#define VI_SUCCESS_EVENT_DIS ((ViStatus)0x3FFF0003)
#define VI_SUCCESS_TERM_CHAR ((ViStatus)0x3FFF0005)
#define VI_SUCCESS_MAX_CNT ((ViStatus)0x3FFF0006)
#define VI_SUCCESS_QUEUE_EMPTY ((ViStatus)0x3FFF0004)
/* Comes from viStatusDesc along with a text that shows the unknown code in hexadecimal. */
#define VI_WARN_UNKNOWN_STATUS ((ViStatus)0x3FFF0085)

/* Errors. */
#define VI_ERROR_SYSTEM_ERROR ((ViStatus)0xBFFF0000)
/* Also the answer when a handle exists but is of another kind, except in the parse calls, which
   use VI_ERROR_NSUP_OPER for that. */
#define VI_ERROR_INV_OBJECT ((ViStatus)0xBFFF000E)
#define VI_ERROR_INV_EXPR ((ViStatus)0xBFFF0010)
#define VI_ERROR_RSRC_NFOUND ((ViStatus)0xBFFF0011)
#define VI_ERROR_INV_RSRC_NAME ((ViStatus)0xBFFF0012)
#define VI_ERROR_TMO ((ViStatus)0xBFFF0015)
#define VI_ERROR_NSUP_ATTR ((ViStatus)0xBFFF001D)
#define VI_ERROR_NSUP_ATTR_STATE ((ViStatus)0xBFFF001E)
#define VI_ERROR_ATTR_READONLY ((ViStatus)0xBFFF001F)
#define VI_ERROR_INV_EVENT ((ViStatus)0xBFFF0026)
#define VI_ERROR_INV_MECH ((ViStatus)0xBFFF0027)
#define VI_ERROR_NENABLED ((ViStatus)0xBFFF002F)
#define VI_ERROR_ABORT ((ViStatus)0xBFFF0030)
#define VI_ERROR_ALLOC ((ViStatus)0xBFFF003C)
#define VI_ERROR_IO ((ViStatus)0xBFFF003E)
#define VI_ERROR_INV_JOB_ID ((ViStatus)0xBFFF0053)
#define VI_ERROR_NSUP_OPER ((ViStatus)0xBFFF0067)
#define VI_ERROR_INV_PARAMETER ((ViStatus)0xBFFF0078)
#define VI_ERROR_CONN_LOST ((ViStatus)0xBFFF00A6)

/* Attributes of sessions; the resource manager answers the library's
 * manufacturer and versions too. */
#define VI_ATTR_RSRC_CLASS ((ViAttr)0xBFFF0001)
#define VI_ATTR_RSRC_NAME ((ViAttr)0xBFFF0002)
#define VI_ATTR_RSRC_IMPL_VERSION ((ViAttr)0x3FFF0003)
#define VI_ATTR_RSRC_SPEC_VERSION ((ViAttr)0x3FFF0170)
#define VI_ATTR_INTF_TYPE ((ViAttr)0x3FFF0171)
#define VI_ATTR_RSRC_MANF_NAME ((ViAttr)0xBFFF0174)
#define VI_ATTR_INTF_NUM ((ViAttr)0x3FFF0176)
#define VI_ATTR_TERMCHAR ((ViAttr)0x3FFF0018)
#define VI_ATTR_TMO_VALUE ((ViAttr)0x3FFF001A)
#define VI_ATTR_TERMCHAR_EN ((ViAttr)0x3FFF0038)
/* Asked of a manager, this returns the manager's own handle. */
#define VI_ATTR_RM_SESSION ((ViAttr)0x3FFF00C4)
/* Attributes of I/O completion events. */
#define VI_ATTR_EVENT_TYPE ((ViAttr)0x3FFF4010)
#define VI_ATTR_STATUS ((ViAttr)0x3FFF4025)
/* Written as 32 bits; VI_ATTR_RET_COUNT_64 writes the same count as 64 bits and needs an
   eight-byte variable. */
#define VI_ATTR_RET_COUNT ((ViAttr)0x3FFF4026)
#define VI_ATTR_JOB_ID ((ViAttr)0x3FFF4006)
#define VI_ATTR_RET_COUNT_64 ((ViAttr)0x3FFF4028)

/* Events and how they are delivered. */
#define VI_EVENT_IO_COMPLETION ((ViEventType)0x3FFF2009)
#define VI_ALL_ENABLED_EVENTS ((ViEventType)0x3FFF7FFF)
/* Mechanisms are separate bits and can be combined; VI_ALL_MECH fills all 16 bits of the mechanism
   argument. */
#define VI_QUEUE 1
#define VI_HNDLR 2
#define VI_SUSPEND_HNDLR 4
#define VI_ALL_MECH 0xFFFF

/* Interface types. */
#define VI_INTF_TCPIP 6
#define VI_INTF_USB 7

/* viFlush masks. */
#define VI_READ_BUF 1
/* The masks are separate bits too: 4 | 8, or 12, names both discards. */
#define VI_WRITE_BUF 2
#define VI_READ_BUF_DISCARD 4
#define VI_WRITE_BUF_DISCARD 8

/* The starting point: its handle is needed by viFindRsrc, viParseRsrc and viOpen, and closing it
   closes what was opened through it. */
QELVISA_API ViStatus viOpenDefaultRM(ViSession* rm);
/* On success desc holds the first match and count the total. The list handle serves viFindNext and
   is released with viClose. */
QELVISA_API ViStatus viFindRsrc(ViSession rm, ViConstString expr, ViFindList* list, ViUInt32* count,
                                ViChar desc[VI_FIND_BUFLEN]);
QELVISA_API ViStatus viFindNext(ViFindList list, ViChar desc[VI_FIND_BUFLEN]);
QELVISA_API ViStatus viParseRsrc(ViSession rm, ViConstRsrc name, ViUInt16* interfaceType, ViUInt16* interfaceNumber);
QELVISA_API ViStatus viParseRsrcEx(ViSession rm, ViConstRsrc name, ViUInt16* interfaceType, ViUInt16* interfaceNumber,
                                   ViChar resourceClass[VI_FIND_BUFLEN], ViChar expandedName[VI_FIND_BUFLEN],
                                   ViChar alias[VI_FIND_BUFLEN]);
QELVISA_API ViStatus viOpen(ViSession rm, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout, ViSession* vi);
QELVISA_API ViStatus viClose(ViObject object);
QELVISA_API ViStatus viSetAttribute(ViObject object, ViAttr attribute, ViAttrState value);
/* The value must point to storage as wide as the attribute, for example four bytes for
   VI_ATTR_STATUS. */
QELVISA_API ViStatus viGetAttribute(ViObject object, ViAttr attribute, void* value);
QELVISA_API ViStatus viStatusDesc(ViObject object, ViStatus status, ViChar desc[256]);
QELVISA_API ViStatus viTerminate(ViObject object, ViUInt16 degree, ViJobId job);
QELVISA_API ViStatus viRead(ViSession vi, ViBuf buffer, ViUInt32 count, ViUInt32* returned);
/* The buffer has to outlive the job, as the transfer may still be running after the return. The
   outcome is collected with viWaitOnEvent, and the job number pairs it with its request. */
QELVISA_API ViStatus viReadAsync(ViSession vi, ViBuf buffer, ViUInt32 count, ViJobId* job);
QELVISA_API ViStatus viWrite(ViSession vi, ViConstBuf buffer, ViUInt32 count, ViUInt32* returned);
QELVISA_API ViStatus viWriteAsync(ViSession vi, ViConstBuf buffer, ViUInt32 count, ViJobId* job);
QELVISA_API ViStatus viClear(ViSession vi);
QELVISA_API ViStatus viFlush(ViSession vi, ViUInt16 mask);
QELVISA_API ViStatus viEnableEvent(ViSession vi, ViEventType type, ViUInt16 mechanism, ViEventFilter context);
QELVISA_API ViStatus viDisableEvent(ViSession vi, ViEventType type, ViUInt16 mechanism);
QELVISA_API ViStatus viDiscardEvents(ViSession vi, ViEventType type, ViUInt16 mechanism);
/* An event handle stored in outEvent belongs to the caller, who reads it with viGetAttribute and
   releases it with viClose. */
QELVISA_API ViStatus viWaitOnEvent(ViSession vi, ViEventType type, ViUInt32 timeout, ViEventType* outType,
                                   ViEvent* outEvent);

#ifdef __cplusplus
}
#endif

#endif
