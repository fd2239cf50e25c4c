/*
 * Runs the dashboard client and the feedback reader against two simulated ports that act as one
 * controller. Commands go out through the dashboard, a hook on the simulated side changes the mode
 * being streamed, and the feedback reader hands that mode back to the dashboard through a
 * callback. This closes the loop that clearing alarms depends on, since its next command follows
 * from the mode. The second test needs no stream and checks the command numbers of motions.
 */
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RVL/Device/Scanner/Dobot/DobotE6Commands.h"
#include "RVL/Device/Scanner/Dobot/DobotE6Dashboard.h"
#include "RVL/Device/Scanner/Dobot/DobotE6Feedback.h"
#include "support/DobotDashboardSimulator.h"
#include "support/DobotFeedbackSimulator.h"
#include "support/QelContextScope.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Both ports of one simulated controller, with the arm's mode following the
// dashboard commands the way the real arm's does.
class DobotE6CommunicationTest : public ::testing::Test
{
protected:
    // The simulators are declared before the settings, so their ports are known here. The feedback
    // reader is built but not started; a test that needs the stream starts it after setting the
    // first mode.
    DobotE6CommunicationTest()
    {
        settings.host = "127.0.0.1";
        settings.dashboardPort = dashboardPeer.PortText();
        settings.feedbackPort = feedbackPeer.PortText();
        settings.feedbackReadTimeoutSeconds = 0.2f;
        settings.feedbackRetryPause = settings.feedbackErrorPause = 20ms;
        settings.clearErrorPause = settings.stopPause = settings.powerOnPause = settings.enablePause = 0ms;
        settings.alarmTablePaths = {};
        feedback = std::make_unique<DobotE6Feedback>(settings);
    }

    // The mode a command leads to is streamed, and the reply waits until the
    // reader holds it: the driver reads the mode right after the reply.
    void ModeAfter(std::string name, std::int32_t mode)
    {
        // Each call adds a transition and installs the hook again. The hook goes through the whole
        // list, so earlier transitions stay in force.
        transitions.emplace_back(std::move(name), mode);
        dashboardPeer.SetCommandHook([this](const std::string& command) {
            for (const auto& [name, next] : transitions)
                if (command.starts_with(name + "(")) {
                    feedbackPeer.Set({.mode = next});
                    // The deadline lets the reply go out in the end even if the reader does not
                    // receive the mode, and the test then fails on its checks instead of hanging.
                    const auto end = std::chrono::steady_clock::now() + 10s;
                    while (feedback->GetRobotMode() != next && std::chrono::steady_clock::now() < end)
                        std::this_thread::sleep_for(1ms);
                }
        });
    }

    test::QelContextScope context;
    test::DobotDashboardSimulator dashboardPeer;
    test::DobotFeedbackSimulator feedbackPeer;
    DobotE6Settings settings;
    // Declared after the simulators and settings, so it is destroyed while they still exist.
    std::unique_ptr<DobotE6Feedback> feedback;
    std::vector<std::pair<std::string, std::int32_t>> transitions;
};

TEST_F(DobotE6CommunicationTest, ClearingBringsAPoweredOffArmBackToEnabled)
{
    feedbackPeer.Set({.mode = 9});
    // The chain runs 9 to 3 on clearing, 3 to 4 on power and 4 to 5 on enabling.
    ModeAfter("ClearError", 3);
    ModeAfter("PowerOn", 4);
    ModeAfter("EnableRobot", 5);
    feedback->Start();
    DobotE6Dashboard dashboard(settings, [this] { return feedback->GetRobotMode(); });
    ASSERT_TRUE(dashboard.Open());
    // Clearing must not begin before mode 9 has arrived, or the test would not start from the
    // powered-off arm.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (feedback->GetRobotMode() != 9 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(feedback->GetRobotMode(), 9);

    dashboard.ClearAlarms();

    // Stop leaves the mode alone, so the first reading after it is already 3. That leads straight
    // to PowerOn, with no second ClearError.
    EXPECT_EQ(dashboardPeer.Commands(), (Strings{"ClearError()", "Stop()", "PowerOn()", "EnableRobot()", "GetAngle()"}));
    EXPECT_EQ(feedback->GetRobotMode(), 5);
}

TEST_F(DobotE6CommunicationTest, EveryAcceptedMotionGetsTheNextCommandId)
{
    DobotE6Dashboard dashboard(settings, [] { return 5; });
    ASSERT_TRUE(dashboard.Open());
    dashboardPeer.SetNextCommandId(41);
    const DobotReturn first = dashboard.SendCommand(DobotE6Command::MovJJoints({1, 2, -3, 4, 5, 6}));
    // A different kind of motion draws on the same counter, so it gets 42 after 41.
    const DobotReturn second = dashboard.SendCommand(DobotE6Command::RelMovJTool({-7.5, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(IsAcceptedReply(first));
    ASSERT_TRUE(IsAcceptedReply(second));
    EXPECT_EQ(ParseCommandId(first.values[0]), 41u);
    EXPECT_EQ(ParseCommandId(second.values[0]), 42u);
    EXPECT_EQ(first.command, "MovJ");
}

} // namespace
} // namespace qel
