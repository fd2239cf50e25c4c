/*
 * Keeps copies of the first pass's measurements and adds their power, bin by bin, to the records
 * of the second pass. Process is the entry point and must see the records in the order they were
 * measured, because a phase change between two calls is what starts a new cache or a new pairing
 * count. MergeWithPartner picks the partner, by index or by position, and checks it, and Combine
 * rewrites the record in place. A pair that fails a check is logged and the record keeps its
 * amplitudes.
 */
#include "RVL/App/Task/OrthogonalPowerMerge.h"

#include <cmath>

#include "RVL/Base/Log.h"

namespace qel {

namespace {

// Applies to values in cells, after ToCells, not to metres.
constexpr double kPositionTolerance = 0.001;

// The product is formed in float and only then widened: 0.0075 m gives about 1.0, one cell.
double ToCells(float metres)
{
    return static_cast<double>(metres * OrthogonalPowerMerge::CellsPerMetre);
}

double Fraction(double value)
{
    return value - std::floor(value);
}

// Same column, and the same row or one row apart, on the same cell raster.
bool PositionsPair(double px, double py, double rx, double ry)
{
    const double dy = std::abs(ry - py);
    return std::abs(rx - px) <= kPositionTolerance &&
           (dy <= kPositionTolerance || std::abs(dy - 1.0) <= kPositionTolerance) &&
           std::abs(Fraction(px) - Fraction(rx)) <= kPositionTolerance &&
           std::abs(Fraction(py) - Fraction(ry)) <= kPositionTolerance;
}

// Start and step must be exactly equal, since bin i of one record is added to bin i of the other.
// Equal amplitude counts also keep Combine's loop within both vectors.
bool Compatible(const FullScanMeasurement& a, const FullScanMeasurement& b)
{
    return a.startFrequency == b.startFrequency && a.frequencyStep == b.frequencyStep && a.pointCount != 0 &&
           a.pointCount == b.pointCount && a.amplitudes.size() == b.amplitudes.size();
}

// Levels are logarithmic, so they are turned into linear power before adding: -50 and -50 give
// about -46.99, not -100.
float PowerSum(float a, float b)
{
    return 10.0f * std::log10(std::pow(10.0f, a / 10.0f) + std::pow(10.0f, b / 10.0f));
}

} // namespace

void OrthogonalPowerMerge::Reset() noexcept
{
    m_phase1.clear();
    m_phase2Index = 0;
    m_lastPhase = false;
}

void OrthogonalPowerMerge::Process(FullScanMeasurement& record)
{
    const bool secondPass = record.orthogonalPhase != 0;
    if (!m_enabled)
    {
        m_lastPhase = secondPass;
        return;
    }
    if (!secondPass)
    {
        // A first-pass record right after a second-pass one opens a new round, so the old partners
        // go.
        if (m_lastPhase)
            m_phase1.clear();
        m_phase1.push_back(record);
        m_lastPhase = false;
        return;
    }
    // The first second-pass record after a first pass pairs with cached record 0.
    if (!m_lastPhase)
        m_phase2Index = 0;
    m_lastPhase = true;
    MergeWithPartner(record);
    // Records that could not be merged count too; otherwise one bad pair would shift the later
    // pairings by one.
    ++m_phase2Index;
}

const FullScanMeasurement* OrthogonalPowerMerge::FindMotorizedPartner(const FullScanMeasurement& record) const
{
    constexpr float tolerance = 1e-4f;
    const FullScanMeasurement* found = nullptr;
    std::size_t matches = 0;
    for (const auto& candidate : m_phase1)
    {
        // All three axes must agree within 0.0001 cell, which is less than a micrometre at this
        // pitch.
        bool samePlace = true;
        for (std::size_t axis = 0; axis < 3; ++axis)
            samePlace = samePlace && std::abs(candidate.position[axis] * CellsPerMetre -
                                              record.position[axis] * CellsPerMetre) <= tolerance;
        if (samePlace && candidate.startFrequency == record.startFrequency &&
            candidate.frequencyStep == record.frequencyStep && candidate.pointCount != 0 &&
            candidate.pointCount == record.pointCount)
        {
            found = &candidate;
            ++matches;
        }
    }
    // With several candidates nothing tells which one belongs to the record, so none is used.
    if (matches > 1)
    {
        LogWarning("Process Orthogonal Power: multiple motorized phase 1 partners matched reported logical position "
                   "for phase 2 index {}; leaving phase 2 unchanged.",
                   m_phase2Index);
        return nullptr;
    }
    if (matches == 0)
        LogWarning("Process Orthogonal Power: no motorized phase 1 partner matched reported logical position for "
                   "phase 2 index {}; leaving phase 2 unchanged.",
                   m_phase2Index);
    return found;
}

void OrthogonalPowerMerge::MergeWithPartner(FullScanMeasurement& record) const
{
    const std::uint64_t index = m_phase2Index;
    if (m_motorized)
    {
        const FullScanMeasurement* partner = FindMotorizedPartner(record);
        if (partner == nullptr)
            return;
        if (!Compatible(*partner, record))
        {
            // Matched on bin count but not on the amplitudes actually held.
            LogWarning("Process Orthogonal Power: incompatible phase pair at index {}: phase1 start={} MHz, step={} "
                       "MHz, bins={}; phase2 start={} MHz, step={} MHz, bins={}. Phase 2 left unchanged.",
                       index, partner->startFrequency * 1e-6, partner->frequencyStep * 1e-6, partner->pointCount,
                       record.startFrequency * 1e-6, record.frequencyStep * 1e-6, record.pointCount);
            return;
        }
        Combine(*partner, record, index);
        return;
    }
    // With 3 cached records, indices 0 to 2 have a partner and index 3 has none.
    if (index >= m_phase1.size())
    {
        LogWarning("Process Orthogonal Power: Phase 2 measurement index {} exceeds cached phase 1 count {}; passing "
                   "phase 2 unchanged.",
                   index, m_phase1.size());
        return;
    }
    const FullScanMeasurement& partner = m_phase1[index];
    const double px = ToCells(partner.position[0]);
    const double py = ToCells(partner.position[1]);
    const double rx = ToCells(record.position[0]);
    const double ry = ToCells(record.position[1]);
    if (!PositionsPair(px, py, rx, ry))
    {
        LogError("Orthogonal Pair Position: mismatch at index {}: phase1=({:.3f}, {:.3f}), phase2=({:.3f}, {:.3f}), "
                 "delta=({:.3f}, {:.3f}) - phase 2 left unchanged.",
                 index, px, py, rx, ry, rx - px, ry - py);
        return;
    }
    if (!Compatible(partner, record))
    {
        LogWarning("Process Orthogonal Power: incompatible phase pair at index {}: phase1 start={} MHz, step={} MHz, "
                   "bins={}; phase2 start={} MHz, step={} MHz, bins={}. Phase 2 left unchanged.",
                   index, partner.startFrequency * 1e-6, partner.frequencyStep * 1e-6, partner.pointCount,
                   record.startFrequency * 1e-6, record.frequencyStep * 1e-6, record.pointCount);
        return;
    }
    Combine(partner, record, index);
}

void OrthogonalPowerMerge::Combine(const FullScanMeasurement& partner, FullScanMeasurement& record,
                                   std::uint64_t index)
{
    // Also turns away empty amplitudes, where index 0 is already out of range. The check comes
    // before the loop, so a refused record is not left half merged.
    if (partner.peakIndex >= partner.amplitudes.size() || record.peakIndex >= record.amplitudes.size())
    {
        LogWarning("Process Orthogonal Power: Invalid raw max index at phase-relative index {}; passing phase 2 "
                   "unchanged.",
                   index);
        return;
    }
    for (std::size_t i = 0; i < record.amplitudes.size(); ++i)
        record.amplitudes[i] = PowerSum(partner.amplitudes[i], record.amplitudes[i]);
    // The sum can move the maximum to another bin, so the peak has to be found again.
    record.UpdatePeak();
    record.powerCombined = 1;
}

} // namespace qel
