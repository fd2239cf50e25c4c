#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "RVL/Device/Scanner/Dobot/DobotE6Geometry.h"

namespace qel {

class DobotE6Arm;
class Scanner;

// The pauses of the threads that follow an E6 motion.
struct E6MoveWatchTimings
{
    std::chrono::milliseconds firstPause{200};
    std::chrono::milliseconds modePoll{50};
    std::chrono::milliseconds monitorPoll{10};
    std::chrono::milliseconds monitorLimit{5000};
};

// What the monitor of one Cartesian jog needs. It shares nothing with the
// panel that started it but the move-in-progress flag, which it owns a share
// of, so a panel closed meanwhile is never touched.
struct E6MoveRecord
{
    std::shared_ptr<Scanner> scanner;
    std::shared_ptr<DobotE6Arm> arm;
    std::shared_ptr<std::atomic<bool>> moving;
    std::uint64_t commandId = 0;
    E6Pose planeOrigin{};
    E6Quaternion planeOrientation{1.0, 0.0, 0.0, 0.0};
    double cellSize = 7.5;
};

// Follows a jog until its command is done (a later command id, or the same
// id with the arm enabled), the arm reports an error (its alarms are
// handled), the connection goes or the time limit passes; always clears the
// move-in-progress flag at the end.
void MonitorE6Move(const E6MoveRecord& record, const E6MoveWatchTimings& timings);

// Waits until the arm is idle, in error or disconnected after a preset
// move, keeping the driver alive meanwhile; changes nothing.
void WatchE6MoveEnd(const std::shared_ptr<Scanner>& scanner, const std::shared_ptr<DobotE6Arm>& arm,
                    const E6MoveWatchTimings& timings);

} // namespace qel
