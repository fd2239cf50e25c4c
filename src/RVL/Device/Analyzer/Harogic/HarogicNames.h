#pragma once

#include <cstdint>
#include <string_view>

namespace qel {

// Texts of the detector, spur-rejection and gain-mode settings, as shown on
// the settings pages and in the scan log. Names compare exactly; an unknown
// name or value maps to the setting's default.
std::int32_t HarogicDetectorFromName(std::string_view name);
std::string_view HarogicDetectorName(std::int32_t detector);
std::int32_t HarogicGainModeFromName(std::string_view name);
std::string_view HarogicGainModeName(std::int32_t mode);
std::int32_t HarogicSpurRejectionFromName(std::string_view name);
std::string_view HarogicSpurRejectionName(std::int32_t rejection);

} // namespace qel
