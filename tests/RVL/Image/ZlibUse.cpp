/*
 * Counts the output of inflate, the calls to it and the bytes handed to crc32, then forwards each
 * call to the next definition in the dynamic search order. A test resets the counters, decodes
 * something and reads them back. They are atomic and shared by the whole process, so calls on
 * other threads between reset and reading count too.
 */
#include "ZlibUse.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>
#include <zlib.h>

namespace {

std::atomic<std::uint64_t> g_inflatedBytes{0};
std::atomic<std::uint64_t> g_inflateCalls{0};
std::atomic<std::uint64_t> g_checkedBytes{0};

// zlib's own function of that name; a program that cannot reach it cannot
// run at all.
template <class Function>
Function* Next(const char* name)
{
    void* found = dlsym(RTLD_NEXT, name);
    if (found == nullptr) {
        std::fprintf(stderr, "zlib's %s not found: %s\n", name, dlerror());
        std::abort();
    }
    return reinterpret_cast<Function*>(found);
}

} // namespace

extern "C" int inflate(z_streamp stream, int flush)
{
    static auto* const next = Next<int(z_streamp, int)>("inflate");
    // total_out runs over the whole stream, so only the difference belongs to this call: 100
    // before and 150 after adds 50.
    const uLong before = stream->total_out;
    const int result = next(stream, flush);
    g_inflatedBytes += stream->total_out - before;
    ++g_inflateCalls;
    return result;
}

extern "C" uLong crc32(uLong crc, const Bytef* buffer, uInt length)
{
    static auto* const next = Next<uLong(uLong, const Bytef*, uInt)>("crc32");
    // With a null buffer zlib only returns the initial checksum and reads nothing, so the length
    // is not counted.
    if (buffer != nullptr)
        g_checkedBytes += length;
    return next(crc, buffer, length);
}

namespace qel::test {

void ResetZlibUse()
{
    g_inflatedBytes = 0;
    g_inflateCalls = 0;
    g_checkedBytes = 0;
}

ZlibUse CurrentZlibUse()
{
    return {g_inflatedBytes.load(), g_inflateCalls.load(), g_checkedBytes.load()};
}

} // namespace qel::test
