#include "RVL/Device/Scanner/Dobot/DobotE6MoveWatch.h"

#include <thread>

#include "RVL/Base/Log.h"
#include "RVL/Device/ScanCancelledException.h"
#include "RVL/Device/Scanner.h"
#include "RVL/Device/Scanner/Dobot/DobotE6Arm.h"
#include "RVL/Device/Scanner/Dobot/DobotE6PlaneMath.h"

namespace qel {
namespace {

constexpr std::int32_t ModeEnabled = 5;

bool IsErrorMode(std::int32_t mode)
{
    return mode == 9 || mode == 11;
}

} // namespace

E6MotionsInFlight::Motion E6MotionsInFlight::Begin()
{
    ++m_count;
    // The motion owns no object, only the count it takes back.
    return Motion(nullptr, [self = shared_from_this()](void*) { --self->m_count; });
}

void MonitorE6Move(const E6MoveRecord& record, const E6MoveWatchTimings& timings)
{
    struct ClearFlag
    {
        std::atomic<bool>* flag;
        ~ClearFlag()
        {
            if (flag)
                flag->store(false);
        }
    } clear{record.moving.get()};

    if (!record.arm || !record.scanner)
        return;
    try {
        const auto start = std::chrono::steady_clock::now();
        while (record.scanner->IsConnected()) {
            const std::int32_t mode = record.arm->GetRobotMode();
            const E6ArmFeedback feedback = record.arm->GetFeedback();
            if (IsErrorMode(mode)) {
                record.arm->HandleCommandError(record.arm->SendCommand("GetErrorID()"));
                return;
            }
            const std::uint64_t c = feedback.commandId;
            if (record.commandId < c || (c == record.commandId && mode == ModeEnabled)) {
                const auto& p = feedback.toolPose;
                const auto& j = feedback.joints;
                const auto [column, row] =
                    MapCellOf({p[0], p[1], p[2]}, record.planeOrigin, record.planeOrientation, record.cellSize);
                LogInfo("[Dobot E6] Move completed | Cartesian: X={:.2f}, Y={:.2f}, Z={:.2f} mm [Map: [{}; {}]] | "
                        "Joints: [{:.2f}, {:.2f}, {:.2f}, {:.2f}, {:.2f}, {:.2f}]",
                        p[0], p[1], p[2], column, row, j[0], j[1], j[2], j[3], j[4], j[5]);
                return;
            }
            if (std::chrono::steady_clock::now() - start > timings.monitorLimit)
                return;
            std::this_thread::sleep_for(timings.monitorPoll);
        }
    } catch (const ScanCancelledException&) {
        LogInfo("[Dobot E6] Move cancelled by user.");
    } catch (const std::exception& e) {
        LogError("[Dobot E6] Move monitoring exception: {}", e.what());
    } catch (...) {
        LogError("[Dobot E6] Unknown error in move monitor thread.");
    }
}

void WatchE6MoveEnd(const std::shared_ptr<Scanner>& scanner, const std::shared_ptr<DobotE6Arm>& arm,
                    const E6MoveWatchTimings& timings)
{
    if (!scanner || !arm)
        return;
    try {
        // Whoever holds the arm until this wait ends must get it back even
        // from an arm that never reports the end.
        const auto limit = arm->MoveTimeout();
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::this_thread::sleep_for(timings.firstPause);
        while (scanner->IsConnected()) {
            const std::int32_t mode = arm->GetRobotMode();
            if (mode == ModeEnabled || IsErrorMode(mode))
                return;
            if (std::chrono::steady_clock::now() >= deadline) {
                LogWarning("Dobot E6 did not report the end of its move within {:.1f} s (mode {}).",
                           std::chrono::duration<double>(limit).count(), mode);
                return;
            }
            std::this_thread::sleep_for(timings.modePoll);
        }
    } catch (const std::exception& e) {
        LogInfo("Failed to get robot mode from Dobot E6: {}", e.what());
    } catch (...) {
    }
}

} // namespace qel
