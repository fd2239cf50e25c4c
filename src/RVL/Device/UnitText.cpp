#include "RVL/Device/UnitText.h"

#include <cmath>

#include <fmt/format.h>

namespace qel {

namespace {

struct UnitStep
{
    double threshold;
    double scale;
    const char* prefix;
};

// First row whose threshold the magnitude reaches wins; the last row takes
// everything smaller.
constexpr UnitStep kSteps[] = {
    {1e12, 1e-12, "T"}, {1e9, 1e-9, "G"}, {1e6, 1e-6, "M"}, {1e3, 0.001, "k"},
    {1.0, 1.0, ""},     {0.001, 1000.0, "m"}, {1e-6, 1e6, "u"}, {0.0, 1e9, "n"},
};

const UnitStep& StepFor(double magnitude)
{
    for (const UnitStep& step : kSteps)
        if (magnitude >= step.threshold)
            return step;
    return kSteps[std::size(kSteps) - 1];
}

} // namespace

std::string FormatFrequency(double hertz)
{
    if (std::abs(hertz) < 1e-9)
        return "0Hz";
    const UnitStep& step = StepFor(std::abs(hertz));
    return fmt::format("{:g}{}Hz", hertz * step.scale, step.prefix);
}

std::string FormatDistance(float metres)
{
    if (std::abs(metres) < 1e-9f)
        return "0m";
    const UnitStep& step = StepFor(std::abs(metres));
    // The scaled value stays single precision, so it prints as a float does.
    const float scaled = metres * static_cast<float>(step.scale);
    return fmt::format("{:g}{}m", scaled, step.prefix);
}

} // namespace qel
