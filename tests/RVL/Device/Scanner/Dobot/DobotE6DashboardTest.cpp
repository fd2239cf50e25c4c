/*
 * Tests the dashboard client against a simulated controller on the loopback interface: single
 * exchanges, concurrent callers, emergency stops, lost connections, and the handling of alarms.
 * The fixture's Connect opens a client whose mode callback plays back a list, so a test decides
 * what the arm reports at each step of the clearing sequence. The simulator records the commands
 * it receives, and most checks compare that record or the parsed reply. Where the user is asked
 * something, UserChoiceScript replaces the question box and supplies the answers.
 */
#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RVL/App/UserChoice/UserChoice.h"
#include "RVL/Device/ScanCancelledException.h"
#include "RVL/Device/Scanner/Dobot/DobotE6Dashboard.h"
#include "support/DobotDashboardSimulator.h"
#include "support/LogCapture.h"
#include "support/LoopbackTcpPeer.h"
#include "support/QelContextScope.h"
#include "support/TempDir.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
using test::DashboardReply;
using Strings = std::vector<std::string>;

// What the user was asked, and the answers given in turn.
struct UserChoiceScript
{
    struct Question
    {
        std::string title;
        std::string message;
        Strings choices;
    };

    // Needs at least one answer, because the callback reads the front of the list. The callback
    // refers to this object, so the destructor removes it before the object is gone.
    explicit UserChoiceScript(std::deque<std::int32_t> answers) : answers(std::move(answers))
    {
        SetUserChoiceCallback([this](const UserChoiceRequest& r) {
            // Title, message and choices are copied into strings of their own, so they can be
            // checked after the request has ended.
            Question q{std::string(r.title), std::string(r.message), {}};
            for (auto c : r.choices)
                q.choices.emplace_back(c);
            asked.push_back(std::move(q));
            const std::int32_t answer = this->answers.front();
            // The last answer stays in the list and is given again to further questions.
            if (this->answers.size() > 1)
                this->answers.pop_front();
            return answer;
        });
    }
    ~UserChoiceScript() { SetUserChoiceCallback({}); }

    std::deque<std::int32_t> answers;
    std::vector<Question> asked;
};

// Pauses are set to zero so the clearing sequence runs at once. The alarm table path points into
// the temporary folder, where no table exists until WriteAlarmTable is called.
class DobotE6DashboardTest : public ::testing::Test
{
protected:
    DobotE6DashboardTest()
    {
        settings.host = "127.0.0.1";
        settings.dashboardPort = controller.PortText();
        settings.dashboardTimeoutSeconds = 10.0f;
        settings.clearErrorPause = settings.stopPause = settings.powerOnPause = settings.enablePause = 0ms;
        settings.alarmTablePaths = {folder / "alarm_controller.json"};
    }

    // A dashboard connected to the simulator; the feedback stream reports
    // the modes in turn, the last one for ever.
    std::unique_ptr<DobotE6Dashboard> Connect(std::deque<std::int32_t> modes = {5})
    {
        // Filled before the client exists, so its callback finds a mode from the first call on.
        m_modes = std::move(modes);
        auto dashboard = std::make_unique<DobotE6Dashboard>(settings, [this] {
            // The client may ask for the mode from whichever thread is running a command, and
            // reading the front and removing it must happen as one step.
            std::lock_guard lock(m_modeLock);
            const std::int32_t mode = m_modes.front();
            // Each reading uses up one mode, so the list also fixes how many readings lead to
            // which step. The last mode is kept, and the list does not run empty.
            if (m_modes.size() > 1)
                m_modes.pop_front();
            return mode;
        });
        const auto opened = dashboard->Open();
        EXPECT_TRUE(opened) << opened.error().message();
        return dashboard;
    }

    void WriteAlarmTable(const std::string& json) { std::ofstream(folder / "alarm_controller.json") << json; }

    test::QelContextScope context;
    test::TempDir folder;
    test::DobotDashboardSimulator controller;
    DobotE6Settings settings;

private:
    std::mutex m_modeLock;
    std::deque<std::int32_t> m_modes;
};

TEST_F(DobotE6DashboardTest, CommandsGoOutBareAndRepliesComeBackParsed)
{
    auto dashboard = Connect();
    controller.On("GetErrorID", DashboardReply::Ok("[[22,0],[22]]"));
    const DobotReturn enabled = dashboard->SendCommand("EnableRobot()");
    const DobotReturn errors = dashboard->SendCommand("GetErrorID()");
    EXPECT_EQ(controller.Commands(), (Strings{"EnableRobot()", "GetErrorID()"}));
    EXPECT_EQ(enabled.errorId, 0);
    EXPECT_EQ(enabled.command, "EnableRobot");
    // Values are split at the commas, even inside brackets. The nested list therefore arrives as
    // three pieces with their brackets still attached.
    EXPECT_EQ(errors.values, (Strings{"[[22", "0]", "[22]]"}));
}

TEST_F(DobotE6DashboardTest, ConcurrentCallersNeverGetEachOthersReplies)
{
    auto dashboard = Connect();
    std::vector<std::thread> callers;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // Thread t uses the numbers from t * 100 to t * 100 + 24, so no two commands share
                // an argument and a reply meant for another caller shows up as a mismatch.
                const std::string argument = std::to_string(t * 100 + i);
                const DobotReturn r = dashboard->SendCommand("Tool(" + argument + ")");
                if (r.arguments != Strings{argument})
                    ++mismatches;
            }
        });
    for (auto& c : callers)
        c.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(controller.Commands().size(), 100u);
}

// The controller holds its reply to an exchange, in each form a reply
// takes, and answers the commands that come meanwhile before or after it.
// An emergency stop written meanwhile reaches it while the reply is still
// held; the exchange gets its own reply, not the stop's, and so does the
// next one.
TEST_F(DobotE6DashboardTest, AStopGoesOutWhileAReplyIsHeldAndEveryExchangeReadsItsOwnReply)
{
    using AfterHeld = test::DobotDashboardSimulator::AfterHeld;
    struct Case
    {
        const char* name;
        DashboardReply held;
        AfterHeld others;
        Strings values; // empty: the exchange fails
    };
    const Case cases[] = {
        {"joints, the stop answered first", DashboardReply::Ok("1,2,-3,4,5,6"), AfterHeld::AnsweredAtOnce,
         {"1", "2", "-3", "4", "5", "6"}},
        {"joints, the stop answered after", DashboardReply::Ok("1,2,-3,4,5,6"), AfterHeld::Queued,
         {"1", "2", "-3", "4", "5", "6"}},
        {"a refusal", DashboardReply::Error(-2, "22"), AfterHeld::AnsweredAtOnce, {"22"}},
        {"a raw reply", DashboardReply::Raw("0,{7},GetAngle();"), AfterHeld::Queued, {"7"}},
        {"the connection closed, the stop answered first", DashboardReply::Close(), AfterHeld::AnsweredAtOnce, {}},
        {"the connection closed, the stop queued", DashboardReply::Close(), AfterHeld::Queued, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::DobotDashboardSimulator arm;
        // The port has to be set before Connect, which passes the settings to a new client.
        settings.dashboardPort = arm.PortText();
        auto dashboard = Connect();
        arm.On("GetAngle", c.held, 1);
        // Set up before the command is sent, so the reply cannot slip out ahead of the hold.
        test::HeldReply hold(arm, "GetAngle", c.others);
        // The exchange blocks until its reply comes, so it runs on a thread of its own while this
        // one sends the stop.
        auto reading = std::async(std::launch::async, [&] { return dashboard->SendCommand("GetAngle()"); });
        ASSERT_TRUE(hold.WaitHeld(20s));
        dashboard->EmergencyStop();
        ASSERT_TRUE(arm.WaitForCommand("EmergencyStop(1)", 1, 20s)) << "the stop waited for the reply before it";
        // Still held at this point, which shows that the stop did not get through merely because
        // the first exchange had ended.
        EXPECT_TRUE(hold.Held());
        // A timeout after no wait at all means the exchange is still running.
        EXPECT_EQ(reading.wait_for(0s), std::future_status::timeout) << "the exchange ended before the stop";
        hold.Release();
        if (c.values.empty()) {
            // The exception thrown on the other thread is raised again here by get().
            EXPECT_THROW(reading.get(), std::runtime_error);
            continue;
        }
        const DobotReturn reply = reading.get();
        EXPECT_EQ(reply.command, "GetAngle");
        EXPECT_EQ(reply.values, c.values);
        // The reply to the stop is on the connection as well. If it were left to be read as the
        // answer to the next command, the name here would be EmergencyStop.
        EXPECT_EQ(dashboard->SendCommand("Tool(0)").command, "Tool");
        EXPECT_EQ(arm.Commands(), (Strings{"GetAngle()", "EmergencyStop(1)", "Tool(0)"}));
    }
}

// Stops pressed at any moment while callers on several threads exchange
// commands: each caller still gets its own replies, and every stop reaches
// the controller.
TEST_F(DobotE6DashboardTest, StopsAmongConcurrentCallersLeaveEveryCallerItsOwnReplies)
{
    auto dashboard = Connect();
    std::vector<std::thread> callers;
    std::atomic<int> mismatches{0};
    // Callers raise this after an exchange, which paces the stops; the other counter tells the
    // loop when the callers have finished.
    std::atomic<int> exchanged{0};
    std::atomic<int> done{0};
    for (int t = 0; t < 3; ++t)
        callers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                const std::string argument = std::to_string(t * 100 + i);
                const DobotReturn r = dashboard->SendCommand("Tool(" + argument + ")");
                if (r.command != "Tool" || r.arguments != Strings{argument})
                    ++mismatches;
                ++exchanged;
            }
            ++done;
        });
    // A stop after every exchange that ends, wherever the next one stands.
    std::size_t stops = 0;
    // Starting from -1 makes the first look count as a change, so one stop goes out even before an
    // exchange has ended. Exchanges that end between two looks share a single stop.
    for (int seen = -1; done.load() < 3;) {
        if (const int now = exchanged.load(); now != seen) {
            seen = now;
            dashboard->EmergencyStop();
            ++stops;
        } else {
            std::this_thread::yield();
        }
    }
    for (auto& c : callers)
        c.join();
    EXPECT_EQ(mismatches, 0);
    // The number of stops differs from run to run, so the test waits for as many as were really
    // sent.
    ASSERT_TRUE(controller.WaitForCommand("EmergencyStop(1)", stops, 20s));
    // One more exchange after the burst shows that no stop reply is left over to be mistaken for
    // it.
    EXPECT_EQ(dashboard->SendCommand("User(0)").command, "User");
}

TEST_F(DobotE6DashboardTest, AMissingReplyThrowsTheStreamErrorAndFreesTheConnectionForTheNextCommand)
{
    // The reply will not come, so the full wait is spent; a short timeout keeps the test quick. It
    // must be set before Connect.
    settings.dashboardTimeoutSeconds = 0.2f;
    auto dashboard = Connect();
    controller.On("PowerOn", DashboardReply::Silence(), 1);
    try {
        dashboard->SendCommand("PowerOn()");
        // Does not leave the test, so the command after it is still tried when the exception is
        // missing.
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("timed out"), std::string::npos) << e.what();
    }
    // Works without opening again: neither the lock nor the connection is left unusable by the
    // timeout.
    EXPECT_EQ(dashboard->SendCommand("Stop()").command, "Stop");
}

TEST_F(DobotE6DashboardTest, ALostOrClosedConnectionThrowsRuntimeError)
{
    auto dashboard = Connect();
    controller.On("Stop", DashboardReply::Close());
    EXPECT_THROW(dashboard->SendCommand("Stop()"), std::runtime_error);
    // The checks that follow hold for a client closed by its owner, whereas the exception before
    // came from the controller closing the connection.
    dashboard->Close();
    EXPECT_FALSE(dashboard->IsOpen());
    EXPECT_THROW(dashboard->SendCommand("Tool(0)"), std::runtime_error);
    // Connecting again after a disconnection works as the first time did.
    ASSERT_TRUE(dashboard->Open());
    EXPECT_EQ(dashboard->SendCommand("Tool(0)").command, "Tool");
}

TEST_F(DobotE6DashboardTest, AControllerThatCannotBeReachedLeavesTheDashboardClosed)
{
    // No one listens on this port, so opening fails. The client is built by hand because Connect
    // expects success.
    settings.dashboardPort = std::to_string(test::UnusedLoopbackPort());
    DobotE6Dashboard dashboard(settings, [] { return 5; });
    EXPECT_FALSE(dashboard.Open());
    EXPECT_FALSE(dashboard.IsOpen());
    EXPECT_THROW(dashboard.SendCommand("PowerOn()"), std::runtime_error);
}

TEST_F(DobotE6DashboardTest, OnlyErrorMinusOneFailsEnablingAndDisabling)
{
    auto dashboard = Connect();
    struct Case
    {
        std::int32_t errorId;
        bool fails;
    };
    // Errors -2 and -10000 are refusals too, yet both calls return normally for them. Code that
    // needs to know about such a refusal cannot rely on an exception.
    for (Case c : {Case{-1, true}, Case{-2, false}, Case{0, false}, Case{-10000, false}}) {
        controller.On("EnableRobot", DashboardReply::Error(c.errorId));
        controller.On("DisableRobot", DashboardReply::Error(c.errorId));
        if (c.fails) {
            try {
                dashboard->EnableRobot();
                ADD_FAILURE() << "enable accepted";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Could not enable Dobot.");
            }
            try {
                dashboard->DisableRobot();
                ADD_FAILURE() << "disable accepted";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Could not disable Dobot.");
            }
        } else {
            EXPECT_NO_THROW(dashboard->EnableRobot()) << c.errorId;
            EXPECT_NO_THROW(dashboard->DisableRobot()) << c.errorId;
        }
    }
}

TEST_F(DobotE6DashboardTest, JointLimitsNeedANegativeElbowAndEveryJointWithinOneTurn)
{
    auto dashboard = Connect();
    struct Case
    {
        // Joint values as the controller sends them, in degrees. The third joint must be below
        // zero, and the six joints must lie strictly between -360 and 360.
        std::string values;
        std::int32_t errorId;
        bool within;
    };
    // Six zeros count as outside, because the third joint is then not negative. That is how a
    // refused reply or one with five joints gives false without a check of its own. In the "abc"
    // row the third joint is still -100, so zeros elsewhere do no harm, and a seventh value is
    // ignored. Near 360 single precision moves in steps of about 0.00003, so -359.999999 rounds to
    // -360 and fails.
    const Case cases[] = {
        {"14.2,-31.7,-100,41.7,90,-90", 0, true},
        {"14.2,-31.7,100,41.7,90,-90", 0, false},       // elbow the wrong way
        {"360,-31.7,-100,41.7,90,-90", 0, false},       // a full turn is out
        {"14.2,-31.7,-100,41.7,90,-359.99", 0, true},
        {"14.2,-31.7,-100,41.7,90,-359.999999", 0, false}, // -360 in single precision
        {"14.2,-31.7,-100,41.7,90", 0, false},          // five joints: all read as 0
        {"14.2,-31.7,-100,41.7,90,-90", 1, false},       // refused: all read as 0
        {"abc,-31.7,-100,41.7,90,x", 0, true},           // text reads as 0
        {"1,2,-3,4,5,6,7", 0, true},
    };
    for (const Case& c : cases) {
        // With an error of 0 this is an ordinary accepted reply that carries the values.
        controller.On("GetAngle", DashboardReply::Error(c.errorId, c.values));
        EXPECT_EQ(dashboard->CheckJointLimits(), c.within) << c.values;
    }
}

TEST_F(DobotE6DashboardTest, ClearingFollowsTheModeTheArmReportsAfterEachStep)
{
    struct Case
    {
        // The modes read after Stop, one for each decision.
        std::deque<std::int32_t> modes;
        Strings sent;
    };
    // In the second row, 9 calls for another ClearError, 3 then for PowerOn, 4 for EnableRobot,
    // and 5 ends the sequence. Mode 11 is treated like 9. A step that leaves the mode unchanged is
    // not repeated, as {9, 9} and {3, 3} show. GetAngle comes last in each row because the joint
    // limits are checked at the end.
    const Case cases[] = {
        {{5}, {"ClearError()", "Stop()", "GetAngle()"}},
        {{9, 3, 4, 5}, {"ClearError()", "Stop()", "ClearError()", "PowerOn()", "EnableRobot()", "GetAngle()"}},
        {{11, 5}, {"ClearError()", "Stop()", "ClearError()", "GetAngle()"}},
        {{9, 9}, {"ClearError()", "Stop()", "ClearError()", "GetAngle()"}},
        {{3, 5}, {"ClearError()", "Stop()", "PowerOn()", "GetAngle()"}},
        {{3, 3}, {"ClearError()", "Stop()", "PowerOn()", "GetAngle()"}},
        {{4, 5}, {"ClearError()", "Stop()", "EnableRobot()", "GetAngle()"}},
        {{9, 4, 5}, {"ClearError()", "Stop()", "ClearError()", "EnableRobot()", "GetAngle()"}},
    };
    for (const Case& c : cases) {
        test::DobotDashboardSimulator arm;
        settings.dashboardPort = arm.PortText();
        auto dashboard = Connect(c.modes);
        // Refusals are not looked at while clearing.
        arm.On("ClearError", DashboardReply::Error(-1));
        arm.On("PowerOn", DashboardReply::Error(-1));
        dashboard->ClearAlarms();
        EXPECT_EQ(arm.Commands(), c.sent) << "first mode " << c.modes.front();
    }
}

TEST_F(DobotE6DashboardTest, ClearingWarnsAboutJointsOutsideTheirLimits)
{
    auto dashboard = Connect();
    test::LogCapture log;
    // The third joint is negative here, so the arm is within its limits. This quiet run comes
    // first because the capture keeps what was logged before, and a warning from the other run
    // would still be found.
    controller.SetAngles({0, 0, -90, 0, 0, 0});
    dashboard->ClearAlarms();
    EXPECT_FALSE(log.Contains("[ClearAlarms] Warning"));
    controller.SetAngles({0, 0, 90, 0, 0, 0});
    dashboard->ClearAlarms();
    EXPECT_TRUE(log.Contains("[ClearAlarms] Warning: One or more joints are outside valid physical limits."));
}

TEST_F(DobotE6DashboardTest, ClearErrorsShowsTheAlarmsAndRunsTheClearingSequence)
{
    WriteAlarmTable(R"({"22": {"title": "Joint limit", "description": "Move back"}, "23": "Overheat"})");
    controller.SetErrorIds("[[22,0],[22]]");
    // Mode 9 after Stop brings the second ClearError, and 5 then makes PowerOn and EnableRobot
    // unnecessary.
    auto dashboard = Connect({9, 5});
    // Answer 0 is the position of "Clear Errors" among the choices.
    UserChoiceScript user({0});
    test::LogCapture log;

    // The caller's 23 comes first, and GetErrorID() adds 22. Text and log keep that order, and the
    // code of 0 adds no identifier. The target is there for the log, which shows its six numbers
    // with two decimals.
    EXPECT_TRUE(dashboard->HandleCommandError({"23"}, std::array<double, 6>{330, 0, 150, 180, 0, 0}, 0));

    ASSERT_EQ(user.asked.size(), 1u);
    EXPECT_EQ(user.asked[0].title, "Dobot Magician E6 Error");
    EXPECT_EQ(user.asked[0].message, "Overheat\n\nJoint limit\nMove back");
    EXPECT_EQ(user.asked[0].choices, (Strings{"Clear Errors", "Cancel"}));
    EXPECT_EQ(controller.Commands(),
              (Strings{"GetErrorID()", "ClearError()", "Stop()", "ClearError()", "GetAngle()"}));
    EXPECT_TRUE(log.Contains("[SCANNER] Error IDs: 23, 22"));
    EXPECT_TRUE(log.Contains("[SCANNER] Target X=330.00, Y=0.00, Z=150.00 | Angles: Rx=180.00, Ry=0.00, Rz=0.00"));
}

TEST_F(DobotE6DashboardTest, EveryAnswerButClearErrorsCancelsAndEndsARunningScan)
{
    auto dashboard = Connect();
    // 1 is "Cancel"; 5101 comes from closing the question box.
    for (std::int32_t answer : {1, 5101, -1}) {
        UserChoiceScript user({answer});
        test::LogCapture log;
        // Without a running scan, cancelling is reported by the return value.
        dashboard->SetScanActive(false);
        EXPECT_FALSE(dashboard->HandleCommandError({"22"}, std::nullopt, 0)) << answer;
        EXPECT_TRUE(log.Contains("[SCANNER] User selected Interrupt. Cancelling remaining operations."));

        // With a scan running the same answer throws, so the scan loop is left at once. The flag
        // is cleared on the way, and later errors do not throw for a scan that has ended.
        dashboard->SetScanActive(true);
        EXPECT_THROW(dashboard->HandleCommandError({"22"}, std::nullopt, 0), ScanCancelledException) << answer;
        EXPECT_FALSE(dashboard->IsScanActive());
    }
    // Six cancelled questions sent queries and nothing that would clear, stop or move the arm.
    for (const std::string& command : controller.Commands())
        EXPECT_EQ(command, "GetErrorID()");
}

TEST_F(DobotE6DashboardTest, TheQuestionFallsBackToAGeneralTextWhenNoAlarmIsKnown)
{
    struct Case
    {
        Strings ids;
        std::int32_t code;
        DashboardReply errors;
        std::string message;
        std::string logged;
    };
    // An empty list, or a 0 with a failed query, leaves no identifier and gives the general text;
    // the lost connection does not reach the caller as an exception. In the third row the code -1
    // is itself the identifier, and the 22 in the refused reply is ignored. In the last row 22
    // comes from both sides and is shown once.
    const Case cases[] = {
        {{}, 0, DashboardReply::Ok("[[],[]]"), "Robot encountered an unexpected error or motion collision.",
         "[SCANNER] Error: Robot reported error state without alarm IDs"},
        {{"[0]"}, 0, DashboardReply::Close(), "Robot encountered an unexpected error or motion collision.",
         "[SCANNER] Error: Robot reported error state without alarm IDs"},
        // A refused GetErrorID() adds nothing; the code itself is an identifier.
        {{}, -1, DashboardReply::Error(-1, "22"), "Unknown Alarm (-1)", "[SCANNER] Error IDs: -1"},
        {{"22"}, 0, DashboardReply::Ok("22"), "Unknown Alarm (22)", "[SCANNER] Error IDs: 22"},
    };
    for (const Case& c : cases) {
        test::DobotDashboardSimulator arm;
        settings.dashboardPort = arm.PortText();
        auto dashboard = Connect();
        arm.On("GetErrorID", c.errors);
        // Answer 1 cancels, and no scan is running, so the call returns false and the question can
        // be examined.
        UserChoiceScript user({1});
        test::LogCapture log;
        EXPECT_FALSE(dashboard->HandleCommandError(c.ids, std::nullopt, c.code));
        ASSERT_EQ(user.asked.size(), 1u);
        EXPECT_EQ(user.asked[0].message, c.message) << c.code;
        EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
    }
}

TEST_F(DobotE6DashboardTest, ClearingThatFailsOnTheWayReportsFalse)
{
    // The mode would call for a second ClearError, but the sequence does not get that far: the
    // connection closes at Stop, and the failure comes back as false, not as an exception.
    auto dashboard = Connect({9});
    controller.On("Stop", DashboardReply::Close());
    UserChoiceScript user({0});
    EXPECT_FALSE(dashboard->HandleCommandError({"22"}, std::nullopt, 0));
}

} // namespace
} // namespace qel
