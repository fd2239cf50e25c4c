#include "GUI/Views/Processors/ScanComparison.h"

#include <qel/UUID.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace qel {
namespace {

constexpr float FloatInf = std::numeric_limits<float>::infinity();
constexpr double DoubleInf = std::numeric_limits<double>::infinity();

// The finite extremes of the values; +inf and -inf when there are none.
std::pair<float, float> FiniteRange(const std::vector<float>& values)
{
    float low = FloatInf, high = -FloatInf;
    for (float v : values)
    {
        if (!std::isfinite(v))
            continue;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    return {low, high};
}

} // namespace

std::int32_t TakeColourSlot(std::uint32_t& mask)
{
    if (mask == ~std::uint32_t{0})
        return -1;
    const auto slot = static_cast<std::int32_t>(std::countr_one(mask));
    mask |= std::uint32_t{1} << slot;
    return slot;
}

void FreeColourSlot(std::uint32_t& mask, std::int32_t slot)
{
    if (slot >= 0 && slot < ComparisonColourSlots)
        mask &= ~(std::uint32_t{1} << slot);
}

std::array<float, 3> ScanColour(std::int32_t slot, std::uint64_t scanId)
{
    if (slot == 0)
        return {1.0f, 1.0f, 0.0f};
    if (slot == 1)
        return {0.0f, 1.0f, 1.0f};
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<std::uint8_t>(scanId >> (8 * i));
    const UUID digest = UUID::md5(bytes, sizeof bytes);
    const std::uint8_t* d = digest.data();
    return {d[0] / 255.0f, d[4] / 255.0f, d[8] / 255.0f};
}

const char* ResultUnitText(std::uint8_t unit)
{
    if (unit == 0)
        return "dBm";
    if (unit == 1)
        return "dBuV";
    return "UNKNOWN_UNIT";
}

SpectralComparison::SpectralComparison()
    : lowestStart(DoubleInf), highestStop(-DoubleInf), lowestLevel(FloatInf), highestLevel(-FloatInf),
      lowestDifference(FloatInf), highestDifference(-FloatInf)
{
}

std::pair<float, float> SpectralComparison::FrequencyAxis() const
{
    if (!std::isfinite(lowestStart) || !std::isfinite(highestStop))
        return {10.0f, 110.0f};
    return {static_cast<float>(lowestStart * 1e-6), static_cast<float>(highestStop * 1e-6)};
}

std::pair<float, float> SpectralComparison::LevelAxis() const
{
    // A scan whose composite holds nothing yet reports infinite extremes;
    // an axis must never be given those.
    if (!std::isfinite(lowestLevel) || !std::isfinite(highestLevel))
        return {-50.0f, 50.0f};
    return {lowestLevel, highestLevel};
}

std::pair<float, float> SpectralComparison::DifferenceAxis() const
{
    if (!std::isfinite(lowestDifference) || !std::isfinite(highestDifference))
        return {-50.0f, 50.0f};
    return {lowestDifference, highestDifference};
}

std::optional<std::string> SpectralComparison::Message() const
{
    if (differenceCount != 0 || reasons.empty())
        return std::nullopt;
    std::string text = "Cannot compare scans:";
    for (const auto& reason : reasons)
        text += "\n- " + reason;
    return text;
}

bool SameFrequencyGrid(const SpectralProcessorData& a, const SpectralProcessorData& b)
{
    return a.startFrequency == b.startFrequency && a.frequencyStep == b.frequencyStep && a.pointCount == b.pointCount;
}

SpectralComparison CompareSpectra(
    const std::vector<std::pair<std::uint64_t, std::shared_ptr<const SpectralProcessorData>>>& scans)
{
    SpectralComparison out;
    auto addReason = [&](const char* reason) {
        if (std::find(out.reasons.begin(), out.reasons.end(), reason) == out.reasons.end())
            out.reasons.emplace_back(reason);
    };
    for (std::size_t x = 0; x < scans.size(); ++x)
    {
        const auto& data = scans[x].second;
        if (!data)
            continue;
        out.lowestLevel = std::min(out.lowestLevel, data->minimum);
        out.highestLevel = std::max(out.highestLevel, data->maximum);
        out.lowestStart = std::min(out.lowestStart, data->startFrequency);
        if (data->pointCount > 0)
            out.highestStop = std::max(out.highestStop,
                                       data->startFrequency +
                                           data->frequencyStep * static_cast<double>(data->pointCount - 1));
        else
            out.highestStop = std::max(out.highestStop, data->startFrequency);

        SpectralScanComparison scan{scans[x].first, data, std::nullopt};
        for (std::size_t y = x; y-- > 0;)
        {
            const auto& earlier = scans[y].second;
            if (!earlier)
                continue;
            if (!SameFrequencyGrid(*data, *earlier))
            {
                addReason(MismatchedGridReason);
                continue;
            }
            SpectralDelta delta;
            delta.earlierId = scans[y].first;
            const std::size_t n = std::min(data->composite.size(), earlier->composite.size());
            delta.difference.resize(n);
            for (std::size_t i = 0; i < n; ++i)
                delta.difference[i] = std::fabs(data->composite[i] - earlier->composite[i]);
            std::tie(delta.minimum, delta.maximum) = FiniteRange(delta.difference);
            out.lowestDifference = std::min(out.lowestDifference, delta.minimum);
            out.highestDifference = std::max(out.highestDifference, delta.maximum);
            scan.delta = std::move(delta);
            ++out.differenceCount;
            break;
        }
        out.scans.push_back(std::move(scan));
    }
    return out;
}

bool CanCompareMaps(const ISpatialDataViewOptions& a, const ISpatialDataViewOptions& b)
{
    return a.cellSize == b.cellSize && a.scannerGridLayout == b.scannerGridLayout;
}

std::optional<ViewBox> CommonBounds(const std::optional<ViewBox>& a, const std::optional<ViewBox>& b)
{
    if (a && b)
    {
        ViewBox box;
        for (int i = 0; i < 3; ++i)
        {
            box.minimum[i] = std::min(a->minimum[i], b->minimum[i]);
            box.maximum[i] = std::max(a->maximum[i], b->maximum[i]);
        }
        return box;
    }
    return a ? a : b;
}

void CopyMapSettings(const ISpatialDataViewOptions& from, ISpatialDataViewOptions& to)
{
    to.cameraName = from.cameraName;
    to.overlayShown = from.overlayShown;
    if (from.overlayShown)
    {
        to.overlay = from.overlay;
        to.overlayPlacement = from.overlayPlacement;
    }
    to.cellSize = from.cellSize;
    to.scannerGridLayout = from.scannerGridLayout;
}

std::optional<SpatialDelta> CompareMaps(const SpatialProcessorData& a, const SpatialProcessorData& b)
{
    if (a.origin != b.origin || a.size != b.size || a.cellSize != b.cellSize)
        return std::nullopt;
    if (a.size[0] < 0 || a.size[1] < 0)
        return std::nullopt;
    const std::size_t cells = static_cast<std::size_t>(a.size[0]) * static_cast<std::size_t>(a.size[1]);
    if (a.frequency.size() != cells || a.amplitude.size() != cells || b.frequency.size() != cells ||
        b.amplitude.size() != cells)
        return std::nullopt;

    SpatialDelta out;
    out.origin = a.origin;
    out.size = a.size;
    out.cellSize = a.cellSize;
    out.frequency.resize(cells);
    out.difference.resize(cells);
    for (std::size_t i = 0; i < cells; ++i)
    {
        // NaN never equals itself, so a cell unmeasured in both stays NaN.
        out.frequency[i] = a.frequency[i] == b.frequency[i] ? a.frequency[i] : std::numeric_limits<float>::quiet_NaN();
        out.difference[i] = std::fabs(b.amplitude[i] - a.amplitude[i]);
    }
    const auto [low, high] = FiniteRange(out.difference);
    if (std::isfinite(low))
    {
        out.minimum = low;
        out.maximum = high;
    }
    return out;
}

} // namespace qel
