#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qel {

class KRTFeatureDiscovery;

// The window through which the start of a trace reply is examined.
inline constexpr std::size_t kDataBlockWindow = 64;
// The largest definite-length block a "#" header may announce.
inline constexpr long kDataBlockMaxLength = 8'000'000;

using DataBlockWindow = std::span<const std::uint8_t, kDataBlockWindow>;

// Reads the start of the reply to a trace query that was just sent and
// decides how the instrument frames and encodes trace data, writing the
// findings to the discovery's result and explaining them in its log. True
// when the format is fully known. A malformed reply is logged and gives
// false; a failing connection throws. The rest of the trace is drained but
// not stored.
bool DetectDataBlockFormat(KRTFeatureDiscovery& discovery);

// More than ten number characters and at least one separator, a leading
// double quote left out.
bool IsAsciiBlock(DataBlockWindow block);
// More than six of ten values from `start` on lie between 1e-6 and 1000 in
// size. Values whose bytes lie past the window count as out of range.
bool TestFloatFormat(DataBlockWindow block, std::int8_t format, std::size_t start);
// Each byte as a space and the byte itself, for the failure lines.
std::string FormatBlockValues(DataBlockWindow block);

} // namespace qel
