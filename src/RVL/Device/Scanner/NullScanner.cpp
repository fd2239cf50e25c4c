/*
 * Walks scan patterns without hardware. NextScanPosition picks a walk by the concrete class of the
 * held state; the walk moves the cursor kept in that state to the next wanted cell, then sets the
 * position and the cell data. RestoreState has to supply the state first, as a step without one
 * reports Finished. Only the position is guarded by a mutex, so the state, phase and cell id
 * belong to the scanning thread.
 */
#include "RVL/Device/Scanner/NullScanner.h"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "RVL/Device/Scanner/Dobot/DobotMagicianE6State.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianState.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1State.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2State.h"
#include "RVL/Device/Scanner/LiveTracking/LiveTrackingState.h"
#include "RVL/Device/Scanner/NullScannerState.h"
#include "RVL/Device/SimulatedDevices.h"

namespace qel {

namespace {

constexpr float kCellPitch = ScannerParameters::DefaultCellSize;
// The Travix grid of the Linkora adapters.
constexpr std::int32_t kLastLinkoraColumn = LinkoraV1Parameters::Columns - 1;
constexpr std::int32_t kLastLinkoraRow = LinkoraV1Parameters::Rows - 1;
constexpr std::int32_t kLinkoraColumns = LinkoraV1Parameters::Columns;
// The simulated Dobot Magician walk covers columns -45..45 and rows -15..29.
constexpr std::int32_t kMagicianFirstColumn = -45;
constexpr std::int32_t kMagicianLastColumn = 45;
constexpr std::int32_t kMagicianFirstRow = -15;
constexpr std::int32_t kMagicianLastRow = 29;
// Base cells of the Dobot E6 grid before its centre cell.
constexpr std::int32_t kE6CentreCell = DobotMagicianE6Parameters::BaseCentre;

} // namespace

NullScanner::NullScanner(std::int32_t index) : m_index(index) {}

NullScanner::~NullScanner()
{
    // Connect handed this raw pointer to the coupling, so it has to be told before the object goes
    // away.
    SimulatedCoupling::OnScannerDestroyed(this);
}

bool NullScanner::Connect()
{
    SimulatedCoupling::OnScannerConnected(this);
    // One switch covers the simulated devices; the scanner keeps no connection flag of its own,
    // which is why Disconnect has nothing to do.
    return GetSimulatedDevicesConnected();
}

bool NullScanner::IsConnected()
{
    return GetSimulatedDevicesConnected();
}

void NullScanner::QueryInfo()
{
    model = "NullScanner";
    manufacturer = "R.U.V. Iduvozavirod";
    serial = fmt::format("nullsc{}", m_index);
}

ScanStatus NullScanner::NextScanPosition()
{
    // Only the two Linkora walks set a phase again, through SetTravixCell; other steps, and a
    // finished one, leave 0.
    m_phase = 0;
    if (auto* walk = dynamic_cast<NullScannerState*>(m_state.get()))
    {
        float x = 0.0f;
        float y = 0.0f;
        if (!walk->Advance(x, y))
            return ScanStatus::Finished;
        SetPosition(x, y, 0.0f);
        return ScanStatus::Moved;
    }
    if (auto* linkoraV2 = dynamic_cast<LinkoraV2State*>(m_state.get()))
        return WalkLinkoraV2(*linkoraV2);
    if (auto* linkoraV1 = dynamic_cast<LinkoraV1State*>(m_state.get()))
        return WalkLinkoraV1(*linkoraV1);
    if (auto* magician = dynamic_cast<DobotMagicianState*>(m_state.get()))
        return WalkDobotMagician(*magician);
    if (auto* e6 = dynamic_cast<DobotMagicianE6State*>(m_state.get()))
        return WalkDobotE6(*e6);
    // A hand-held probe held still in the middle: live scans never finish.
    if (dynamic_cast<LiveTrackingState*>(m_state.get())) {
        m_cellId.reset();
        SetPosition(0.5f, 0.5f, 0.0f);
        return ScanStatus::Moved;
    }
    // No state, or the state of a positioner whose walk is not simulated.
    return ScanStatus::Finished;
}

ScanStatus NullScanner::WalkLinkoraV1(LinkoraV1State& state)
{
    do
    {
        // The cursor is stepped before it is tested, so between calls it rests on the cell
        // delivered last.
        if (++state.column > kLastLinkoraColumn)
        {
            state.column = 0;
            ++state.row;
        }
        if (state.row > kLastLinkoraRow)
        {
            // Parks the row just past the grid: later calls report Finished again and the row
            // cannot keep growing.
            state.row = kLastLinkoraRow + 1;
            return ScanStatus::Finished;
        }
    } while (!state.parameters.IsCellSelected(state.column, state.row));

    SetPosition((static_cast<float>(state.column) + 0.5f) * kCellPitch,
                (static_cast<float>(state.row) + 0.5f) * kCellPitch, 0.0f);
    SetTravixCell(state.column, state.row);
    ++state.done;
    return ScanStatus::Moved;
}

ScanStatus NullScanner::WalkLinkoraV2(LinkoraV2State& state)
{
    // Each pass crosses the whole grid at one sub-position per cell, so side = 2 makes 4 passes.
    const std::int32_t side = state.parameters.GetSubdivisions();
    const std::int32_t passes = side * side;
    do
    {
        // After the last pass subIndex stays at the pass count, so further calls end here. The
        // growing subIndex also ends the loop when no cell is selected.
        if (state.subIndex >= passes)
            return ScanStatus::Finished;
        if (++state.column > kLastLinkoraColumn)
        {
            state.column = 0;
            ++state.row;
        }
        if (state.row > kLastLinkoraRow)
        {
            state.row = 0;
            if (++state.subIndex >= passes)
                return ScanStatus::Finished;
        }
    } while (!state.parameters.IsCellSelected(state.column, state.row));

    const float a = static_cast<float>(side);
    // With side = 2, subIndex 1 gives dx = 0.75 and dy = 0.25: sub-positions run along the columns
    // first, then the rows.
    const float dx = (static_cast<float>(state.subIndex % side) + 0.5f) / a;
    const float dy = (static_cast<float>(state.subIndex / side) + 0.5f) / a;
    SetPosition((static_cast<float>(state.column) + dx) * kCellPitch, (static_cast<float>(state.row) + dy) * kCellPitch,
                0.0f);
    SetTravixCell(state.column, state.row);
    ++state.done;
    return ScanStatus::Moved;
}

ScanStatus NullScanner::WalkDobotMagician(DobotMagicianState& state)
{
    // Cells without a height are passed over within the same call, so one step can cross many
    // cells.
    do
    {
        if (++state.column > kMagicianLastColumn)
        {
            state.column = kMagicianFirstColumn;
            ++state.row;
        }
        if (state.row > kMagicianLastRow)
        {
            state.row = kMagicianFirstRow;
            return ScanStatus::Finished;
        }
    } while (state.parameters.GetHeight(state.column, state.row) == DobotMagicianParameters::NoHeight);

    // Indices are signed here: columns -1 and 0 have their centres at -0.5 and 0.5 pitches, so the
    // origin is a cell corner.
    SetPosition((static_cast<float>(state.column) + 0.5f) * kCellPitch,
                (static_cast<float>(state.row) + 0.5f) * kCellPitch, 0.0f);
    // Drops the Travix cell that an earlier Linkora walk may have left behind.
    m_cellId.reset();
    ++state.done;
    return ScanStatus::Moved;
}

ScanStatus NullScanner::WalkDobotE6(DobotMagicianE6State& state)
{
    const DobotMagicianE6Parameters& parameters = state.parameters;
    const std::int32_t n = parameters.GetGridSize();
    const std::int32_t f = parameters.GetSubdivisions();
    // Replaces a division by f, which holds only when f is a power of two: f = 4 gives shift 2,
    // and fine column 9 falls in base cell 2.
    const int shift = std::countr_zero(static_cast<unsigned>(f));
    // Heights are kept per base cell; a grid of another size has none
    // outside itself.
    auto hasHeight = [&](std::int32_t column, std::int32_t row) {
        const std::int32_t x = column >> shift;
        const std::int32_t y = row >> shift;
        return parameters.heights.Contains(x, y) &&
               parameters.heights.At(x, y) != DobotMagicianE6Parameters::NoHeight;
    };

    // The step counter is 0 before the first step (the state's index is
    // still -1): the first pass starts at k = 1, only a second pass at 0.
    std::int32_t k = std::max(state.currentIndex, 0) + 1;
    for (;;)
    {
        const std::int32_t row = k / n;
        if (row >= n)
        {
            if (state.secondPass || !parameters.IsOrthogonal())
            {
                // Lets a repeated call finish again: with n = 4 the walk ends at k = 16 and stores
                // 15, so the next call starts at 16.
                state.currentIndex = k - 1;
                return ScanStatus::Finished;
            }
            // Set before k restarts, so reaching the end once more finishes the walk instead of
            // starting a third pass.
            state.secondPass = true;
            k = 0;
            continue;
        }
        std::int32_t column = k % n;
        // Even rows run backwards, so the path snakes: with n = 4, k = 3 and k = 4 are both in
        // column 0 of neighbouring rows.
        if (row % 2 == 0)
            column = n - 1 - column;
        if (hasHeight(column, row))
        {
            state.currentIndex = k;
            const float scale = kCellPitch / static_cast<float>(f);
            // The centre is scaled to fine cells before it is subtracted. With f = 2, the second
            // fine column of the centre cell lands at 1.5 * pitch / 2 = 0.75 pitches.
            SetPosition((static_cast<float>(column - kE6CentreCell * f) + 0.5f) * scale,
                        (static_cast<float>(row - kE6CentreCell * f) + 0.5f) * scale, 0.0f);
            m_cellId.reset();
            ++state.done;
            return ScanStatus::Moved;
        }
        ++k;
    }
}

void NullScanner::SetTravixCell(std::int32_t column, std::int32_t row)
{
    // Even rows get phase 1 and odd rows phase 2; cell numbers count along a row first, then on to
    // the next.
    m_phase = row % 2 + 1;
    m_cellId = CellId{"Travix", row * kLinkoraColumns + column};
}

void NullScanner::RestoreState(const ScannerState* state)
{
    // The walk moves its own clone, so the caller's state does not advance with the scan.
    m_state = state ? CloneAs(*state) : nullptr;
}

bool NullScanner::GetProgress(float& progress)
{
    return m_state && m_state->GetProgress(progress);
}

std::array<float, 3> NullScanner::PositionSnapshot() const
{
    // Copies all three coordinates under one lock, so a reader never sees a mix of two steps.
    std::lock_guard lock(m_positionMutex);
    return m_position;
}

void NullScanner::SetPosition(float x, float y, float z)
{
    std::lock_guard lock(m_positionMutex);
    m_position = {x, y, z};
}

} // namespace qel
