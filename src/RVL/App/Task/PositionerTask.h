#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RVL/App/Task/ScanDeviceHold.h"
#include "RVL/App/Task/ScanTaskTiming.h"
#include "RVL/App/Task/Task.h"
#include "RVL/Device/ScanCancelledException.h"
#include "RVL/Device/ScannerParameters.h"
#include "RVL/Device/ScannerState.h"

namespace qel {

class Scanner;

// What the scan tasks share: a positioner stepped over the scan area next to
// one instrument, its saved state across pauses, the device locks and the
// measurement retry.
class PositionerTask : public Task
{
public:
    // Attempts at one position: the first measurement and its retries.
    static constexpr std::int32_t MeasurementAttempts = 20;

    // Gives the instrument and then the positioner back (disconnected) and
    // releases every lock.
    bool ReleaseResources() override;
    // One positioner step: the end of a pass ends the task or, when running
    // continuously, starts a new pass; a new position is measured.
    bool Step() override;
    void SaveState() override;
    void RestoreState() override;
    // The positioner and the instrument, once both were found.
    std::vector<std::shared_ptr<LegacyDevice>> GetDevices() override;

    void SetTiming(ScanTaskTiming timing) { m_timing = std::move(timing); }
    bool IsRetrying() const noexcept { return m_retryMode; }

protected:
    // Made when the user starts the scan (on the GUI thread): a positioner
    // with an emergency stop gives the scan its mark of the stops then.
    PositionerTask(std::string_view scannerKey, std::int32_t scannerKind, const ScannerParameters* parameters);
    ~PositionerTask() override;

    // Assert that a positioner was chosen and is registered.
    static void RequirePositioner(std::string_view scannerKey, std::int32_t scannerKind);
    // Complete when the data hold results, None when they do not.
    static void SetFinalStatus(IScanData& data);

    // The instrument found by LockResources, null before.
    virtual std::shared_ptr<LegacyDevice> GetInstrument() const = 0;
    // The scan data held between LockResources and ReleaseResources.
    virtual IScanData* GetHeldScanData() const = 0;
    virtual void DropHeldScanData() = 0;
    // Measures at the position the positioner just reached.
    virtual void MeasurePosition() = 0;
    // One more attempt at the position of a failed measurement.
    virtual void RetryMeasurement() = 0;
    // A continuous scan starts another pass.
    virtual void OnNewPass() {}

    // Clears the status, holds the application's device lock, shows
    // "Waiting for devices" and finds the positioner; Error when it is gone.
    void FindPositioner();
    // Locks the positioner and then the instrument.
    bool LockDevices(LegacyDevice& instrument);
    // Before the positioner connects, with its lock held: it learns the
    // scan's mark of the emergency stops, and a stop pressed since the user
    // started the scan ends the scan from the connection on.
    void BeginPositionerScan();
    // Ends the positioner's scan when this task holds it connected. What
    // that threw (an emergency stop during its homing) is returned, for the
    // caller to throw once the instrument and the data are finished too.
    [[nodiscard]] std::exception_ptr FinishPositioner();
    bool OwnsInstrument() const noexcept { return m_hold.OwnsInstrument(); }
    // A fresh state from the parameters unless a paused scan has one saved.
    void StartFromFreshStateUnlessSaved();
    void CopyProgress();

    // Retry mode after a failed first measurement at a position.
    void EnterRetry(std::string_view failure);
    // Counts one retry; throws `exhausted` as a runtime error when none is
    // left.
    void CountRetry(const char* exhausted);
    void LogRetryFailure(std::string_view failure);
    void LeaveRetry() noexcept { m_retryMode = false; }
    void Wait(std::chrono::milliseconds duration) const { m_timing.Wait(duration); }
    const ScanTaskTiming& Timing() const noexcept { return m_timing; }

    const std::string& ScannerKey() const noexcept { return m_scannerKey; }
    const ScannerParameters* GetScannerParameters() const noexcept { return m_scannerParameters.get(); }

    std::shared_ptr<Scanner> m_positioner;

private:
    ScanDeviceHold m_hold;
    std::string m_scannerKey;
    std::int32_t m_scannerKind;
    std::unique_ptr<ScannerParameters> m_scannerParameters;
    std::unique_ptr<ScannerState> m_savedState;
    // The stops of the positioner when the task was made, and that positioner.
    std::optional<std::uint64_t> m_stopMark;
    std::weak_ptr<Scanner> m_markedPositioner;
    bool m_retryMode = false;
    std::int32_t m_retriesLeft = 0;
    ScanTaskTiming m_timing;
};

// The text of the exception being handled.
std::string CurrentExceptionText();

// Runs one measurement. True when it succeeded; otherwise `failure` holds
// what went wrong. A cancellation by the user is never a failure: it passes
// through to the scheduler.
template <class Measure>
bool TryMeasurement(Measure&& measure, std::string& failure)
{
    try
    {
        measure();
        return true;
    }
    catch (const ScanCancelledException&)
    {
        throw;
    }
    catch (...)
    {
        failure = CurrentExceptionText();
        return false;
    }
}

} // namespace qel
