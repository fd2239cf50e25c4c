#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "RVL/Base/Serialization/Serialization.h"

namespace qel {

class ByteSink;

// What a scan does with a cell measured again in a later pass.
enum class RepeatingBehavior : std::int32_t
{
    Overwrite = 0,
    PeakHold = 1,
};

// Indices of the first smallest and the first largest value (scanning from
// the front, a value replaces the choice only when strictly smaller,
// respectively greater); both 0 for fewer than two values. One pass the
// compiler vectorises, for spectra of many thousand points per cell.
struct ExtremeIndices
{
    std::size_t lowest = 0;
    std::size_t peak = 0;
};
ExtremeIndices FindExtremes(std::span<const float> values) noexcept;

// One spectrum measured at one probe position. Point i lies at
// startFrequency + i * frequencyStep.
struct FullScanMeasurement
{
    std::array<float, 3> position{}; // metres
    std::int64_t time = 0;           // monotonic nanoseconds
    std::int32_t probeIndex = -1;    // -1: the positioner names no probe
    double startFrequency = 0.0;     // Hz
    double frequencyStep = 0.0;      // Hz
    std::uint64_t pointCount = 0;
    std::vector<float> amplitudes; // dBm, one per point
    std::uint64_t lowestIndex = 0;
    std::uint64_t peakIndex = 0;
    std::uint8_t orthogonalPhase = 0; // measured in the second probe orientation
    std::uint8_t powerCombined = 0;   // amplitudes are the power sum of both orientations

    // Indices of the first smallest and the first largest amplitude; both 0
    // for fewer than two amplitudes.
    void UpdatePeak();
    // Peak hold: each amplitude becomes the larger of itself and the same
    // point of `incoming` (as long as the amplitudes), then `UpdatePeak`;
    // both in one pass.
    void HoldMaxima(std::span<const float> incoming);

    // The record form inside a combined scan's body, the amplitudes moved
    // as one block: such a body is nearly all amplitudes.
    void Serialize(ByteSink& sink) const;
    void Serialize(std::string& out) const;
    // Bytes of the record form besides its amplitudes.
    static constexpr std::size_t RecordFixedSize = 8 + 8 + 4 + 12 + 8 + 4 + 4 + 1;
    // Reads the record form; a point count that differs from the number of
    // amplitudes stored is malformed.
    void Deserialize(ByteView& view, const SerializeInfo& info);
};

} // namespace qel
