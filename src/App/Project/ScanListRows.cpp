/*
 * Works out what a list of scans or comparisons shows for a node. ScanListIds gives the wanted
 * ids, PlanScanListChanges compares them with the rows already there, and MakeScanRowText produces
 * the texts and colour of one row by its id. ReadableRowColour adapts a colour to the list's
 * background, going through HSL so that hue and saturation stay while the lightness rises. The
 * results are plain values; no list control is touched here.
 */
#include "App/Project/ScanListRows.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <shared_mutex>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "App/Node/ComparisonData.h"
#include "App/Node/ComparisonNode.h"
#include "App/Node/TaskNode.h"
#include "RVL/App/Data/IScanData.h"

namespace qel {

namespace {

// Seconds since 1970 as local time, "{:%F %T}".
std::string LocalTimeText(std::time_t seconds)
{
    std::tm local{};
    localtime_r(&seconds, &local);
    return fmt::format("{:%F %T}", local);
}

constexpr RowColour kComparisonColour{0, 64, 128};

// What a text needs against its background to be read by most readers.
constexpr double kReadableContrast = 4.5;

// The sRGB relative luminance, from 0 for black to 1 for white: the channels are made linear
// first, then weighted by how bright the eye sees them.
double RelativeLuminance(const RowColour& colour)
{
    const auto linear = [](std::uint8_t channel) {
        const double value = channel / 255.0;
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour[0]) + 0.7152 * linear(colour[1]) + 0.0722 * linear(colour[2]);
}

// From 1 (alike) to 21 (black on white).
double ContrastRatio(const RowColour& first, const RowColour& second)
{
    // The 0.05 keeps the division defined for black: white on black gives 1.05 / 0.05 = 21.
    const double a = RelativeLuminance(first) + 0.05;
    const double b = RelativeLuminance(second) + 0.05;
    return std::max(a, b) / std::min(a, b);
}

struct Hsl
{
    double hue = 0.0; // in sixths of the circle, 0 to 6
    double saturation = 0.0;
    double lightness = 0.0;
};

Hsl ToHsl(const RowColour& colour)
{
    const double r = colour[0] / 255.0;
    const double g = colour[1] / 255.0;
    const double b = colour[2] / 255.0;
    const double high = std::max({r, g, b});
    const double low = std::min({r, g, b});
    Hsl hsl;
    hsl.lightness = (high + low) / 2.0;
    const double chroma = high - low;
    // Greys, black and white stop here with hue and saturation 0, which also keeps the formulas
    // below from dividing by zero.
    if (chroma <= 0.0)
        return hsl;
    hsl.saturation = chroma / (1.0 - std::abs(2.0 * hsl.lightness - 1.0));
    // With red highest the hue can be negative, and the added 6 wraps it: (255, 0, 128) gives
    // about -0.5, so 5.5.
    if (high == r)
        hsl.hue = std::fmod((g - b) / chroma + 6.0, 6.0);
    else if (high == g)
        hsl.hue = (b - r) / chroma + 2.0;
    else
        hsl.hue = (r - g) / chroma + 4.0;
    return hsl;
}

RowColour FromHsl(const Hsl& hsl)
{
    const double chroma = (1.0 - std::abs(2.0 * hsl.lightness - 1.0)) * hsl.saturation;
    const double second = chroma * (1.0 - std::abs(std::fmod(hsl.hue, 2.0) - 1.0));
    double rgb[3] = {0.0, 0.0, 0.0};
    switch (static_cast<int>(hsl.hue) % 6)
    {
    case 0: rgb[0] = chroma; rgb[1] = second; break;
    case 1: rgb[0] = second; rgb[1] = chroma; break;
    case 2: rgb[1] = chroma; rgb[2] = second; break;
    case 3: rgb[1] = second; rgb[2] = chroma; break;
    case 4: rgb[0] = second; rgb[2] = chroma; break;
    default: rgb[0] = chroma; rgb[2] = second; break;
    }
    // Lifts the three channels equally so that the midpoint of the highest and lowest is the
    // wanted lightness.
    const double base = hsl.lightness - chroma / 2.0;
    RowColour colour{};
    for (std::size_t i = 0; i < colour.size(); ++i)
        colour[i] = static_cast<std::uint8_t>(std::clamp(std::lround((rgb[i] + base) * 255.0), 0L, 255L));
    return colour;
}

} // namespace

std::optional<std::vector<std::uint64_t>> ScanListIds(const Node* node)
{
    if (const auto* task = dynamic_cast<const TaskNode*>(node))
    {
        std::vector<std::uint64_t> ids;
        // Held while the ids are copied, to keep out writers that take the same lock.
        std::shared_lock lock(task->GetEntriesLock());
        ids.reserve(task->GetEntries().size());
        for (const auto& [id, entry] : task->GetEntries())
            ids.push_back(id);
        return ids;
    }
    if (const auto* comparison = dynamic_cast<const ComparisonNode*>(node))
    {
        auto ids = comparison->GetComparisonIds();
        std::ranges::sort(ids);
        return ids;
    }
    // A null node ends here too, since the casts give null. This differs from an empty vector,
    // which stands for a list that has no rows.
    return std::nullopt;
}

ScanListChanges PlanScanListChanges(const std::vector<std::uint64_t>& rowIds, std::vector<std::uint64_t> wanted)
{
    std::ranges::sort(wanted);
    ScanListChanges changes;
    std::vector<bool> shown(wanted.size(), false);
    // Runs from the last row up, so removeRows is in descending order and removing in that order
    // leaves the remaining indices valid. Rows {5, 3, 5} with wanted {5, 7} keep row 2, give
    // removeRows {1, 0} and appendIds {7}.
    for (std::size_t row = rowIds.size(); row-- > 0;)
    {
        const auto found = std::ranges::lower_bound(wanted, rowIds[row]);
        const auto index = static_cast<std::size_t>(found - wanted.begin());
        // A second row of an id already shown goes too: each id has one row.
        if (found == wanted.end() || *found != rowIds[row] || shown[index])
            changes.removeRows.push_back(row);
        else
            shown[index] = true;
    }
    // The search above marks only the first of equal ids as shown, so later copies are skipped by
    // comparing with the one before.
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (!shown[i] && (i == 0 || wanted[i] != wanted[i - 1]))
            changes.appendIds.push_back(wanted[i]);
    return changes;
}

RowColour ScanStatusColour(std::int32_t status)
{
    switch (status)
    {
    case 0: return {128, 128, 128};
    case 1: return {255, 128, 0};
    case 2: return {0, 0, 0};
    case 3: return {0, 0, 200};
    case 4: return {200, 0, 0};
    case 5: return {0, 128, 0};
    // Unknown values get black, like 2; ReadableRowColour replaces black by the text colour on a
    // dark list.
    default: return {0, 0, 0};
    }
}

RowColour ReadableRowColour(const RowColour& colour, const RowColour& background, const RowColour& text)
{
    constexpr RowColour black{0, 0, 0};
    constexpr RowColour white{255, 255, 255};
    // A dark list is one white reads better on than black; white then reads
    // at more than 4.5:1, so lightening always ends readable.
    if (ContrastRatio(white, background) <= ContrastRatio(black, background))
        return colour;
    const RowColour start = colour == black ? text : colour;
    if (ContrastRatio(start, background) >= kReadableContrast)
        return start;
    // The least lightening that reads: against a dark background the
    // contrast grows with the lightness.
    const Hsl hsl = ToHsl(start);
    constexpr int kSteps = 1024;
    const auto lightened = [&](int step) {
        Hsl lighter = hsl;
        lighter.lightness += (1.0 - hsl.lightness) * step / kSteps;
        return FromHsl(lighter);
    };
    int dim = 0;
    int readable = kSteps;
    // Halves the range while dim stays an unreadable step and readable a readable one: step 0
    // failed above and step 1024 is white. From 1024 steps that takes ten rounds.
    while (readable - dim > 1)
    {
        const int middle = (dim + readable) / 2;
        if (ContrastRatio(lightened(middle), background) >= kReadableContrast)
            readable = middle;
        else
            dim = middle;
    }
    return lightened(readable);
}

ScanRowText MakeScanRowText(const Node& node, std::uint64_t id)
{
    ScanRowText row;
    if (const auto* task = dynamic_cast<const TaskNode*>(&node))
    {
        const auto data = task->GetScanData(id);
        if (!data)
            return row;
        row.hasTexts = true;
        row.description = data->GetDescription();
        row.time = LocalTimeText(std::chrono::system_clock::to_time_t(data->GetTime()));
        row.colour = ScanStatusColour(static_cast<std::int32_t>(data->GetStatus()));
        return row;
    }
    if (const auto* comparisons = dynamic_cast<const ComparisonNode*>(&node))
    {
        row.colour = kComparisonColour;
        const auto found = comparisons->comparisons.find(id);
        // The colour is already set, so a comparison that isn't found still has it but gets no
        // texts.
        if (found == comparisons->comparisons.end() || !found->second)
            return row;
        const auto& comparison = found->second;
        row.hasTexts = true;
        // The division gives whole seconds, so 15,000,000 becomes 1. For comparisons this time
        // goes into the description, and the time field holds the scan ids, such as "3,7".
        row.description = LocalTimeText(static_cast<std::time_t>(comparison->GetTime() / 10000000));
        const auto ids = comparison->GetScanIds();
        row.time = fmt::format("{}", fmt::join(ids, ","));
    }
    return row;
}

std::string ScanRowLabel(std::uint64_t id)
{
    return fmt::format("#{}", id);
}

} // namespace qel
