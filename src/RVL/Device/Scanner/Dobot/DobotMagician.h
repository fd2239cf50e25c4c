#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "RVL/Device/IEmergencyStop.h"
#include "RVL/Device/Scanner.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianState.h"

namespace qel {

class SerialConnection;

// Jog directions of the arm control panel.
enum class DobotMagicianDirection : std::int32_t
{
    ZUp = 0,
    YMinus = 1,
    ZDown = 2,
    YPlus = 3,
    XPlus = 4,
    XMinus = 5,
};

// A home or a motion refused because an emergency stop is being carried
// out, or was pressed after the command was given: not a failure of the
// line, so the panel shows it as it stands.
class DobotMagicianStopActive : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// How long the driver waits for the arm. The defaults suit the real arm;
// tests shorten them.
struct DobotMagicianTimings
{
    std::chrono::milliseconds reply{2000};
    std::chrono::milliseconds drain{10};
    std::chrono::milliseconds moveDeadline{6000};
    std::chrono::milliseconds railMoveDeadline{16000};
    // After a forced stop the arm needs a moment before its queue takes
    // commands again.
    std::chrono::milliseconds forceStopPause{2000};
    std::chrono::milliseconds poll{100};
};

// A Magician arm carrying the near-field probe over a grid of 7.5 mm cells,
// optionally on its linear rail, over a USB serial port. Moves go into the
// arm's command queue and are followed by the queue index; a thread of the
// driver polls the pose and restarts the queue after an emergency stop.
//
// The emergency stop does not wait for an exchange: its force stop is
// written at once, while the exchange under way may still wait for its
// reply, and whichever exchange reads the force stop's reply (the arm names
// the command it answers) passes over it. A move, jog or home given before
// the stop is never written after it.
class DobotMagician : public Scanner, public IEmergencyStop
{
public:
    static constexpr std::uint16_t UsbVendorId = 0x1A86;
    static constexpr std::uint16_t UsbProductId = 0x55D4;
    static constexpr std::int32_t BaudRate = 115200;

    explicit DobotMagician(std::string portPath, DobotMagicianTimings timings = {});
    ~DobotMagician() override;

    // One driver per serial port of the arm's USB id; nothing is opened.
    static std::vector<std::shared_ptr<DobotMagician>> DiscoverDevices();
    const std::string& GetPortPath() const noexcept { return m_portPath; }

    // For a scan begun before it (BeginScan) on which a stop was pressed
    // since, refuses with "Emergency stop was activated.": before the port
    // opens, and between the steps of the arm's preparation.
    bool Connect() override;
    // Also ends the scan begun before Connect.
    void Disconnect() override;
    bool IsConnected() override;
    // Whether the port is still among the arm's ports; sends nothing.
    bool CheckConnection() override;
    void QueryInfo() override;

    // The scan queues no move, from Connect on, once an emergency stop was
    // pressed after `stopMark`; it fails with the stop instead.
    void BeginScan(std::uint64_t stopMark) override;
    // A scan not begun before it connected begins here, and a stop before
    // it is over for it; one begun before fails here once a stop was pressed.
    void InitScan() override;
    // Clears the queue, then lifts and parks the probe unless a stop ended
    // the scan. A stop that came after the scan's last step, or that keeps
    // the parking from being queued, fails the scan here.
    void FinishScan() override;
    ScanStatus NextScanPosition() override;
    std::array<float, 3> GetCurrentPosition() override { return m_state.lastTarget; }
    int GetPhase() override { return 0; }
    ScannerState* GetState() override { return &m_state; }
    const ScannerState* GetState() const override { return &m_state; }
    void RestoreState(const ScannerState* state) override;

    // Any thread. Writes the force stop at once, also while another thread
    // waits for the reply to its command; the polling thread then judges a
    // home the stop may have cut and restarts the queue, unless the arm is
    // let go first. With the port closed there is nothing to stop: the force
    // stop is not kept for a later connection. Counted all the same: every
    // scan begun before it ends, and queues no move after it, and a motion
    // given before it (its StopMark) is refused.
    void EmergencyStop() override;
    std::uint64_t StopMark() const override { return m_stopPresses.load(); }

    // The arm control panel.
    // The arm counts as homed once the home and the wait behind it are on
    // their way; a stop that cuts the home short takes that back, as does
    // any stop after a home whose reply carried no index. Refused while a
    // stop is carried out. A home that throws, refused or failed, leaves
    // the arm not homed, even when an earlier home had ended.
    void Home();
    // The home, jog and moves with the StopMark taken when the user gave
    // them: refused (DobotMagicianStopActive) once a stop was pressed since,
    // however late they come to be sent.
    void Home(std::uint64_t stopMark);
    bool IsHomed() const noexcept { return m_homed.load(); }
    void ClearAlarms();
    std::array<std::uint8_t, 8> GetAlarms();
    static std::string FormatAlarms(const std::array<std::uint8_t, 8>& alarms);
    bool Jog(DobotMagicianDirection direction);
    bool Jog(DobotMagicianDirection direction, std::uint64_t stopMark);
    // Never refused: it ends a jog.
    void StopJog();
    std::uint64_t MoveTo(float x, float y, float z);
    std::uint64_t MoveToWithRail(float x, float y, float z, float rail);
    std::uint64_t MoveToWithRail(float x, float y, float z, float rail, std::uint64_t stopMark);
    // The last polled pose and rail position (mm), without traffic.
    std::array<float, 3> GetPose() const;
    float GetRailPosition() const { return m_cachedRail.load(); }
    // The polled pose in scan coordinates (m); asks the arm for its rail.
    std::array<float, 3> GetScanPosition();
    bool IsRailEnabled();
    void SetRailEnabled(bool enable);

    // Scan position (m) of a sub-position of a cell at a height (mm).
    static std::array<float, 3> CellToScanPosition(int cellX, int cellY, int subX, int subY, int height,
                                                   int resolution);
    // Scan position (m) to the arm on the rail: X, Y, Z and rail L (mm).
    static std::array<float, 4> ScanPositionToPose(float x, float y, float z);

    // One request and its reply: copies up to `capacity` parameter bytes of
    // the reply and returns how many.
    std::size_t Transact(std::string_view frame, void* reply, std::size_t capacity);
    void DrainInput();

    // The requests of the protocol, one exchange each.
    std::string ReadDeviceSerial();
    std::string ReadDeviceName();
    std::array<float, 3> ReadPose();
    float ReadRailPosition();
    void StartQueue();
    void StopQueue();
    // Clears the queue and queues a wait, which becomes the pending move.
    void ClearQueue();
    std::uint64_t QueueWait();
    std::uint64_t GetCurrentQueueIndex();
    void ApplyMotionSettings();

private:
    // A frame of a motion, not to be written once a stop was pressed after
    // `mark`; refused as the scan's stop or as a motion's.
    struct StopCheck
    {
        std::uint64_t mark;
        bool scan;
    };

    // Under the write lock, the one the force stop is written under: a
    // stop is either written after the frame, or seen by the check before
    // the frame would go out.
    void WriteFrame(std::string_view frame, const StopCheck* check);
    // Writes the force stop now; nothing when the port is closed. Its reply
    // is left to the exchange that comes upon it.
    void WriteForceStop();
    // Transact, with the frame refused without a word to the arm when the
    // check finds a stop.
    std::size_t Exchange(std::string_view frame, void* reply, std::size_t capacity, const StopCheck* check);
    [[noreturn]] void Refuse(const StopCheck& check);
    void EnsureReady() const;
    std::uint64_t QueueMove(std::string_view frame, const StopCheck* check = nullptr);
    // The scan's moves: refused once the scan is stopped.
    std::uint64_t ScanMoveTo(float x, float y, float z);
    std::uint64_t ScanMoveToWithRail(float x, float y, float z, float rail);
    std::uint64_t QueueScanMove(std::string_view frame);
    // Whether an emergency stop was pressed after the scan's mark.
    bool ScanStopped() const noexcept { return m_stopPresses.load() != m_scanMark; }
    void ThrowIfScanStopped();
    [[noreturn]] void ThrowScanStopped();
    // After a forced stop: a home that had not ended by then was cut short.
    // Waits for a home being sent. Failures are swallowed: nothing more can
    // be done for the arm.
    void JudgeHomeAfterStop();
    void ForgetCutHome();
    void PeriodicTasks();
    // Ends the polling thread and waits for it: nothing it sends can then
    // come after what the caller sends next.
    void StopPolling();
    // Stops the polling thread did not get to are settled here, while the
    // port is still open: their force stops went out when they were made,
    // a home they cut is judged. With the polling thread ended; returns with
    // the lock held and no stop left.
    void SettleStops(std::unique_lock<std::mutex>& lock);
    // Closes the port after every stop made while it was open.
    void ClosePort();
    ScanStatus WaitForPendingMove();
    // Advances the walk to the next cell with a height; false when the scan
    // is over (the result then says how).
    bool AdvanceToNextCell(ScanStatus& result);
    void ThrowOnAlarms();

    std::string m_portPath;
    DobotMagicianTimings m_timings;
    std::unique_ptr<SerialConnection> m_connection;
    // Held for a whole exchange: the write of a request and the read of its
    // reply.
    std::mutex m_transaction;
    // Held for every write, the force stop's among them, and never for
    // longer: the port lets one thread write while another waits in a read.
    std::mutex m_write;

    DobotMagicianState m_state;
    // Both also change on the periodic thread when it restarts the queue
    // after an emergency stop.
    std::atomic<std::int64_t> m_pending{-1};
    std::atomic<std::uint64_t> m_lastQueueIndex{0};
    std::atomic<bool> m_homed{false};
    // Whether the last home is not yet known to have ended before a forced
    // stop, and its queue index when its reply carried one.
    bool m_homeInDoubt = false;
    std::optional<std::uint64_t> m_homeIndex;
    std::mutex m_homeMutex; // the two above, a home's sending and a forced stop
    std::chrono::steady_clock::time_point m_moveDeadline{};
    // Emergency stops made and not yet followed by the restart of the
    // queue. A count rather than a flag, so that a stop made while an earlier
    // one is being carried out is followed by a restart of its own instead
    // of being cleared with it.
    std::atomic<std::uint32_t> m_stopsRequested{0};
    // Every emergency stop pressed, counted before it is requested, so that
    // a scan's move that finds the force stop sent also finds it counted.
    std::atomic<std::uint64_t> m_stopPresses{0};
    // The presses when the scan was begun: a stop pressed later ends it, so
    // that a task that was busy measuring while the arm was stopped and its
    // queue restarted cannot go on moving it. Task thread.
    std::uint64_t m_scanMark = 0;
    // Set by BeginScan until Disconnect.
    std::atomic<bool> m_scanBegun{false};
    // The scan has failed with its stop once: FinishScan does not say it again.
    bool m_stopReported = false;

    std::atomic<float> m_cachedX{0};
    std::atomic<float> m_cachedY{0};
    std::atomic<float> m_cachedZ{0};
    std::atomic<float> m_cachedRail{0};

    std::mutex m_runMutex;
    std::condition_variable m_runChanged;
    bool m_running = false;
    // Whether a stop has a port to go out on; changes with the port, under
    // m_runMutex, so that a stop is either taken on and carried out before
    // the port closes, or made with the port closed and dropped.
    bool m_stoppable = false;
    std::thread m_periodic;
};

} // namespace qel
