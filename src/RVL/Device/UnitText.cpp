#include "RVL/Device/UnitText.h"

#include <cmath>

#include <fmt/compile.h>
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

// "{:g}" of the value, the prefix and the unit. Written straight into a
// small array, which is the cheapest way for the formatting library to
// write; six significant digits with sign, point and exponent never take
// more than 14 characters.
template <class Value>
void AppendScaled(std::string& out, Value value, const char* prefix, const char* unit)
{
    char text[32];
    char* end = fmt::format_to(text, FMT_COMPILE("{:g}"), value);
    out.append(text, static_cast<std::size_t>(end - text));
    out += prefix;
    out += unit;
}

} // namespace

void AppendFrequency(std::string& out, double hertz)
{
    if (std::abs(hertz) < 1e-9)
    {
        out += "0Hz";
        return;
    }
    const UnitStep& step = StepFor(std::abs(hertz));
    AppendScaled(out, hertz * step.scale, step.prefix, "Hz");
}

void AppendDistance(std::string& out, float metres)
{
    if (std::abs(metres) < 1e-9f)
    {
        out += "0m";
        return;
    }
    const UnitStep& step = StepFor(std::abs(metres));
    // The scaled value stays single precision, so it prints as a float does.
    const float scaled = metres * static_cast<float>(step.scale);
    AppendScaled(out, scaled, step.prefix, "m");
}

std::string FormatFrequency(double hertz)
{
    std::string out;
    AppendFrequency(out, hertz);
    return out;
}

std::string FormatDistance(float metres)
{
    std::string out;
    AppendDistance(out, metres);
    return out;
}

} // namespace qel
