#pragma once

// What the decoder and libpng asked of zlib since the last reset, counted
// by an inflate and a crc32 of the test program's own that pass each call
// on to zlib's: the program's symbols come before a library's, so libpng's
// calls reach them.

#include <cstdint>

namespace qel::test {

struct ZlibUse
{
    std::uint64_t inflatedBytes = 0; // that inflate produced
    std::uint64_t inflateCalls = 0;
    std::uint64_t checkedBytes = 0;  // that crc32 ran over: every byte of a chunk read
};

void ResetZlibUse();
ZlibUse CurrentZlibUse();

} // namespace qel::test
