#pragma once

namespace qel {

// One amplitude in dBm. Measurement vectors are plain arrays of floats, so
// this stays a float rather than a wrapper.
using DecibelMilliwatts = float;

} // namespace qel
