#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qel {

// Whether an encoded picture holds at least the data its header announces.
// The decoder fills pixels it finds no data for with zeros, so a header of a
// few bytes could otherwise stand for a picture of any size. For each format
// the smallest body that can encode width x height pixels is worked out
// (for JPEG one bit per 8 x 8 block, for GIF the pixels its LZW codes can
// yield, for run-length formats one packet per run); an empty text means the
// body may be complete, otherwise it says why it is not. Formats whose
// decoder refuses a short body itself are not checked here.
std::string FindShortPictureBody(std::span<const std::uint8_t> encoded, std::int64_t width, std::int64_t height);

} // namespace qel
