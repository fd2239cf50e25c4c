#pragma once

#include <cstdint>
#include <vector>

#include "RVL/App/Data/FullScanMeasurement.h"

namespace qel {

// Merges the two passes of an interleaved scan by power sum: each record of
// the second (orthogonal) pass is paired with the first-pass record of the
// same cell, and its amplitudes become 10·log10(10^(P/10) + 10^(R/10)).
// Problems with a pair never fail the scan: they are logged and the
// second-pass record is stored as measured.
class OrthogonalPowerMerge
{
public:
    // Cell pitch of the scanner grids, as the scale that turns metres into
    // cells.
    static constexpr float CellsPerMetre = 133.33333f;

    explicit OrthogonalPowerMerge(bool enabled = false) noexcept : m_enabled(enabled) {}

    // Called with every new record before it is stored.
    void Process(FullScanMeasurement& record);
    // A positioner that makes the second pass itself may visit its cells in
    // another order than the first pass: its records pair by position.
    void SetMotorized(bool motorized) noexcept { m_motorized = motorized; }
    bool IsMotorized() const noexcept { return m_motorized; }
    // A new pass of a continuous scan starts: forget the first pass.
    void Reset() noexcept;

    std::size_t CachedCount() const noexcept { return m_phase1.size(); }
    std::uint64_t Phase2Index() const noexcept { return m_phase2Index; }

private:
    void MergeWithPartner(FullScanMeasurement& record) const;
    static void Combine(const FullScanMeasurement& partner, FullScanMeasurement& record, std::uint64_t index);
    // The cached record at the same position, or null (logged) when none or
    // several are.
    const FullScanMeasurement* FindMotorizedPartner(const FullScanMeasurement& record) const;

    bool m_enabled;
    bool m_motorized = false;
    std::vector<FullScanMeasurement> m_phase1;
    std::uint64_t m_phase2Index = 0;
    bool m_lastPhase = false;
};

} // namespace qel
