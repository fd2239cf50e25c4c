#pragma once

#include <cstdint>

namespace qel {

// What Scanner::NextScanPosition reports. Value 3 is not used.
enum class ScanStatus : std::int32_t
{
    Finished = 0,      // no further position; the scan (or pass) is over
    Moved = 1,         // the probe stands at a new position: measure there
    NoNewPosition = 2, // nothing new yet; ask again on the next step
    Skipped = 4,       // a position was passed without measurement
};

} // namespace qel
