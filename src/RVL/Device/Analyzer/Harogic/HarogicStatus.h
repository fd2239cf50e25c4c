#pragma once

#include <cstdint>
#include <string_view>

namespace qel {

// Status codes of the analyzer library: 0 success, a set of negative
// warnings, every other value an error. -304 (no sweep ready) is an error
// by code but the sweep loops wait on it.
inline constexpr std::int32_t HarogicNotReady = -304;

bool HarogicIsWarning(std::int32_t status);
std::string_view HarogicStatusText(std::int32_t status);
// Throws std::runtime_error with the status text for an error status.
void HarogicCheckStatus(std::int32_t status);

} // namespace qel
