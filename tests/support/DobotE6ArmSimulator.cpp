/*
 * Plays an arm behind a dashboard and a feedback simulator, so that commands sent to the one show
 * up as motion in the frames of the other. For each command the dashboard calls OnCommand, which
 * applies stops and clears, and then OnMotion if it accepted a motion. m_frame is the state the
 * arm ends up in, and a move is shown by playing a series of frames that leads there. m_mutex
 * guards this state between the dashboard's thread and the test.
 */
#include "support/DobotE6ArmSimulator.h"

#include <deque>

namespace qel::test {

using namespace std::chrono_literals;

DobotE6ArmSimulator::DobotE6ArmSimulator() : feedback(2ms)
{
    m_frame.mode = 5;
    m_frame.joints = {0, 0, -90, 0, 0, 0};
    m_frame.pose = {330, 0, 150, 180, 0, 0};
    feedback.Set(m_frame);
    // Registered after m_frame is filled, because the dashboard's thread is already running and
    // these callbacks use it.
    dashboard.SetMotionHandler([this](const std::string& command, std::uint64_t id) { OnMotion(command, id); });
    dashboard.SetCommandHook([this](const std::string& command) { OnCommand(command); });
}

void DobotE6ArmSimulator::OnCommand(const std::string& command)
{
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(m_mutex);
        React(command);
        // Copied and called after unlocking, so the hook may use Rest or Pose, and it sees the
        // state after the reaction.
        hook = m_hook;
    }
    if (hook)
        hook(command);
}

void DobotE6ArmSimulator::React(const std::string& command)
{
    // Clearing the alarms brings a stopped arm back to enabled. A real
    // controller may report it disabled instead; the driver's "Clear Errors"
    // then sends EnableRobot() as part of the clear, and the arm still does
    // not move. Going straight to enabled, this arm is never sent that, so
    // tests of a clear after an emergency stop see no EnableRobot() here.
    if (command.starts_with("ClearError(") && (m_frame.mode == 9 || m_frame.mode == 11)) {
        m_frame.mode = 5;
        feedback.Set(m_frame);
    }
    // OnMotion has already moved m_frame.pose to the target, so a stop puts it back to where the
    // hung move began. While the arm brakes slowly, Stop() changes nothing here.
    if (command == "Stop()" && !m_hungMotion.empty() && !m_brakeSlowly) {
        m_hungMotion.clear();
        m_frame.pose = m_hungFrom;
        m_frame.mode = 5;
        feedback.Set(m_frame);
    }
    if (command == "EmergencyStop(1)") {
        if (!m_hungMotion.empty()) {
            m_cut.push_back(std::move(m_hungMotion));
            // A moved-from string has no guaranteed content, and an empty m_hungMotion is what
            // marks that no move hangs.
            m_hungMotion.clear();
            m_frame.pose = m_hungFrom;
        }
        m_frame.mode = 9;
        feedback.Set(m_frame);
    }
}

DobotE6Settings DobotE6ArmSimulator::Settings() const
{
    DobotE6Settings settings;
    settings.host = "127.0.0.1";
    settings.dashboardPort = dashboard.PortText();
    settings.feedbackPort = feedback.PortText();
    settings.feedbackReadTimeoutSeconds = 0.2f;
    settings.feedbackRetryPause = settings.feedbackErrorPause = 20ms;
    // No pauses, so tests do not wait out the times a real controller needs.
    settings.clearErrorPause = settings.stopPause = settings.powerOnPause = settings.enablePause = 0ms;
    settings.alarmTablePaths = {};
    return settings;
}

void DobotE6ArmSimulator::SetRunPackets(unsigned packets)
{
    std::lock_guard lock(m_mutex);
    m_runPackets = packets;
}

void DobotE6ArmSimulator::FailNextMove(std::int32_t mode)
{
    std::lock_guard lock(m_mutex);
    // Applies to one move, and 0 means no failure. If that move is also set to hang, the failure
    // stays for the next one that does not.
    m_failMode = mode;
}

void DobotE6ArmSimulator::HangNextMove()
{
    std::lock_guard lock(m_mutex);
    m_hang = true;
}

void DobotE6ArmSimulator::EndHungMove()
{
    std::lock_guard lock(m_mutex);
    // Unlike Stop(), this leaves the pose at the target, as if the move had arrived.
    m_hungMotion.clear();
    m_frame.mode = 5;
    feedback.Set(m_frame);
}

void DobotE6ArmSimulator::BrakeSlowly(bool slowly)
{
    std::lock_guard lock(m_mutex);
    m_brakeSlowly = slowly;
}

void DobotE6ArmSimulator::Rest(std::int32_t mode, const std::array<double, 6>& pose)
{
    std::lock_guard lock(m_mutex);
    m_frame.mode = mode;
    m_frame.pose = pose;
    feedback.Set(m_frame);
}

std::array<double, 6> DobotE6ArmSimulator::Pose() const
{
    std::lock_guard lock(m_mutex);
    // During a move this is already the target, while the running frames still carry the starting
    // pose.
    return m_frame.pose;
}

std::vector<std::string> DobotE6ArmSimulator::CutMotions() const
{
    std::lock_guard lock(m_mutex);
    return m_cut;
}

void DobotE6ArmSimulator::SetCommandHook(std::function<void(const std::string&)> hook)
{
    std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
}

void DobotE6ArmSimulator::OnMotion(const std::string& command, std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    DobotFeedbackFrame running = m_frame;
    running.mode = 7;
    running.commandId = id;
    // With m_runPackets at 3, a normal move plays three frames in mode 7 at the old pose, then one
    // in mode 5 at the new pose; a hung one plays four in mode 7 and no final frame.
    std::deque<DobotFeedbackFrame> frames(m_runPackets, running);
    m_hungMotion.clear();
    m_hungFrom = m_frame.pose;
    m_frame.commandId = id;
    // Other motions get an identifier and running frames but leave the pose as it was.
    if (command.starts_with("MovJ(pose={"))
        m_frame.pose = DobotDashboardSimulator::ReadPose(command, "pose={");
    if (m_hang) {
        m_hang = false;
        m_hungMotion = command;
        frames.push_back(running);
    } else {
        m_frame.mode = m_failMode ? m_failMode : 5;
        m_failMode = 0;
        frames.push_back(m_frame);
    }
    feedback.Play(std::move(frames));
}

} // namespace qel::test
