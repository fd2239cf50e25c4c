#pragma once

#include <chrono>
#include <memory>
#include <mutex>

#include <wx/timer.h>

#include "RVL/Device/Scanner/Dobot/DobotE6MoveWatch.h"

namespace qel {

class Scanner;

// Gives an E6 arm back, disconnected and with its device lock free, once
// the motions that its holder started have ended: a panel that closes
// while the arm still moves must not let a scan task or the device loader
// take it mid-move. The wait runs on a timer of the GUI thread, so the
// window goes on meanwhile and the lock is let go by the thread that took
// it; it lasts at most `limit`, the time a move may take.
class DobotE6ArmRelease : private wxTimer
{
public:
    // GUI thread. At once when nothing moves; otherwise it says so in the log
    // and waits.
    static void Start(std::shared_ptr<Scanner> scanner, std::unique_lock<std::timed_mutex> lock,
                      std::shared_ptr<E6MotionsInFlight> motions, std::chrono::milliseconds limit);

private:
    DobotE6ArmRelease(std::shared_ptr<Scanner> scanner, std::unique_lock<std::timed_mutex> lock,
                      std::shared_ptr<E6MotionsInFlight> motions, std::chrono::milliseconds limit);

    void Notify() override;
    void Release();

    std::shared_ptr<Scanner> m_scanner;
    std::unique_lock<std::timed_mutex> m_lock;
    std::shared_ptr<E6MotionsInFlight> m_motions;
    std::chrono::milliseconds m_limit;
    std::chrono::steady_clock::time_point m_deadline;
};

} // namespace qel
