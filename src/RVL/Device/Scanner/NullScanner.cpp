#include "RVL/Device/Scanner/NullScanner.h"

#include <fmt/format.h>

#include "RVL/Device/Scanner/NullScannerState.h"
#include "RVL/Device/SimulatedDevices.h"

namespace qel {

NullScanner::NullScanner(std::int32_t index) : m_index(index) {}

NullScanner::~NullScanner()
{
    SimulatedCoupling::OnScannerDestroyed(this);
}

bool NullScanner::Connect()
{
    SimulatedCoupling::OnScannerConnected(this);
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
    // No state, or the state of a positioner whose walk is not simulated.
    return ScanStatus::Finished;
}

void NullScanner::RestoreState(const ScannerState* state)
{
    m_state = state ? CloneAs(*state) : nullptr;
}

bool NullScanner::GetProgress(float& progress)
{
    return m_state && m_state->GetProgress(progress);
}

std::array<float, 3> NullScanner::PositionSnapshot() const
{
    std::lock_guard lock(m_positionMutex);
    return m_position;
}

void NullScanner::SetPosition(float x, float y, float z)
{
    std::lock_guard lock(m_positionMutex);
    m_position = {x, y, z};
}

} // namespace qel
