#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "GUI/Views/Processors/SpatialProcessor.h"
#include "GUI/Views/Processors/SpectralProcessor.h"
#include "RVL/App/Data/ISpatialDataViewOptions.h"

namespace qel {

// What a comparison of scans computes from the processors' published
// results, apart from any window so that it can be checked on its own.

// ---- trace colours --------------------------------------------------------

// Colour slots of one comparison: bit n of the mask is set while slot n is
// held. The first two scans get fixed, easily told apart colours; the rest a
// colour derived from their id, so that a scan keeps its colour between
// sessions.
inline constexpr std::int32_t ComparisonColourSlots = 32;

// The lowest free slot, now held; -1 when all are held.
std::int32_t TakeColourSlot(std::uint32_t& mask);
// Frees a slot taken above; -1 (no slot) changes nothing.
void FreeColourSlot(std::uint32_t& mask, std::int32_t slot);
// Red, green and blue from 0 to 1.
std::array<float, 3> ScanColour(std::int32_t slot, std::uint64_t scanId);

// The unit text of a result unit: 0 "dBm", 1 "dBuV", else "UNKNOWN_UNIT".
const char* ResultUnitText(std::uint8_t unit);

// ---- spectra --------------------------------------------------------------

inline constexpr const char* MismatchedGridReason = "Mismatched frequency range or number of points";

struct SpectralDelta
{
    std::uint64_t earlierId = 0;
    // |X[i] - Y[i]| over the shorter of the two composites.
    std::vector<float> difference;
    // Over the finite differences; +inf and -inf when there are none.
    float minimum = 0.0f;
    float maximum = 0.0f;
};

struct SpectralScanComparison
{
    std::uint64_t id = 0;
    std::shared_ptr<const SpectralProcessorData> data;
    // Against the nearest earlier scan on the same frequency grid.
    std::optional<SpectralDelta> delta;
};

struct SpectralComparison
{
    // The scans with published data, ascending id.
    std::vector<SpectralScanComparison> scans;
    double lowestStart;  // Hz
    double highestStop;  // Hz
    float lowestLevel;
    float highestLevel;
    float lowestDifference;
    float highestDifference;
    int differenceCount = 0;
    // Each reason once, in the order first met.
    std::vector<std::string> reasons;

    SpectralComparison();

    // MHz; 10 to 110 when no scan had data.
    std::pair<float, float> FrequencyAxis() const;
    // -50 to 50 when no scan had levels.
    std::pair<float, float> LevelAxis() const;
    // -50 to 50 when no pair was compared.
    std::pair<float, float> DifferenceAxis() const;
    // The message for the user when scans had data but none could be paired.
    std::optional<std::string> Message() const;
};

// Exact equality of start and step and the same number of points: a grid
// that differs in the last bit of the step does not line up point by point.
bool SameFrequencyGrid(const SpectralProcessorData& a, const SpectralProcessorData& b);

// `scans` in ascending id order; a scan without published data takes no part.
SpectralComparison CompareSpectra(
    const std::vector<std::pair<std::uint64_t, std::shared_ptr<const SpectralProcessorData>>>& scans);

// ---- maps -----------------------------------------------------------------

// Two scans' maps line up only with the same cell size and scanner kind.
bool CanCompareMaps(const ISpatialDataViewOptions& a, const ISpatialDataViewOptions& b);

// The smallest box holding every box that is set; none when neither is.
std::optional<ViewBox> CommonBounds(const std::optional<ViewBox>& a, const std::optional<ViewBox>& b);

// Gives the comparison's map the look of the first scan's: camera, overlay
// and its placement (when shown), cell size and scanner kind.
void CopyMapSettings(const ISpatialDataViewOptions& from, ISpatialDataViewOptions& to);

struct SpatialDelta
{
    std::array<std::int32_t, 2> origin{};
    std::array<std::int32_t, 2> size{};
    float cellSize = 0.0f;
    // MHz where both scans saw the same frequency, NaN elsewhere.
    std::vector<float> frequency;
    // |B - A| per cell.
    std::vector<float> difference;
    // Of the finite differences; -1 to 1 when there are none.
    float minimum = -1.0f;
    float maximum = 1.0f;
};

// Cell by cell, only when both grids have the same origin, size and cell
// size and hold a full grid each: grids of other geometry would pair cells
// that lie in different places. None otherwise; the processors publish
// matching grids once both have taken the common bounds.
std::optional<SpatialDelta> CompareMaps(const SpatialProcessorData& a, const SpatialProcessorData& b);

} // namespace qel
