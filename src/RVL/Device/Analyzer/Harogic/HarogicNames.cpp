/*
 * Converts setting values to display texts and back through fixed comparisons, with no shared
 * state. Names without a test of their own, including "Positive Peak", "Low Noise" and "Standard",
 * reach their value through the fallback.
 */
#include "RVL/Device/Analyzer/Harogic/HarogicNames.h"

namespace qel {

std::int32_t HarogicDetectorFromName(std::string_view name)
{
    if (name == "Sample")
        return 1;
    if (name == "Average")
        return 2;
    if (name == "RMS")
        return 3;
    return 0;
}

std::string_view HarogicDetectorName(std::int32_t detector)
{
    switch (detector)
    {
    case 1: return "Sample";
    case 2: return "Average";
    case 3: return "RMS";
    default: return "Positive Peak";
    }
}

std::int32_t HarogicGainModeFromName(std::string_view name)
{
    // Both spellings are accepted, but only the one with a space is ever given back.
    return name == "High Linearity" || name == "HighLinearity" ? 1 : 0;
}

std::string_view HarogicGainModeName(std::int32_t mode)
{
    return mode == 1 ? "High Linearity" : "Low Noise";
}

std::int32_t HarogicSpurRejectionFromName(std::string_view name)
{
    // "Bypass" is an alias: it becomes 0, which is shown as "Off".
    if (name == "Off" || name == "Bypass")
        return 0;
    if (name == "Enhanced")
        return 2;
    return 1;
}

std::string_view HarogicSpurRejectionName(std::int32_t rejection)
{
    switch (rejection)
    {
    case 0: return "Off";
    case 2: return "Enhanced";
    default: return "Standard";
    }
}

} // namespace qel
