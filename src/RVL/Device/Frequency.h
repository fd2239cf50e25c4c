#pragma once

namespace qel {

// A frequency in hertz. A type of its own so that a frequency and a plain
// number of the same representation stay apart where both can occur.
struct Frequency
{
    double hertz = 0.0;
};

} // namespace qel
