#include "RVL/Graphics/Graph/GraphAxes.h"

#include "RVL/Graphics/DpiScale.h"
#include "RVL/Graphics/ViewColours.h"
#include "RVL/Util/String.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qel {

namespace {

constexpr VertexColour kPanel = ToVertexColour(kSpectrumDark);
constexpr VertexColour kTick = ToVertexColour(kPlotBlue);
constexpr VertexColour kGrid = ToVertexColour(kPlotBlueTranslucent);
constexpr Vector<float, 4> kTextWhite = kSpectrumLabel;
constexpr float kQuarterTurn = 1.5707964f;
// Beyond these the labels would be meaningless and the loops enormous.
constexpr double kMaxFrequency = 1e11;
constexpr double kMaxValue = 1000000;
// Past this a float frequency has no digits left to show.
constexpr int kMaxEndDecimals = 9;

// The fewest decimals that write every multiple of the step: what the tick
// labels between the ends need to tell one tick from the next.
int StepDecimals(double step)
{
    double scaled = step;
    for (int decimals = 0; decimals < kMaxEndDecimals; ++decimals, scaled *= 10)
        if (std::fabs(scaled - std::round(scaled)) <= 1e-6 * scaled)
            return decimals;
    return kMaxEndDecimals;
}

// An end of the visible range to the ticks' precision, without the trailing
// zeros the tick labels leave out either: whole ends read as they always
// did, and 1.3 no longer reads as 1 beside ticks at 1.26 and 1.28.
std::string EndLabel(double value, int decimals)
{
    std::string text = fmt::format("{:.{}f}", value, decimals);
    if (decimals > 0)
    {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.')
            text.pop_back();
    }
    return text;
}

// 10^exponent, exact up to 10^22; below 1 the double nearest to it.
double PowerOfTen(int exponent)
{
    double power = 1;
    for (int k = 0; k < std::abs(exponent); ++k)
        power *= 10;
    return exponent < 0 ? 1 / power : power;
}

// floor(value / 10^exponent) of the value as it is stored: a quotient landing
// on a whole number must not drop one below it through the rounding of the
// division (300 * 0.001 / 0.1 came to 2.9999999999999996). The powers are
// exact in double, so the rounded quotient is corrected by the exact sign of
// a fused product.
double WholePowersOfTen(double value, int exponent)
{
    if (exponent >= 0)
    {
        const double power = PowerOfTen(exponent);
        double whole = std::floor(value / power);
        if (std::fma(whole, power, -value) > 0)
            whole -= 1;
        else if (std::fma(whole + 1, power, -value) <= 0)
            whole += 1;
        return whole;
    }
    const double power = PowerOfTen(-exponent);
    double whole = std::floor(value * power);
    if (std::fma(value, power, -whole) < 0)
        whole -= 1;
    else if (std::fma(value, power, -(whole + 1)) >= 0)
        whole += 1;
    return whole;
}

double TickStart(int baseExponent, double fullRange)
{
    // A range below a thousand bases would start from nothing: a spectrum's
    // data may span far less than the axis it is shown on (0.3 MHz of a
    // 1-2 MHz axis), and a step grown from a float's least value fell on
    // none of the round ones (ticks 1/17 MHz apart).
    const double bases = std::max(1.0, WholePowersOfTen(fullRange, baseExponent + 3)) * 2;
    return baseExponent < 0 ? bases / PowerOfTen(-baseExponent) : bases * PowerOfTen(baseExponent);
}

} // namespace

double FindTickStep(int baseExponent, double minSpacing, double fullRange)
{
    double step = TickStart(baseExponent, fullRange);
    if (!std::isfinite(step) || !std::isfinite(minSpacing))
        return step;
    while (step < minSpacing)
    {
        step *= 2.5;
        if (step >= minSpacing)
            break;
        step *= 2;
        if (step >= minSpacing)
            break;
        step *= 2;
    }
    return step;
}

AxesBuild BuildAxes(const AxesRequest& r, const TextMeasure& measure)
{
    AxesBuild out;
    AxesLayout& l = out.layout;
    const float W = r.size.x, H = r.size.y;
    // Margins, gaps and lines are in logical pixels.
    const float u = DpiScaleOrOne(r.scale);

    // 1. Titles and the bands they need.
    const std::string xTitle = fmt::format("{} ({})", r.xLabel, r.xUnit);
    const std::string yTitle = fmt::format("{} ({})", r.yLabel, r.yUnit);
    const auto xTitleSize = measure(xTitle);
    const auto yTitleSize = measure(yTitle);
    const auto titleSize = measure(r.title);
    l.bottomBand = xTitleSize.y > 0 ? xTitleSize.y + 20 * u : 10 * u;
    l.leftBand = yTitleSize.y > 0 ? yTitleSize.y + 20 * u : 10 * u;
    l.titleBand = titleSize.y > 0 ? titleSize.y + 20 * u : 10 * u;

    // 2. Legend.
    if (!r.legend.empty())
    {
        float width = 0, height = 0;
        for (const auto& e : r.legend)
        {
            const auto s = measure(e.name);
            width = std::max(width, s.x);
            height += s.y;
        }
        l.legend = {W - 10 * u - (width + 42 * u), 10 * u, width + 42 * u, height + 27 * u};
        l.legendIntrudes = l.legend.y + l.legend.height >= l.titleBand;
    }
    else
        l.legend = {W, 0, 0, 0};
    l.rightMargin = l.legendIntrudes ? W - l.legend.x + 10 * u : 10 * u;

    // 3. Tick label size.
    const auto probe = measure("12345.");
    const float pw = probe.x, ph = probe.y;
    l.tickLabelWidth = pw + 4 * u;
    l.tickLabelHeight = ph + 4 * u;

    // 4. Horizontal layout.
    l.plot.x = l.tickLabelWidth + l.leftBand + 6 * u;
    l.plot.width = W - l.rightMargin - l.plot.x;
    if (l.plot.width < 150 * u && l.legendIntrudes)
    {
        l.legend.x = W;
        l.rightMargin = 10 * u;
        l.plot.width = W - l.rightMargin - l.plot.x;
    }
    if (l.plot.width < 150 * u)
    {
        l.yTitleShown = false;
        l.leftBand = 10 * u;
        l.plot.x = l.tickLabelWidth + 16 * u;
        l.plot.width = W - l.rightMargin - l.plot.x;
    }
    if (l.plot.width < 150 * u)
    {
        l.yTickLabelsShown = false;
        l.plot.x = 10 * u;
        l.plot.width = W - 20 * u;
    }
    if (l.plot.width < 150 * u)
    {
        l.plot.x = 0;
        l.plot.width = W;
    }

    // 5. Vertical layout.
    l.plot.y = l.titleBand;
    l.plot.height = H - l.bottomBand - (l.tickLabelHeight + 6 * u) - l.plot.y;
    if (l.plot.height < 50 * u)
    {
        l.titleShown = false;
        l.titleBand = 10 * u;
        l.plot.y = 10 * u;
        l.plot.height = H - l.bottomBand - (l.tickLabelHeight + 6 * u) - 10 * u;
    }
    if (l.plot.height < 50 * u)
    {
        l.xTitleShown = false;
        l.bottomBand = 10 * u;
        l.plot.height = H - 10 * u - (l.tickLabelHeight + 6 * u) - 10 * u;
    }
    if (l.plot.height < 50 * u)
    {
        l.xTickLabelsShown = false;
        l.plot.height = H - 20 * u;
    }
    if (l.plot.height < 50 * u)
    {
        l.plot.y = 0;
        l.plot.height = H;
    }

    // 6. Panels.
    const GraphRect& p = l.plot;
    out.quads.AddQuad({p.x, p.y}, {p.width, p.height}, kPanel);
    out.quads.AddQuad({l.legend.x, l.legend.y}, {l.legend.width, l.legend.height}, kPanel);

    // 7. Titles.
    auto text = [&](std::string s, Vector<float, 2> at, Vector<float, 4> colour = kTextWhite, float rotation = 0) {
        out.texts.push_back({std::move(s), colour, at, rotation});
    };
    if (l.xTitleShown && xTitleSize.y > 0)
        text(xTitle, {std::floor((p.width - xTitleSize.x) * 0.5f + p.x), std::floor(H - xTitleSize.y - 10 * u)});
    if (l.yTitleShown && yTitleSize.y > 0)
        text(yTitle, {std::floor(yTitleSize.y + 10 * u), std::floor((p.height - yTitleSize.x) * 0.5f + p.y)},
             kTextWhite, kQuarterTurn);
    if (l.titleShown && titleSize.y > 0)
        text(r.title, {std::floor((p.width - titleSize.x) * 0.5f + p.x), std::floor(10 * u)});

    // 8. Ticks, grid and labels.
    l.y0 = r.previousY0;
    l.y1 = r.previousY1;
    const float bottom = p.y + p.height;
    const bool griddable = r.x1 <= kMaxFrequency && r.x0 >= 0 && r.yMin >= -kMaxValue && r.yMax <= kMaxValue;
    if (griddable && r.x1 - r.x0 > 0 && p.width > 0)
    {
        const double x0 = r.x0, x1 = r.x1, range = x1 - x0;
        const double D = range / p.width * pw;
        const int b = static_cast<int>(std::floor(std::log10(range))) - 3;
        const double step = FindTickStep(b, D, double(r.xMax) - r.xMin);
        if (std::isfinite(step) && step > 0)
        {
            l.xStep = step;
            const double first = std::ceil(x0 / step) * step;
            const double last = std::floor(x1 / step) * step;
            const float leftBound = p.x + pw * 0.5f;
            const float rightBound = p.x + p.width - pw * 0.5f;
            if (l.xTickLabelsShown)
            {
                // Each end label is centred under its tick, but kept inside the graph: without a
                // legend beside the plot the margin on the right is narrower than half a label, and
                // a label cut at the window's edge reads as another frequency ("11" for 110).
                const auto inside = [W, u](float left, float width) {
                    return std::max(0.0f, std::min(left, std::floor(W - width - 4 * u)));
                };
                const int decimals = StepDecimals(step);
                const std::string a = EndLabel(r.x0, decimals), z = EndLabel(r.x1, decimals);
                const float aw = measure(a).x, zw = measure(z).x;
                text(a, {inside(std::floor(p.x - aw * 0.5f), aw), std::floor(bottom + 10 * u)});
                out.quads.AddQuad({p.x, bottom}, {u, 4 * u}, kTick);
                text(z, {inside(std::floor(p.x + p.width - zw * 0.5f), zw), std::floor(bottom + 10 * u)});
                out.quads.AddQuad({p.x + p.width - u, bottom}, {u, 4 * u}, kTick);
            }
            // Counted rather than summed, so rounding cannot stall the walk.
            const double count = std::floor((last - first) / step + 0.5);
            const double l0 = std::log10(x0), l1 = std::log10(x1);
            float lastLabelLeft = 0;
            for (double k = 0; k <= count; ++k)
            {
                const double v = first + k * step;
                if (!r.logScale)
                {
                    const float X = std::floor(static_cast<float>((v - x0) / range * p.width + p.x));
                    out.quads.AddQuad({X, p.y}, {u, p.height}, kGrid);
                    if (!l.xTickLabelsShown)
                        continue;
                    out.quads.AddQuad({X, std::floor(bottom)}, {u, 4 * u}, kTick);
                    const std::string s = FormatSignificant(static_cast<float>(v), 4);
                    const float w = measure(s).x;
                    const float left = std::floor(X - w * 0.5f);
                    if (left > leftBound && left + w < rightBound)
                        text(s, {left, std::floor(std::floor(bottom) + 8 * u)});
                }
                else
                {
                    // A logarithm has no place for 0 Hz or below.
                    if (v <= 0)
                        continue;
                    const float X = std::floor(static_cast<float>((std::log10(v) - l0) / (l1 - l0) * p.width + p.x));
                    out.quads.AddQuad({X, p.y}, {u, p.height}, kGrid);
                    if (!l.xTickLabelsShown)
                        continue;
                    const std::string s = FormatSignificant(static_cast<float>(v), 4);
                    const float w = measure(s).x;
                    const float left = std::floor(X - w * 0.5f);
                    if (left - lastLabelLeft >= 50 * u && left > leftBound && left + w * 0.5f < rightBound)
                    {
                        text(s, {left, std::floor(std::floor(bottom) + 8 * u)});
                        lastLabelLeft = left;
                    }
                }
            }
        }
    }
    if (griddable && r.yMax - r.yMin > 0 && p.height > 0)
    {
        const double range = double(r.yMax) - r.yMin;
        const double D = std::max(p.height * 0.03, ph * 1.5) * range / p.height;
        const int b = static_cast<int>(std::trunc(std::log10(range))) - 3;
        double step = FindTickStep(b, D, range);
        if (std::isfinite(step) && step > 0)
        {
            const double y0 = std::floor(r.yMin / step) * step;
            const double y1 = std::ceil(r.yMax / step) * step;
            l.y0 = static_cast<float>(y0);
            l.y1 = static_cast<float>(y1);
            const double end = y1 + step * 0.5;
            if ((end - y0) / step > 1000000)
                step = y1 - y0;
            l.yStep = step;
            if (y1 > y0)
            {
                const float X = std::floor(p.x);
                for (double k = 0;; ++k)
                {
                    const double v = y0 + k * step;
                    if (v > end)
                        break;
                    const float Y = std::floor(static_cast<float>((y1 - v) / (y1 - y0) * p.height + p.y));
                    out.quads.AddQuad({X, Y}, {p.width, u}, kGrid);
                    if (!l.yTickLabelsShown)
                        continue;
                    out.quads.AddQuad({X - 4 * u, Y}, {4 * u, u}, kTick);
                    const std::string s = FormatSignificant(static_cast<float>(v), 4);
                    const auto size = measure(s);
                    text(s, {std::floor(X - size.x - 8 * u), Y - size.y * 0.5f - 2 * u});
                }
            }
        }
    }

    // 9. Legend entries.
    float k = u;
    for (const auto& e : r.legend)
    {
        text(e.name, {l.legend.x + 20 * u, l.legend.y + 5 * u + k}, e.colour);
        k += r.fontPixelSize;
    }

    // 10. Frames.
    out.quads.AddOutline(l.legend, u, kTick);
    out.quads.AddOutline(l.plot, u, kTick);
    return out;
}

} // namespace qel
