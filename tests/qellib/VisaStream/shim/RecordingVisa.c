/* A VISA library that forwards to libqelvisa.so and writes down the calls
 * that change state, so that tests can see what a VISA client asked for. */
#include "qelvisa/qelvisa.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#define EXPORT __attribute__((visibility("default")))

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static char g_log[65536];
static size_t g_used;
static void* g_real;
static unsigned g_terminateDelayMs;
static long long g_firstWaitEndNs; /* 0 until a wait after RecordingVisaReadsPastFirstWait */
static unsigned g_readsPast;
/* Holding ended jobs' events back (RecordingVisaHoldEndedJobEvents). The
 * client uses a session from one thread at a time; the lock keeps the
 * bookkeeping whole all the same. */
static int g_holdEnded;
static int g_ended;         /* a job was ended while holding */
static ViJobId g_endedJob;
static int g_holding;       /* its event is held back */
static int g_heldReleased;  /* a later job has started: the next wait hands it out */
static ViEvent g_heldEvent;

static void* Real(const char* name)
{
    if (!g_real)
        g_real = dlopen(QELVISA_PATH, RTLD_NOW | RTLD_LOCAL);
    return g_real ? dlsym(g_real, name) : NULL;
}

static void Note(const char* line)
{
    pthread_mutex_lock(&g_lock);
    size_t n = strlen(line);
    if (g_used + n + 1 < sizeof g_log) {
        memcpy(g_log + g_used, line, n);
        g_used += n;
        g_log[g_used++] = '\n';
    }
    pthread_mutex_unlock(&g_lock);
}

/* Copies the calls noted so far (one per line) and forgets them. */
EXPORT size_t RecordingVisaTake(char* out, size_t capacity)
{
    pthread_mutex_lock(&g_lock);
    size_t n = g_used < capacity ? g_used : capacity;
    memcpy(out, g_log, n);
    g_used = 0;
    pthread_mutex_unlock(&g_lock);
    return n;
}

static long long NowNs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* The reads started after the first wait since the last call had ended:
 * its start plus its time-out and the millisecond a client may have cut
 * off it. A client that waits with what is left of one deadline starts
 * at most the read it had settled on before that deadline. */
EXPORT unsigned RecordingVisaReadsPastFirstWait(void)
{
    unsigned n = __atomic_exchange_n(&g_readsPast, 0, __ATOMIC_SEQ_CST);
    __atomic_store_n(&g_firstWaitEndNs, 0, __ATOMIC_SEQ_CST);
    return n;
}

#define FORWARD(ret, name, params, args)                 \
    EXPORT ret name params                              \
    {                                                   \
        ret(*f) params = (ret(*) params)Real(#name);    \
        return f ? f args : VI_ERROR_SYSTEM_ERROR;      \
    }

FORWARD(ViStatus, viOpenDefaultRM, (ViSession * rm), (rm))
FORWARD(ViStatus, viEnableEvent, (ViSession vi, ViEventType t, ViUInt16 m, ViEventFilter c), (vi, t, m, c))
FORWARD(ViStatus, viGetAttribute, (ViObject o, ViAttr a, void* v), (o, a, v))

/* While set, the completion event of a job that viTerminate ends is held
 * back, as by a VISA library that reports an ended job late: the waits
 * that follow do not see it until another job has started, and the first
 * wait after that gets it before anything else. */
EXPORT void RecordingVisaHoldEndedJobEvents(int hold)
{
    pthread_mutex_lock(&g_lock);
    g_holdEnded = hold;
    g_ended = 0;
    pthread_mutex_unlock(&g_lock);
}

static void JobStarting(void)
{
    pthread_mutex_lock(&g_lock);
    if (g_holding)
        g_heldReleased = 1;
    pthread_mutex_unlock(&g_lock);
}

EXPORT ViStatus viWriteAsync(ViSession vi, ViConstBuf b, ViUInt32 c, ViJobId* j)
{
    JobStarting();
    ViStatus (*f)(ViSession, ViConstBuf, ViUInt32, ViJobId*) =
        (ViStatus(*)(ViSession, ViConstBuf, ViUInt32, ViJobId*))Real("viWriteAsync");
    return f(vi, b, c, j);
}

EXPORT ViStatus viWaitOnEvent(ViSession vi, ViEventType t, ViUInt32 ms, ViEventType* ot, ViEvent* e)
{
    long long none = 0;
    const long long start = NowNs();
    if (ms != VI_TMO_INFINITE)
        __atomic_compare_exchange_n(&g_firstWaitEndNs, &none, start + (long long)(ms + 1) * 1000000LL, 0,
                                    __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    ViStatus (*f)(ViSession, ViEventType, ViUInt32, ViEventType*, ViEvent*) =
        (ViStatus(*)(ViSession, ViEventType, ViUInt32, ViEventType*, ViEvent*))Real("viWaitOnEvent");
    ViStatus (*attribute)(ViObject, ViAttr, void*) = (ViStatus(*)(ViObject, ViAttr, void*))Real("viGetAttribute");
    for (;;) {
        pthread_mutex_lock(&g_lock);
        if (g_holding && g_heldReleased) {
            g_holding = 0;
            *e = g_heldEvent;
            if (ot)
                *ot = VI_EVENT_IO_COMPLETION;
            pthread_mutex_unlock(&g_lock);
            return VI_SUCCESS;
        }
        const int watch = g_ended;
        const ViJobId ended = g_endedJob;
        pthread_mutex_unlock(&g_lock);
        ViUInt32 left = ms;
        if (ms != VI_TMO_INFINITE) {
            const long long spent = (NowNs() - start) / 1000000LL;
            left = spent >= (long long)ms ? 0 : ms - (ViUInt32)spent;
        }
        ViStatus s = f(vi, t, left, ot, e);
        ViJobId job = 0;
        if (s < 0 || !watch || attribute(*e, VI_ATTR_JOB_ID, &job) != VI_SUCCESS || job != ended)
            return s;
        pthread_mutex_lock(&g_lock);
        g_ended = 0;
        g_holding = 1;
        g_heldReleased = 0;
        g_heldEvent = *e;
        pthread_mutex_unlock(&g_lock);
    }
}
FORWARD(ViStatus, viStatusDesc, (ViObject o, ViStatus s, ViChar* d), (o, s, d))

EXPORT ViStatus viOpen(ViSession rm, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout, ViSession* vi)
{
    char line[128];
    snprintf(line, sizeof line, "open %u", timeout);
    Note(line);
    ViStatus (*f)(ViSession, ViConstRsrc, ViAccessMode, ViUInt32, ViSession*) =
        (ViStatus(*)(ViSession, ViConstRsrc, ViAccessMode, ViUInt32, ViSession*))Real("viOpen");
    return f(rm, name, mode, timeout, vi);
}

EXPORT ViStatus viClose(ViObject o)
{
    ViStatus (*f)(ViObject) = (ViStatus(*)(ViObject))Real("viClose");
    ViStatus s = f(o);
    /* Events are closed all the time; only sessions are worth noting. */
    if (s == VI_SUCCESS) {
        char line[64];
        snprintf(line, sizeof line, "closed %u", o);
        Note(line);
    }
    return s;
}

EXPORT ViStatus viSetAttribute(ViObject o, ViAttr a, ViAttrState v)
{
    char line[128];
    const char* name = a == VI_ATTR_TERMCHAR_EN ? "termchar-en" : a == VI_ATTR_TERMCHAR ? "termchar"
                     : a == VI_ATTR_TMO_VALUE ? "timeout" : "other";
    snprintf(line, sizeof line, "set %s %llu", name, (unsigned long long)v);
    Note(line);
    ViStatus (*f)(ViObject, ViAttr, ViAttrState) = (ViStatus(*)(ViObject, ViAttr, ViAttrState))Real("viSetAttribute");
    return f(o, a, v);
}

EXPORT ViStatus viReadAsync(ViSession vi, ViBuf b, ViUInt32 c, ViJobId* j)
{
    JobStarting();
    long long waitEnd = __atomic_load_n(&g_firstWaitEndNs, __ATOMIC_SEQ_CST);
    if (waitEnd != 0 && NowNs() > waitEnd)
        __atomic_add_fetch(&g_readsPast, 1, __ATOMIC_SEQ_CST);
    char line[64];
    snprintf(line, sizeof line, "read %u", c);
    Note(line);
    ViStatus (*f)(ViSession, ViBuf, ViUInt32, ViJobId*) = (ViStatus(*)(ViSession, ViBuf, ViUInt32, ViJobId*))Real("viReadAsync");
    return f(vi, b, c, j);
}

/* Holds every viTerminate back this long, so that a job can end on its own
 * between a failed wait and the terminate that follows it. */
EXPORT void RecordingVisaDelayTerminate(unsigned ms)
{
    __atomic_store_n(&g_terminateDelayMs, ms, __ATOMIC_RELAXED);
}

EXPORT ViStatus viTerminate(ViObject o, ViUInt16 d, ViJobId j)
{
    unsigned ms = __atomic_load_n(&g_terminateDelayMs, __ATOMIC_RELAXED);
    if (ms) {
        struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
        nanosleep(&t, NULL);
    }
    ViStatus (*f)(ViObject, ViUInt16, ViJobId) = (ViStatus(*)(ViObject, ViUInt16, ViJobId))Real("viTerminate");
    ViStatus s = f(o, d, j);
    pthread_mutex_lock(&g_lock);
    if (g_holdEnded && s == VI_SUCCESS) {
        g_ended = 1;
        g_endedJob = j;
    }
    pthread_mutex_unlock(&g_lock);
    return s;
}
