/*
 * Drives a Dobot arm as a scanner that carries its probe from cell to cell of a planned grid.
 * Commands go out through the dashboard connection, while robot mode, pose and current command id
 * come back through the feedback connection, and a waited move joins the two by comparing command
 * ids. Motions carry an E6MotionStop, so that an emergency stop keeps later commands from being
 * sent. A scan runs as an optional BeginScan, then InitScan, repeated NextScanPosition calls until
 * Finished, and FinishScan. The scan state holds the cell list and progress; the plane's origin
 * and orientation turn cells into arm poses.
 */
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "RVL/App/UserChoice/UserChoice.h"
#include "RVL/Base/Log.h"
#include "RVL/Device/ScanCancelledException.h"
#include "RVL/Device/Scanner/Dobot/DobotE6Commands.h"
#include "RVL/Device/Scanner/Dobot/DobotE6ScanPlan.h"
#include "RVL/System/Net.h"

namespace qel {
namespace {

namespace Command = DobotE6Command;

// Robot modes as the feedback reports them. The waits below take ModeEnabled as the sign that the
// arm has come to rest, while ModeError and ModeCollision lead to the alarm question.
constexpr std::int32_t ModeEnabled = 5;
constexpr std::int32_t ModeRunning = 7;
constexpr std::int32_t ModeError = 9;
constexpr std::int32_t ModeCollision = 11;
constexpr std::int16_t NoHeight = DobotMagicianE6Parameters::NoHeight;

// A preset is reached in two moves: first to `joints`, then to the Cartesian `pose`. `speed`
// serves as both velocity and acceleration of the second move.
struct Preset
{
    std::string_view name;
    std::array<double, 6> joints;
    E6Pose pose;
    int speed;
};

// Indexed directly by the preset number, so the order matters: 0 is also the position FinishScan
// sends the arm home to. Preset 2, the pack pose, has no entry here.
constexpr Preset Presets[2] = {
    {"0 degree probe position", {14.2653, -31.7205, -100.0, 41.7309, 90.0, -90.0}, {330, 0, 150, 180, 0, 0}, 25},
    {"90 degree probe position", {18.144, -33.8139, -83.4161, 117.23, 72.056, -90.0}, {330, 0, 350, 180, -90, 0}, 70},
};

constexpr std::string_view PackPoseName = "pack pose";

// A controller number, which some firmware prints with a decimal comma.
std::optional<double> ReadNumber(std::string text)
{
    // "12,5" becomes "12.5" and reads as 12.5. The classic locale set below keeps the point a
    // decimal sign whatever the program's global locale is.
    std::replace(text.begin(), text.end(), ',', '.');
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double value = 0.0;
    if (!(in >> value))
        return std::nullopt;
    return value;
}

// Compares positions alone; the three rotation values are left out, so a pure turn of the probe
// counts as distance 0.
double Distance(const E6Pose& a, const E6Pose& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

} // namespace

// Both connections are built from m_settings, because the `settings` parameter has been moved from
// by then. The dashboard gets the robot mode through a callback into m_feedback, so the feedback
// object must exist whenever that callback runs.
DobotMagicianE6::DobotMagicianE6(DobotE6Settings settings, DobotMagicianE6Timings timings)
    : m_settings(std::move(settings)), m_timings(std::move(timings)), m_feedback(m_settings),
      m_dashboard(m_settings, [this] { return m_feedback.GetRobotMode(); })
{
    SetMode(1);
}

DobotMagicianE6::~DobotMagicianE6()
{
    Disconnect();
}

// No search is made: one device with default settings is returned whether or not an arm answers.
// Connect is what finds out.
std::vector<std::shared_ptr<Scanner>> DobotMagicianE6::DiscoverDevices()
{
    return {std::make_shared<DobotMagicianE6>()};
}

// Does nothing when the dashboard is already open. Otherwise it throws on failure instead of
// returning false, and leaves both connections closed when the preparation fails.
bool DobotMagicianE6::Connect()
{
    if (IsConnected())
        return true;
    if (!m_dashboard.Open())
        throw std::runtime_error("Could not connect to Dobot on port " + m_settings.dashboardPort);
    m_feedback.Start();
    try {
        // With a scan already begun, its own stop guards the preparation, so an emergency stop
        // pressed between BeginScan and here keeps the arm from being powered on. Without one, a
        // default stop is used.
        if (!PrepareRobot(m_scanBegun ? m_scanStop : E6MotionStop{}))
            ThrowStopped();
    } catch (...) {
        Disconnect();
        throw;
    }
    return true;
}

void DobotMagicianE6::Disconnect()
{
    // Forgets the stop taken by BeginScan, so the next InitScan takes a fresh one unless BeginScan
    // is called again.
    m_scanBegun = false;
    // The dashboard goes first, since its callback reads the robot mode from the feedback.
    m_dashboard.Close();
    m_feedback.Stop();
}

bool DobotMagicianE6::IsConnected()
{
    return m_dashboard.IsOpen();
}

// Tests whether the host answers, not whether the dashboard is open. A ping function in the
// timings replaces the system ping, and an exception from either counts as no answer.
bool DobotMagicianE6::CheckConnection()
{
    try {
        return m_timings.ping ? m_timings.ping(m_settings.host, 500) : PingHost(m_settings.host, 500);
    } catch (const std::exception&) {
        return false;
    }
}

// Fixed values; the arm is not asked, so this works without a connection.
void DobotMagicianE6::QueryInfo()
{
    model = "Sondel-DBM-E6";
    manufacturer = "DOBOT";
    serial = "DOBOT";
}

void DobotMagicianE6::EmergencyStop()
{
    // Counted even when nothing can be sent: a motion begun before the
    // press must not move the arm once it is connected again.
    ++m_emergencyStops;
    if (!IsConnected())
        return;
    m_dashboard.EmergencyStop();
}

// Takes control, powers on and enables the arm, in that order. Returns false when the stop held a
// command back, and throws when the controller refuses one of the three steps.
bool DobotMagicianE6::PrepareRobot(const E6MotionStop& stop)
{
    const struct
    {
        std::string_view command;
        const char* refused;
    } steps[] = {
        {Command::RequestControl, "Could not switch Dobot to TCP Mode."},
        {Command::PowerOn, "Could not power on Dobot."},
        {Command::EnableRobot, "Could not enable Dobot."},
    };
    // A stopped motion does not power the arm on or enable it again either.
    for (const auto& [command, refused] : steps) {
        // An empty reply means the command was withheld because of the stop, which is different
        // from a reply that carries an error id.
        const auto reply = m_dashboard.SendCommandUnless(command, stop);
        if (!reply)
            return false;
        if (command == Command::RequestControl && reply->errorId == -10000)
            throw std::runtime_error(
                "RequestControl() command does not exist. Dobot may be running out of date firmware.");
        if (reply->errorId == -1)
            throw std::runtime_error(refused);
    }
    // MoveUserJoint puts these indices into its commands, so they are set to match the Tool0 and
    // User0 commands sent next. If the stop withholds Tool0, User0 is not tried.
    m_toolIndex = 0;
    m_userIndex = 0;
    return m_dashboard.SendCommandUnless(Command::Tool0, stop) && m_dashboard.SendCommandUnless(Command::User0, stop);
}

// Sleeps in slices no longer than movePoll so that a stop is noticed soon. With a pause of 250 ms
// and a poll of 100 ms the slices are about 100, 100 and 50 ms.
void DobotMagicianE6::PresetPause(const E6MotionStop& stop) const
{
    const auto end = std::chrono::steady_clock::now() + m_timings.presetPause;
    for (auto now = std::chrono::steady_clock::now(); now < end && !stop.IsSet();
         now = std::chrono::steady_clock::now())
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, m_timings.movePoll));
}

// Fetches the current alarm ids and puts them to the user; the result tells whether the scan or
// preset may go on. A failed query leaves `ids` empty and the question is still asked.
bool DobotMagicianE6::HandleRobotError(const std::optional<E6Pose>& pose)
{
    std::vector<std::string> ids;
    try {
        ids = m_dashboard.SendCommand(Command::GetErrorID).values;
    } catch (const std::exception&) {
        // The user is asked with what the controller told before.
    }
    return m_dashboard.HandleCommandError(ids, pose, 0);
}

// The stop is tested after the question, not before, because the answer can take any length of
// time and the stop may be pressed meanwhile.
bool DobotMagicianE6::ClearedForRetry(const DobotReturn& reply, const std::optional<E6Pose>& pose,
                                      const E6MotionStop& stop)
{
    if (!m_dashboard.HandleCommandError(reply.values, pose, reply.errorId))
        return false;
    // The user may clear the alarms after whoever moves the arm has given it
    // up, or after an emergency stop: the move is not sent again then.
    if (!stop.IsSet())
        return true;
    LogInfo("Dobot E6: the refused move is not sent again: it was stopped.");
    return false;
}

// Sends a move and returns the id the controller gave it, without waiting for the arm. A refused
// move is sent a second time if the user clears the alarms; a second refusal gives up without
// asking again.
std::optional<std::uint64_t> DobotMagicianE6::SendMotion(const std::string& command, const std::optional<E6Pose>& pose,
                                                         const E6MotionStop& stop)
{
    std::optional<DobotReturn> reply = m_dashboard.SendCommandUnless(command, stop);
    if (!reply)
        return std::nullopt;
    if (!IsAcceptedReply(*reply)) {
        if (!ClearedForRetry(*reply, pose, stop))
            return std::nullopt;
        reply = m_dashboard.SendCommandUnless(command, stop);
        if (!reply || !IsAcceptedReply(*reply))
            return std::nullopt;
    }
    // The first reply value is read only once IsAcceptedReply has passed the reply.
    return ParseCommandId(reply->values.front());
}

// Sends a move and blocks until it is finished. False covers a withheld or refused command, an
// alarm on the way and a timeout. The stop governs the sending; once the move is out, the loop
// ends by the robot's mode, the command id or the time limit.
bool DobotMagicianE6::WaitForMove(std::string_view commandText, const std::optional<E6Pose>& pose, bool logCompletion,
                                  std::string_view timeoutMessage, const E6MotionStop& stop)
{
    const auto commandId = SendMotion(std::string(commandText), pose, stop);
    if (!commandId)
        return false;
    const auto start = std::chrono::steady_clock::now();
    while (true) {
        const std::int32_t mode = m_feedback.GetRobotMode();
        const DobotRealtimeFeedback packet = m_feedback.GetFeedback();
        // An alarm ends the move as failed even when the user clears it, since the arm has not
        // reached its target; the answer is therefore not used.
        if (mode == ModeError || mode == ModeCollision) {
            HandleRobotError(pose);
            return false;
        }
        // Both conditions are needed. For command 42, id 41 with mode 5 means the arm is still
        // idle from the move before, and id 42 with mode 7 means it is under way; id 42 with mode
        // 5 means it is done.
        if (packet.CurrentCommandId() >= *commandId && mode == ModeEnabled) {
            if (logCompletion) {
                const auto p = packet.ToolPose();
                LogInfo("[Dobot E6] Move completed | Cartesian: X={:.2f}, Y={:.2f}, Z={:.2f} mm", p[0], p[1], p[2]);
            }
            return true;
        }
        if (std::chrono::steady_clock::now() - start >= m_timings.moveTimeout) {
            // The message is formatted at run time, so the compiler does not check it: a caller's
            // text must suit these four arguments in this order.
            LogError(fmt::runtime(timeoutMessage), *commandId, packet.CurrentCommandId(), mode,
                     m_feedback.IsFeedbackFresh(2000));
            return false;
        }
        std::this_thread::sleep_for(m_timings.movePoll);
    }
}

bool DobotMagicianE6::MoveUserJoint(const E6Pose& pose, int velocity, int acceleration, bool logCompletion,
                                    const E6MotionStop& stop)
{
    // MovJPose takes the acceleration before the velocity, the reverse of this method's
    // parameters. Both are plain integers, so a mix-up would compile.
    return WaitForMove(Command::MovJPose(pose, m_userIndex, m_toolIndex, acceleration, velocity, 0), pose,
                       logCompletion,
                       "[Dobot E6] MoveUserJoint timed out waiting for cmd {} (currentCmdId={}, mode={}, rtf_fresh={}).",
                       stop);
}

bool DobotMagicianE6::MoveJoint(const std::array<double, 6>& joints, const E6MotionStop& stop)
{
    // A joint target has no Cartesian pose to show, so the alarm question is asked without one.
    return WaitForMove(Command::MovJJoints(joints), std::nullopt, false,
                       "[Dobot E6] MoveJoint timed out waiting for cmd {} (currentCmdId={}, mode={}, rtf_fresh={}).",
                       stop);
}

// Prepares the arm, checks its mode and then runs the preset. Presets 0 and 1 return true once the
// arm has arrived; preset 2 returns true as soon as its move is accepted.
bool DobotMagicianE6::MoveToPresetPose(int preset, const E6MotionStop& stop)
{
    // Keeps logEnded from indexing Presets with a number outside the table.
    const bool known = preset >= 0 && preset <= 2;
    // Tells the log that the stop ended the preset, and what it ended:
    // `before` a move that was not sent, or empty while one was under way.
    const auto logEnded = [&stop, preset, known](std::string_view before) {
        if (!known)
            return;
        const std::string_view name = preset == 2 ? PackPoseName : Presets[preset].name;
        const std::string when = before.empty() ? std::string() : fmt::format(" before its {} move", before);
        if (stop.ByEmergencyStop())
            LogInfo("Dobot E6: the emergency stop ended the move to the {}{}.", name, when);
        else
            LogInfo("Dobot E6: the move to the {} was stopped{}.", name, when);
    };
    // The pause and the look at the mode follow the preparation: an
    // emergency stop meanwhile ends the preset before anything moves, as
    // does one pressed while the user was asked about the arm's alarms.
    // False when the stop ended the preset before or during it.
    const auto prepared = [&] {
        if (stop.IsSet())
            return false;
        if (PrepareRobot(stop))
            PresetPause(stop);
        return !stop.IsSet();
    };
    if (!prepared()) {
        logEnded("joint");
        return false;
    }
    std::int32_t mode = m_feedback.GetRobotMode();
    if (mode != ModeEnabled && mode != ModeRunning) {
        LogInfo("Dobot E6: MoveToPresetPose failed. Expected ENABLE (5) or RUNNING (7), but got mode {}", mode);
        // The user has to clear the alarm first. After that the whole preparation runs again, and
        // the mode is read afresh because the earlier value describes the arm before the alarm was
        // cleared.
        if (!HandleRobotError(std::nullopt)) {
            if (stop.IsSet())
                logEnded("joint");
            return false;
        }
        if (!prepared()) {
            logEnded("joint");
            return false;
        }
        mode = m_feedback.GetRobotMode();
        if (mode != ModeEnabled && mode != ModeRunning) {
            LogError("Dobot E6: Robot remains in collision or error mode (mode {}). Operation aborted.", mode);
            return false;
        }
    }
    if (preset == 0 || preset == 1) {
        const Preset& target = Presets[preset];
        // False can mean a stop, a refusal, an alarm or a timeout, so the stop is looked at to
        // choose the log message.
        if (!MoveJoint(target.joints, stop)) {
            if (stop.IsSet())
                logEnded("");
            else
                LogError("Dobot E6: Robot rejected the joint target for {}.", target.name);
            return false;
        }
        // The stop may have been pressed while the joint move was finishing; naming the Cartesian
        // move in the log shows that it was not sent.
        if (stop.IsSet()) {
            logEnded("Cartesian");
            return false;
        }
        if (!MoveUserJoint(target.pose, target.speed, target.speed, true, stop)) {
            if (stop.IsSet())
                logEnded("");
            else
                LogError("Dobot E6: Robot rejected the Cartesian target for {}.", target.name);
            return false;
        }
        return true;
    }
    if (preset == 2) {
        // The stop is looked at again under the dashboard's lock: one pressed
        // while the move waited for it is not followed by the move.
        const auto reply =
            m_dashboard.SendCommandUnless(Command::MovJJointsShortest({-90, 0, -140, -40, 0, 0}, 25, 25, 100), stop);
        if (!reply) {
            if (stop.IsSet())
                logEnded("joint");
            return false;
        }
        if (reply->errorId != 0) {
            LogError("Dobot E6: Robot rejected the joint targets for Pack Pose position.");
            return false;
        }
        // There is no wait here: the arm may still be on its way to the pack pose when this
        // returns.
        return true;
    }
    // Reached by preset numbers other than 0, 1 and 2.
    return false;
}

// Starts a relative joint move and returns its command id at once, so the caller has to follow its
// progress. Unlike SendMotion, it sends a refused move again as often as the user clears the
// alarms and no stop is set.
std::optional<std::uint64_t> DobotMagicianE6::JogJoints(const std::array<double, 6>& deltas, const E6MotionStop& stop)
{
    const std::string command = Command::RelJointMovJ(deltas);
    std::optional<DobotReturn> reply = m_dashboard.SendCommandUnless(command, stop);
    while (reply && reply->errorId != 0 && ClearedForRetry(*reply, std::nullopt, stop))
        reply = m_dashboard.SendCommandUnless(command, stop);
    if (!reply || reply->errorId != 0 || reply->values.empty())
        return std::nullopt;
    return ParseCommandId(reply->values.front());
}

// Scales all six offsets and negates the first two: offset {2, 0, 1, 0, 0, 0} with scale 0.5 is
// sent as {-1, 0, 0.5, 0, 0, 0}. Returns without waiting for the arm, and a refused move is sent
// again at most once.
std::optional<std::uint64_t> DobotMagicianE6::MoveRelativeTool(const std::array<double, 6>& offset, double scale,
                                                               const E6MotionStop& stop)
{
    // The tool frame's X and Y run against the plane's columns and rows.
    // Subtracting from zero keeps a zero offset from being sent as "-0.0000".
    const std::string command = Command::RelMovJTool({0.0 - offset[0] * scale, 0.0 - offset[1] * scale, offset[2] * scale,
                                                      offset[3] * scale, offset[4] * scale, offset[5] * scale});
    std::optional<DobotReturn> reply = m_dashboard.SendCommandUnless(command, stop);
    if (reply && reply->errorId != 0) {
        if (!ClearedForRetry(*reply, std::nullopt, stop))
            return std::nullopt;
        reply = m_dashboard.SendCommandUnless(command, stop);
    }
    if (!reply || reply->errorId != 0 || reply->values.empty())
        return std::nullopt;
    return ParseCommandId(reply->values.front());
}

// Reachability test: the controller's error id alone decides, and the joint values in the reply
// are dropped. A failed exchange throws, whereas InverseKinematicsNear turns it into false.
bool DobotMagicianE6::InverseKinematics(const E6Pose& pose)
{
    return m_dashboard.SendCommand(Command::InverseKin(pose)).errorId == 0;
}

// Asks for a solution near the current joints first and falls back to the plain query when that
// gives an error or fewer than six values.
bool DobotMagicianE6::InverseKinematicsNear(const E6Pose& pose, std::array<double, 6>& joints)
{
    try {
        const auto current = m_feedback.GetFeedback().Joints();
        DobotReturn reply = m_dashboard.SendCommand(Command::InverseKinNear(pose, current));
        if (reply.errorId != 0 || reply.values.size() < 6) {
            reply = m_dashboard.SendCommand(Command::InverseKin(pose));
            if (reply.errorId != 0 || reply.values.size() < 6)
                return false;
        }
        // Read into a local array first, so the caller's `joints` stays unchanged if one of the
        // values cannot be read.
        std::array<double, 6> read{};
        for (std::size_t i = 0; i < read.size(); ++i) {
            const auto value = ReadNumber(reply.values[i]);
            if (!value)
                return false;
            read[i] = *value;
        }
        joints = read;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Gives the tool position relative to the plane, in metres: along its Y axis, against its X axis,
// and the height difference in the arm's base frame. With an unrotated plane and an offset of
// (7.5, 15, 3) mm the result is (0.015, -0.0075, 0.003).
std::array<float, 3> DobotMagicianE6::GetPlanePosition() const
{
    const E6Pose p = m_feedback.GetToolPose();
    E6Pose origin;
    E6Quaternion orientation;
    {
        // Both values are copied under one lock so that they belong to the same SetPlane call; the
        // calculation then runs without holding it.
        std::lock_guard lock(m_planeMutex);
        origin = m_planeOrigin;
        orientation = m_planeOrientation;
    }
    const E6Vector d{p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
    const E6Vector xAxis = QuaternionXAxis(orientation), yAxis = QuaternionYAxis(orientation);
    const double along = yAxis[0] * d[0] + yAxis[1] * d[1] + yAxis[2] * d[2];
    const double across = -(xAxis[0] * d[0] + xAxis[1] * d[1] + xAxis[2] * d[2]);
    const auto metres = [](double mm) { return static_cast<float>(mm / 7.5) * 0.0075f; };
    return {metres(along), metres(across), metres(d[2])};
}

void DobotMagicianE6::SetPlane(const E6Pose& origin, const E6Quaternion& orientation)
{
    std::lock_guard lock(m_planeMutex);
    m_planeOrigin = origin;
    m_planeOrientation = orientation;
}

E6Pose DobotMagicianE6::GetPlaneOrigin() const
{
    std::lock_guard lock(m_planeMutex);
    return m_planeOrigin;
}

E6Quaternion DobotMagicianE6::GetPlaneOrientation() const
{
    std::lock_guard lock(m_planeMutex);
    return m_planeOrientation;
}

// A null state or one of another scanner type is ignored. The plane is set as well, because the
// motion code works from m_planeOrigin and m_planeOrientation, not from the restored parameters.
void DobotMagicianE6::RestoreState(const ScannerState* state)
{
    const auto* e6 = dynamic_cast<const DobotMagicianE6State*>(state);
    if (!e6)
        return;
    m_state = *e6;
    SetPlane(m_state.parameters.originPose, m_state.parameters.orientation);
}

// Fixes the scan's stop ahead of Connect and InitScan, built on the emergency stop counter and the
// caller's mark, so that both of them honour it.
void DobotMagicianE6::BeginScan(std::uint64_t stopMark)
{
    m_scanStop = E6MotionStop(E6NeverStopped, m_emergencyStops, stopMark);
    m_stopReported = false;
    m_scanBegun = true;
}

// Resets the progress, plans the cells and checks the arm. It throws if the scan was already
// stopped, the arm is in collision mode or the joint limit check fails.
void DobotMagicianE6::InitScan()
{
    // Without a BeginScan the stop is taken now. With one it is kept, since replacing it could
    // lose a press made in the meantime.
    if (!m_scanBegun) {
        m_scanStop = BeginMotion();
        m_stopReported = false;
    }
    EndIfStopped();
    m_dashboard.SetScanActive(true);
    // These two flags limit the low target warning and the unreachable point question to one per
    // scan.
    m_guardWarned = false;
    m_unreachableAnswered = false;
    // Advance counts up before it reads a cell, so -1 makes the first step land on cell 0.
    m_state.currentIndex = -1;
    m_state.done = 0;
    m_state.secondPass = false;
    m_state.cells.clear();

    DobotE6ScanPlan plan = PlanDobotE6Scan(m_state.parameters, m_planeOrigin, m_planeOrientation);
    m_state.cells = std::move(plan.cells);
    // maxTargetZ is read on the strength of this one test, so the plan has to set both limits
    // together. When it sets neither, the parameters keep their former limits.
    if (plan.minTargetZ) {
        m_state.parameters.minTargetZ = *plan.minTargetZ;
        m_state.parameters.maxTargetZ = *plan.maxTargetZ;
        LogInfo("[Dobot E6] Scan area initialized: {} cells | Min Z={:.2f} mm, Max Z={:.2f} mm", m_state.cells.size(),
                *plan.minTargetZ, *plan.maxTargetZ);
    }

    if (m_feedback.GetFeedback().RobotMode() == ModeCollision)
        throw std::runtime_error("Cannot start scan. The Dobot is in collision mode.");
    if (!m_dashboard.CheckJointLimits())
        throw std::runtime_error("Cannot start scan. Robot is positioned incorrectly, or sensors have overrun.");
}

// Sends the arm home to preset 0. A homing move that fails without a stop is let pass; after a
// stop this throws, unless ThrowStopped has already reported it for this scan.
void DobotMagicianE6::FinishScan()
{
    m_dashboard.SetScanActive(false);
    if (m_scanStop.IsSet())
        LogInfo("[Dobot E6] The arm is not sent home: an emergency stop ended the scan.");
    else if (MoveToPresetPose(0, m_scanStop) || !m_scanStop.IsSet())
        return;
    if (!m_stopReported)
        ThrowStopped();
}

// Brings the probe to one cell and returns the target pose, or nothing when the cell is to be
// skipped. It throws when the user cancels at an unreachable cell.
std::optional<E6Pose> DobotMagicianE6::MoveToCell(int column, int row, std::int16_t height)
{
    const auto& parameters = m_state.parameters;
    const bool turned = m_state.secondPass;
    const E6Pose target =
        DobotE6TargetPose(parameters, m_planeOrigin, m_planeOrientation, column, row, height, turned);
    // Heights are stored in tenths of a millimetre: 125 means 12.5 mm.
    const double lift = height / 10.0;

    // A negative minTargetZ switches the guard off. Otherwise 1 mm of tolerance is allowed: with a
    // minimum of 50 mm, a target at 49 mm passes and one at 48.9 mm is skipped.
    if (parameters.minTargetZ >= 0 && target[2] < parameters.minTargetZ - 1) {
        if (!m_guardWarned) {
            LogWarning("[Scan] Safety guard: cell ({},{}) target Z={:.2f} mm is below minimum allowed Z={:.2f} mm. "
                       "Skipping cell (further warnings suppressed for this scan).",
                       column, row, target[2], parameters.minTargetZ);
            m_guardWarned = true;
        }
        return std::nullopt;
    }

    const E6Pose current = m_feedback.GetFeedback().ToolPose();

    if (!InverseKinematics(target)) {
        LogInfo("[Scan] Pre-check FAILED: cell ({},{}) unreachable{} | Target X={:.2f}, Y={:.2f}, Z={:.2f} (h={:.2f} mm)",
                column, row, turned ? " (interleaved)" : "", target[0], target[1], target[2], lift);
        if (!m_unreachableAnswered) {
            const std::int32_t answer = AskForUserChoice(
                {.title = "Unreachable scan point",
                 .message = "The list of locations you specified includes some that are inaccessible.\n\n"
                            "Cancel the entire scan or only the inaccessible items?",
                 .choices = {"Skip inaccessible points", "Cancel scanning"}});
            // Only an explicit "skip" lets the scan go on: a closed box or a
            // question ended from elsewhere must not move the arm further.
            if (answer != 0) {
                m_dashboard.SetScanActive(false);
                throw ScanCancelledException();
            }
            m_unreachableAnswered = true;
        }
        return std::nullopt;
    }

    // Targets within 15 mm are approached directly; longer hops take a detour that keeps the probe
    // clear of the surface while it travels sideways.
    if (Distance(current, target) > 15.0) {
        const E6Vector n = QuaternionZAxis(m_planeOrientation);
        // n is the plane's Z axis as a unit vector, so below -0.8 means that it points within
        // about 37 degrees of straight down.
        if (n[2] < -0.8) {
            // Probe pointing down: lift, travel over, then descend.
            double travel = parameters.maxTargetZ;
            // A negative maximum means none has been planned, so the highest target among the
            // cells that have a height is worked out here. If that gives nothing either, the
            // higher of the current and target positions is used.
            if (travel < 0) {
                const int size = GridSize();
                for (int r = 0; r < size; ++r)
                    for (int c = 0; c < size; ++c) {
                        const std::int16_t h = DobotE6CellHeight(parameters, c, r);
                        if (h != NoHeight)
                            travel = std::max(
                                travel,
                                DobotE6TargetPose(parameters, m_planeOrigin, m_planeOrientation, c, r, h, turned)[2]);
                    }
            }
            if (travel < 0)
                travel = std::max(current[2], target[2]);
            // The travel height must not lie below the arm's present height, or the lift would
            // become a descent.
            travel = std::max(travel, current[2]);
            // The lift keeps the current orientation and goes straight up; the turn to the
            // target's orientation happens in the move across.
            const E6Pose liftPose{current[0], current[1], travel, current[3], current[4], current[5]};
            const E6Pose overPose{target[0], target[1], travel, target[3], target[4], target[5]};
            // A lift of 0.5 mm or less is left out. An intermediate pose that cannot be reached is
            // passed over, but one that is tried and fails gives up the cell, because the next
            // move would start from an unexpected place.
            if (travel > current[2] + 0.5 && InverseKinematics(liftPose) &&
                !MoveUserJoint(liftPose, 40, 40, false, m_scanStop))
                return std::nullopt;
            if (InverseKinematics(overPose) && !MoveUserJoint(overPose, 35, 35, false, m_scanStop))
                return std::nullopt;
        } else {
            // For a tilted probe, both ends of the hop are drawn back 20 mm against the plane's Z
            // axis. With n = (1, 0, 0), an X of 300 becomes 280.
            E6Pose backOff = current, above = target;
            for (int i = 0; i < 3; ++i) {
                backOff[i] -= 20.0 * n[i];
                above[i] -= 20.0 * n[i];
            }
            if (InverseKinematics(backOff) && !MoveUserJoint(backOff, 40, 40, false, m_scanStop))
                return std::nullopt;
            if (InverseKinematics(above) && !MoveUserJoint(above, 35, 35, false, m_scanStop))
                return std::nullopt;
        }
    }

    const int d = parameters.GetSubdivisions();
    const int centre = DobotMagicianE6Parameters::BaseCentre * d;
    // Used for the log only: the cell's offset from the centre in whole base cells. Integer
    // division rounds toward zero, so with d = 2 the offsets -1, 0 and 1 are all shown as 0.
    const int cx = (column - centre) / d, cy = (row - centre) / d;
    const bool reached = MoveUserJoint(target, 70, 70, false, m_scanStop);
    // Read after the move whether it succeeded or not, so the failure message can tell where the
    // arm came to a halt.
    const E6Pose actual = m_feedback.GetFeedback().ToolPose();
    if (reached) {
        LogInfo("[Dobot E6] Move completed: Cell [{},{}] | Cartesian: X={:.2f}, Y={:.2f}, Z={:.2f} mm", cx, cy,
                actual[0], actual[1], actual[2]);
        return target;
    }
    LogInfo("[Dobot E6] Descent to cell [{},{}] failed. Robot stopped at actual Z={:.2f} mm instead of target "
            "Z={:.2f} mm. Skipping cell.",
            cx, cy, actual[2], target[2]);
    return std::nullopt;
}

// Runs one step of the scan. The stop is tested around Advance so that its error takes the place
// of whatever result or exception the step produced.
ScanStatus DobotMagicianE6::NextScanPosition()
{
    EndIfStopped();
    ScanStatus status;
    try {
        status = Advance();
    } catch (const std::exception&) {
        // After a stop the user may have cancelled at the alarm question, or
        // an exchange may have failed on the stopped arm: the stop is what
        // ended the scan.
        EndIfStopped();
        throw;
    }
    // A step the stop cut short may have been skipped or even reached: the
    // scan ends all the same, before anything is measured or moved.
    EndIfStopped();
    return status;
}

void DobotMagicianE6::EndIfStopped()
{
    if (m_scanStop.IsSet())
        ThrowStopped();
}

// Ends the dashboard's scan state before throwing, and notes the report so that FinishScan does
// not raise the same stop a second time.
void DobotMagicianE6::ThrowStopped()
{
    m_dashboard.SetScanActive(false);
    m_stopReported = true;
    throw std::runtime_error("Emergency stop was activated.");
}

// Moves on to the next cell and waits for the arm to settle. Orthogonal scans go through the list
// twice, the second time with the probe turned: with 3 cells the index runs 0, 1, 2, and the
// fourth call starts again at 0.
ScanStatus DobotMagicianE6::Advance()
{
    ++m_state.currentIndex;
    const auto count = static_cast<std::int32_t>(m_state.cells.size());
    if (m_state.currentIndex >= count) {
        if (!m_state.secondPass && m_state.parameters.IsOrthogonal()) {
            m_state.secondPass = true;
            m_state.currentIndex = 0;
        } else if (!m_state.secondPass) {
            m_dashboard.SetScanActive(false);
            return ScanStatus::Finished;
        } else {
            m_state.secondPass = false;
            if (IsConnected()) {
                // Turn the probe back to the plane's own orientation where it stands.
                const E6Pose p = m_feedback.GetFeedback().ToolPose();
                const E6Pose back{p[0], p[1], p[2], m_planeOrigin[3], m_planeOrigin[4], m_planeOrigin[5]};
                // Turning back is a courtesy at the end of the scan: an unreachable pose or a
                // failed move does not change the result.
                if (InverseKinematics(back))
                    (void)MoveUserJoint(back, 70, 70, true, m_scanStop);
            }
            m_dashboard.SetScanActive(false);
            return ScanStatus::Finished;
        }
    }
    // Catches an empty list in an orthogonal scan: the switch to the second pass sets the index to
    // 0, which is still not below a count of 0.
    if (m_state.currentIndex >= count) {
        m_dashboard.SetScanActive(false);
        return ScanStatus::Finished;
    }

    const int size = GridSize();
    // Cells are numbered row by row: with a grid size of 10, k = 23 is column 3, row 2.
    const std::int32_t k = m_state.cells[static_cast<std::size_t>(m_state.currentIndex)];
    const int column = k % size, row = k / size;
    const auto pose = MoveToCell(column, row, DobotE6CellHeight(m_state.parameters, column, row));
    // Skipped cells count as done too, and both passes add to the same total.
    ++m_state.done;
    if (!pose)
        return ScanStatus::Skipped;

    // The move has been reported as complete, but measuring waits until the mode reads enabled. An
    // alarm is put to the user, whose refusal cancels the scan; when the limit runs out, the cell
    // is still reported as moved.
    const auto start = std::chrono::steady_clock::now();
    while (true) {
        std::this_thread::sleep_for(m_timings.settlePoll);
        const std::int32_t mode = m_feedback.GetRobotMode();
        if (mode == ModeEnabled)
            return ScanStatus::Moved;
        if (mode == ModeError || mode == ModeCollision) {
            if (!HandleRobotError(pose)) {
                m_dashboard.SetScanActive(false);
                throw ScanCancelledException();
            }
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed >= m_timings.settleLimit) {
            LogWarning("[Dobot E6] Wait for ENABLE timed out after {} ms (current mode={}). Continuing scan.",
                       std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), mode);
            return ScanStatus::Moved;
        }
    }
}

// Gives the planned position of the current cell in metres, not the measured one. Before the first
// step and after the last the index is outside the list and the result is all zeros.
std::array<float, 3> DobotMagicianE6::GetCurrentPosition()
{
    const auto count = static_cast<std::int32_t>(m_state.cells.size());
    if (m_state.currentIndex < 0 || m_state.currentIndex >= count)
        return {0.0f, 0.0f, 0.0f};
    const int size = GridSize();
    const int d = m_state.parameters.GetSubdivisions();
    const int centre = DobotMagicianE6Parameters::BaseCentre * d;
    const std::int32_t k = m_state.cells[static_cast<std::size_t>(m_state.currentIndex)];
    const int column = k % size, row = k / size;
    const std::int16_t h = DobotE6CellHeight(m_state.parameters, column, row);
    // Adding 0.5 aims at the middle of the cell. With d = 2, a column 3 past the centre gives 3.5
    // / 2 = 1.75 base cells, or 0.013125 m.
    const float x = static_cast<float>((column - centre + 0.5) / d) * 0.0075f;
    const float y = static_cast<float>((row - centre + 0.5) / d) * 0.0075f;
    // Tenths of a millimetre to metres: 125 gives 0.0125. A cell without a height is placed at 0.
    const float z = h == NoHeight ? 0.0f : static_cast<float>(h / 10.0) * 0.001f;
    return {x, y, z};
}

// The callbacks hold a reference to `robot`, so it must outlive the returned object.
E6ReachabilityRobot ReachabilityRobotOf(DobotMagicianE6& robot)
{
    return {[&robot] { return robot.IsConnected(); }, [&robot](const E6Pose& pose) { return robot.InverseKinematics(pose); }};
}

} // namespace qel
