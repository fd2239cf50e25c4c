#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qel {

struct ProbeCompensation;

// What the user chose for one CSV export, and what the file says about the
// node the scan belongs to.
struct CsvExportOptions
{
    // 0 dBm, 1 dBuV; anything else is refused when an amplitude is written.
    static constexpr std::int32_t UnitDbm = 0;
    static constexpr std::int32_t UnitDbuv = 1;
    // Edge of the cells that row and column numbers count, in metres, when
    // the view options have no spatial part to take it from.
    static constexpr float DefaultCellSize = 0.0075f;

    // Name and kind of the owning node; none when the scan is exported
    // without one.
    std::optional<std::string> nodeName;
    std::string nodeType;

    bool metadata = false;
    std::int32_t unitIndex = UnitDbm;
    // The state of the compensation box; the metadata says "ON" only where
    // a table is applied.
    bool compensationChecked = false;
    // Orthogonal power sums both probe orientations: no probe's correction
    // fits the sum, so none is applied whatever the box says.
    bool compensationUnavailable = false;
    // The table the scan names; null when it names none or one not loaded,
    // and then an export that is to compensate is refused.
    const ProbeCompensation* compensation = nullptr;
    float cellSize = DefaultCellSize;
};

} // namespace qel
