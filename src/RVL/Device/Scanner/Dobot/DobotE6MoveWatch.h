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

// The motions that one holder of the arm started and that have not ended
// yet, each held by the thread that follows it. The holder keeps the arm
// (its connection and its device lock) until none is left, so nobody else
// can take an arm that still moves, nor have it moved by a thread of the
// holder after it was given back.
class E6MotionsInFlight : public std::enable_shared_from_this<E6MotionsInFlight>
{
public:
    // Held for as long as one motion runs; letting it go ends the motion.
    using Motion = std::shared_ptr<void>;

    Motion Begin();
    bool None() const { return m_count.load() == 0; }

    // Set by a holder that is done with the arm: its motions begin no
    // further move and withdraw what they still ask the user, so each ends
    // within the time its current move may take.
    void Stop() { m_stopped = true; }
    const std::atomic<bool>& Stopped() const { return m_stopped; }

private:
    std::atomic<int> m_count{0};
    std::atomic<bool> m_stopped{false};
};

// What the monitor of one jog needs. It shares nothing with the panel that
// started it but the move-in-progress flag of a jog in tool coordinates,
// which it owns a share of, so a panel closed meanwhile is never touched.
struct E6MoveRecord
{
    std::shared_ptr<Scanner> scanner;
    std::shared_ptr<DobotE6Arm> arm;
    // None for a joint jog, which takes no notice of it.
    std::shared_ptr<std::atomic<bool>> moving;
    // Held until the monitor ends.
    E6MotionsInFlight::Motion motion;
    std::uint64_t commandId = 0;
    E6Pose planeOrigin{};
    E6Quaternion planeOrientation{1.0, 0.0, 0.0, 0.0};
    double cellSize = 7.5;
};

// Follows a jog until its command is done (a later command id, or the same
// id with the arm enabled), the arm reports an error (its alarms are
// handled), the connection goes or the time limit passes; always clears the
// move-in-progress flag, when there is one, at the end.
void MonitorE6Move(const E6MoveRecord& record, const E6MoveWatchTimings& timings);

// Waits until the arm is idle, in error or disconnected after a preset
// move, keeping the driver alive meanwhile, but no longer than the arm's
// move time-out; changes nothing.
void WatchE6MoveEnd(const std::shared_ptr<Scanner>& scanner, const std::shared_ptr<DobotE6Arm>& arm,
                    const E6MoveWatchTimings& timings);

} // namespace qel
