#pragma once

#include <cstdint>
#include <string_view>

namespace qel {

// Status codes of the analyzer library: 0 success, the codes its maker
// marks as warnings (the call did its work, the data may be less exact),
// every other value an error. -304 (data not ready) is a warning to call
// again; the sweep loops wait on it rather than take it as a sweep.
inline constexpr std::int32_t HarogicNotReady = -304;

bool HarogicIsWarning(std::int32_t status);
std::string_view HarogicStatusText(std::int32_t status);
// Throws std::runtime_error with the status text for an error status.
void HarogicCheckStatus(std::int32_t status);

} // namespace qel
