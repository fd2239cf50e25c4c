#include "RVL/App/Task/PositionerTask.h"

#include <stdexcept>

#include <fmt/format.h>

#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/IEmergencyStop.h"
#include "RVL/Device/Scanner.h"

namespace qel {

std::string CurrentExceptionText()
{
    try
    {
        throw;
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    catch (...)
    {
        return "unknown exception";
    }
}

PositionerTask::PositionerTask(std::string_view scannerKey, std::int32_t scannerKind,
                               const ScannerParameters* parameters)
    : m_scannerKey(scannerKey), m_scannerKind(scannerKind), m_scannerParameters(CloneAs(parameters))
{
    // The scan is begun now, not when it reaches the head of the queue: a
    // stop pressed while it waits there or connects ends it as well.
    std::shared_ptr<Scanner> positioner = DeviceRegistry::GetScanner(m_scannerKey, m_scannerKind);
    if (const auto* stoppable = dynamic_cast<const IEmergencyStop*>(positioner.get()))
    {
        m_stopMark = stoppable->StopMark();
        m_markedPositioner = positioner;
    }
}

PositionerTask::~PositionerTask() = default;

void PositionerTask::RequirePositioner(std::string_view scannerKey, std::int32_t scannerKind)
{
    Assert(!scannerKey.empty(), "A scanner was not selected for this scan");
    Assert(DeviceRegistry::GetScanner(scannerKey, scannerKind) != nullptr, "The scanning device is not connected");
}

void PositionerTask::SetFinalStatus(IScanData& data)
{
    data.SetStatus(data.IsEmpty() ? ScanDataStatus::None : ScanDataStatus::Complete);
}

bool PositionerTask::ReleaseResources()
{
    // Only a device whose lock this task owns is touched: after a lock that
    // was not obtained, the device belongs to whoever holds it.
    if (std::shared_ptr<LegacyDevice> instrument = GetInstrument(); instrument && m_hold.OwnsInstrument())
        instrument->Disconnect();
    if (m_positioner && m_hold.OwnsPositioner())
        m_positioner->Disconnect();
    DropHeldScanData();
    m_hold.Release();
    return true;
}

bool PositionerTask::Step()
{
    if (m_retryMode)
    {
        RetryMeasurement();
        return true;
    }
    switch (m_positioner->NextScanPosition())
    {
    case ScanStatus::Finished:
        ClearDisplayStatus();
        if (!IsContinuous())
        {
            GetHeldScanData()->SetStatus(ScanDataStatus::Complete);
            return false;
        }
        if (ScannerState* state = m_positioner->GetState())
            state->Reset();
        GetHeldScanData()->BeginPass();
        OnNewPass();
        CopyProgress();
        return true;
    case ScanStatus::Moved:
        MeasurePosition();
        return true;
    case ScanStatus::Skipped:
        CopyProgress();
        ClearDisplayStatus();
        return true;
    default:
        return true;
    }
}

std::vector<std::shared_ptr<LegacyDevice>> PositionerTask::GetDevices()
{
    std::shared_ptr<LegacyDevice> instrument = GetInstrument();
    if (!m_positioner || !instrument)
        return {};
    return {m_positioner, std::move(instrument)};
}

std::exception_ptr PositionerTask::FinishPositioner()
{
    // As in ReleaseResources: a device whose lock is not owned is left alone.
    if (!m_positioner || !m_hold.OwnsPositioner() || !m_positioner->IsConnected())
        return nullptr;
    try
    {
        m_positioner->FinishScan();
    }
    catch (...)
    {
        return std::current_exception();
    }
    return nullptr;
}

void PositionerTask::BeginPositionerScan()
{
    // A positioner that was registered anew since the task was made has
    // stops of its own, which the mark does not count.
    if (m_stopMark && m_markedPositioner.lock() == m_positioner)
        m_positioner->BeginScan(*m_stopMark);
}

void PositionerTask::FindPositioner()
{
    ClearDisplayStatus();
    m_hold.HoldApplication();
    SetDisplayStatus("Waiting for devices", 0);
    m_positioner = DeviceRegistry::GetScanner(m_scannerKey, m_scannerKind);
    if (!m_positioner)
        throw Error("Connection to the scanner has been lost.");
}

bool PositionerTask::LockDevices(LegacyDevice& instrument)
{
    return m_hold.LockDevices(*m_positioner, instrument, m_timing.deviceLockTimeout);
}

void PositionerTask::StartFromFreshStateUnlessSaved()
{
    if (m_savedState || !m_scannerParameters)
        return;
    std::unique_ptr<ScannerState> fresh = m_scannerParameters->CreateState();
    m_positioner->RestoreState(fresh.get());
}

void PositionerTask::CopyProgress()
{
    float progress = 0.0f;
    if (m_positioner->GetProgress(progress))
        SetProgress(progress);
}

void PositionerTask::EnterRetry(std::string_view failure)
{
    m_retryMode = true;
    m_retriesLeft = MeasurementAttempts;
    LogError("Measure failed ({} remaining): {}", MeasurementAttempts - 1, failure);
    SetDisplayStatus("Retrying measurement", 2);
}

void PositionerTask::CountRetry(const char* exhausted)
{
    const std::int32_t retries = m_retriesLeft;
    m_retriesLeft = retries - 1;
    if (retries <= 1)
        throw std::runtime_error(exhausted);
}

void PositionerTask::LogRetryFailure(std::string_view failure)
{
    LogError("Retry failed ({} remaining): {}", m_retriesLeft - 1, failure);
    SetDisplayStatus(fmt::format("Retrying connection ({})", m_retriesLeft - 1), 3);
}

void PositionerTask::SaveState()
{
    const ScannerState* state = m_positioner ? m_positioner->GetState() : nullptr;
    m_savedState = state ? CloneAs(*state) : nullptr;
}

void PositionerTask::RestoreState()
{
    // Nothing saved (paused before it ever ran): the positioner keeps the
    // fresh state that LockResources gave it.
    if (!m_savedState || !m_positioner)
        return;
    m_positioner->RestoreState(m_savedState.get());
    m_savedState.reset();
}

} // namespace qel
