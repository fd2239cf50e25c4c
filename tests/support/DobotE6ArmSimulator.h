#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "RVL/Device/Scanner/Dobot/DobotE6Settings.h"
#include "support/DobotDashboardSimulator.h"
#include "support/DobotFeedbackSimulator.h"

namespace qel::test {

// Both ports of one E6 controller with a motion model: an accepted motion
// is streamed as running (mode 7) under its command identifier for a number
// of packets, then as enabled (mode 5) at its target, or in the mode a
// failure was asked for. An emergency stop puts the arm in error (mode 9);
// a motion it finds running (only a hung one runs long enough) ends where
// it began. Stop() ends such a motion there too, the arm enabled (mode 5),
// unless the arm is told to brake slowly.
class DobotE6ArmSimulator
{
public:
    DobotE6ArmSimulator();

    // Settings reaching this simulator, with short waits.
    DobotE6Settings Settings() const;

    // Packets a motion is streamed as running.
    void SetRunPackets(unsigned packets);
    // The next motion ends in this mode (9 error, 11 collision) instead of 5.
    void FailNextMove(std::int32_t mode);
    // The next motion is streamed as running for good.
    void HangNextMove();
    // The motion that hangs ends at its target, enabled.
    void EndHungMove();
    // While set, Stop() leaves the motion that hangs running, as an arm
    // still braking, until EndHungMove().
    void BrakeSlowly(bool slowly);
    // What the arm streams while idle.
    void Rest(std::int32_t mode, const std::array<double, 6>& pose);
    std::array<double, 6> Pose() const;
    // The motions an emergency stop cut short, as sent.
    std::vector<std::string> CutMotions() const;
    // Called with every command after the arm has reacted to it and before
    // it is answered, on the dashboard's thread (e.g. to hold a reply back).
    void SetCommandHook(std::function<void(const std::string& command)> hook);

    DobotDashboardSimulator dashboard;
    DobotFeedbackSimulator feedback;

private:
    void OnMotion(const std::string& command, std::uint64_t id);
    void OnCommand(const std::string& command);
    // With the lock held.
    void React(const std::string& command);

    mutable std::mutex m_mutex;
    unsigned m_runPackets = 3;
    std::int32_t m_failMode = 0;
    bool m_hang = false;
    bool m_brakeSlowly = false;
    DobotFeedbackFrame m_frame;
    // The motion that hangs, and the pose it began from.
    std::string m_hungMotion;
    std::array<double, 6> m_hungFrom{};
    std::vector<std::string> m_cut;
    std::function<void(const std::string&)> m_hook;
};

} // namespace qel::test
