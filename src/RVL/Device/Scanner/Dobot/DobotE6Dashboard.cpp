#include "RVL/Device/Scanner/Dobot/DobotE6Dashboard.h"

#include <charconv>
#include <exception>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "RVL/App/UserChoice/UserChoice.h"
#include "RVL/Base/Log.h"
#include "RVL/Device/ScanCancelledException.h"
#include "RVL/Device/Scanner/Dobot/DobotAlarmTable.h"
#include "RVL/Device/Scanner/Dobot/DobotE6Commands.h"
#include "qel/TCPStream.h"

#include <boost/system/errc.hpp>

namespace qel {

namespace {

namespace Command = DobotE6Command;

constexpr std::int32_t ModePoweredOff = 3;
constexpr std::int32_t ModeDisabled = 4;
constexpr std::int32_t ModeError = 9;
constexpr std::int32_t ModeCollision = 11;

// A joint angle as the controller prints it; anything else reads as 0.
double ReadAngle(const std::string& text)
{
    std::string_view digits(text);
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    double value = 0.0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc())
        return 0.0;
    return value;
}

} // namespace

DobotE6Dashboard::DobotE6Dashboard(DobotE6Settings settings, RobotModeSource robotMode)
    : m_settings(std::move(settings)), m_robotMode(std::move(robotMode)), m_stream(TCPStream::Create())
{
    m_stream->SetTimeout(m_settings.dashboardTimeoutSeconds);
    // An emergency stop written while the controller holds its reply to the
    // command before must not wait for the controller to acknowledge that
    // command, which it may put off for as long as it holds the reply.
    m_stream->SetNoDelay(true);
}

DobotE6Dashboard::~DobotE6Dashboard()
{
    Close();
}

Result<> DobotE6Dashboard::Open()
{
    {
        // What a stop left unanswered went with the old connection. A
        // connected stream refuses to open again and keeps what it owes.
        std::lock_guard write(m_writeMutex);
        if (!m_stream->IsOpen())
            m_stopRepliesDue = 0;
    }
    auto opened = m_stream->Open(m_settings.host, m_settings.dashboardPort);
    // The stream counts a failed attempt as open; the arm is not connected.
    if (!opened && opened.error() != boost::system::errc::already_connected)
        Close();
    return opened;
}

void DobotE6Dashboard::Close()
{
    // An exchange in progress ends first: a command is never cut off
    // between its text and its reply.
    std::lock_guard exchange(m_commandMutex);
    std::lock_guard write(m_writeMutex);
    try {
        m_stream->Close();
    } catch (const std::exception&) {
        // The socket counts as closed all the same.
    }
}

bool DobotE6Dashboard::IsOpen() const
{
    return m_stream->IsOpen();
}

DobotReturn DobotE6Dashboard::SendCommand(std::string_view command)
{
    return *Send(command, nullptr);
}

std::optional<DobotReturn> DobotE6Dashboard::SendCommandUnless(std::string_view command, const E6MotionStop& stop)
{
    return Send(command, &stop);
}

std::optional<DobotReturn> DobotE6Dashboard::Send(std::string_view command, const E6MotionStop* stop)
{
    std::lock_guard exchange(m_commandMutex);
    {
        // An emergency stop counts before it takes this lock to go out: a
        // stop that finds the motion going has not gone out yet, and one that
        // has gone out is seen here.
        std::lock_guard write(m_writeMutex);
        if (stop && stop->IsSet())
            return std::nullopt;
        // A failed write leaves nothing to answer, so it shows as a failed read.
        (void)m_stream->Write(command);
    }
    return ReadReply();
}

DobotReturn DobotE6Dashboard::ReadReply()
{
    static constexpr std::string_view StopName = Command::EmergencyStop.substr(0, Command::EmergencyStop.find('('));
    for (;;) {
        const auto reply = m_stream->ReadUntil(';');
        if (!reply)
            throw std::runtime_error(reply.error().message());
        DobotReturn parsed = DeserialiseDobotReturn(*reply);
        // A stop written while this exchange waited may be answered before
        // or after it; its reply is nobody's.
        if (parsed.command == StopName) {
            std::uint32_t due = m_stopRepliesDue.load();
            while (due > 0 && !m_stopRepliesDue.compare_exchange_weak(due, due - 1)) {
            }
            if (due > 0)
                continue;
        }
        return parsed;
    }
}

void DobotE6Dashboard::EmergencyStop()
{
    std::lock_guard write(m_writeMutex);
    if (!m_stream->IsOpen())
        return;
    ++m_stopRepliesDue;
    (void)m_stream->Write(Command::EmergencyStop);
}

bool DobotE6Dashboard::HandleCommandError(const std::vector<std::string>& ids,
                                          std::optional<std::array<double, 6>> targetPose, std::int32_t code)
{
    std::vector<std::string> all = ids;
    if (code != 0)
        all.push_back(std::to_string(code));
    try {
        const DobotReturn alarms = SendCommand(Command::GetErrorID);
        if (alarms.errorId == 0)
            all.insert(all.end(), alarms.values.begin(), alarms.values.end());
    } catch (const std::exception&) {
        // The question is asked with what is known.
    }

    const DobotAlarmDescription alarms = DescribeAlarms(all, m_settings.alarmTablePaths);
    if (targetPose) {
        const auto& p = *targetPose;
        LogInfo("[SCANNER] Target X={:.2f}, Y={:.2f}, Z={:.2f} | Angles: Rx={:.2f}, Ry={:.2f}, Rz={:.2f}", p[0], p[1],
                p[2], p[3], p[4], p[5]);
    }
    if (!alarms.ids.empty())
        LogInfo("[SCANNER] Error IDs: {}", alarms.ids);
    else if (code != 0)
        LogInfo("[SCANNER] Error code: {}", code);
    else
        LogInfo("[SCANNER] Error: Robot reported error state without alarm IDs");

    std::string message = alarms.text;
    if (alarms.ids.empty() || alarms.text == "No parsed alarms.")
        message = code != 0 ? fmt::format("Robot command failed with error code: {}", code)
                            : std::string("Robot encountered an unexpected error or motion collision.");

    // Any answer but "Clear Errors" (closing the box, a stop from elsewhere)
    // counts as "Cancel".
    const std::int32_t answer =
        AskForUserChoice({.title = "Dobot Magician E6 Error", .message = message, .choices = {"Clear Errors", "Cancel"}});
    if (answer != 0) {
        LogInfo("[SCANNER] User selected Interrupt. Cancelling remaining operations.");
        if (m_scanActive.exchange(false))
            throw ScanCancelledException();
        return false;
    }
    try {
        ClearAlarms();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void DobotE6Dashboard::ClearAlarms()
{
    SendCommand(Command::ClearError);
    std::this_thread::sleep_for(m_settings.clearErrorPause);
    SendCommand(Command::Stop);
    std::this_thread::sleep_for(m_settings.stopPause);
    std::int32_t mode = m_robotMode();
    if (mode == ModeError || mode == ModeCollision) {
        SendCommand(Command::ClearError);
        std::this_thread::sleep_for(m_settings.clearErrorPause);
        mode = m_robotMode();
    }
    if (mode == ModePoweredOff) {
        SendCommand(Command::PowerOn);
        std::this_thread::sleep_for(m_settings.powerOnPause);
        mode = m_robotMode();
    }
    if (mode == ModeDisabled) {
        SendCommand(Command::EnableRobot);
        std::this_thread::sleep_for(m_settings.enablePause);
    }
    if (!CheckJointLimits())
        LogInfo("[ClearAlarms] Warning: One or more joints are outside valid physical limits.");
}

bool DobotE6Dashboard::CheckJointLimits()
{
    const DobotReturn reply = SendCommand(Command::GetAngle);
    std::array<double, 6> joints{};
    if (reply.errorId == 0 && reply.values.size() >= joints.size())
        for (std::size_t i = 0; i < joints.size(); ++i)
            joints[i] = ReadAngle(reply.values[i]);
    if (!(joints[2] < 0.0))
        return false;
    for (double joint : joints) {
        const float j = static_cast<float>(joint);
        if (!(j > -360.0f && j < 360.0f))
            return false;
    }
    return true;
}

void DobotE6Dashboard::EnableRobot()
{
    if (SendCommand(Command::EnableRobot).errorId == -1)
        throw std::runtime_error("Could not enable Dobot.");
}

void DobotE6Dashboard::DisableRobot()
{
    if (SendCommand(Command::DisableRobot).errorId == -1)
        throw std::runtime_error("Could not disable Dobot.");
}

} // namespace qel
