/*
 * Runs DobotE6MapBuilder against a fake arm, a fake panel host and scripted dialogs, and checks
 * the callbacks it makes and what it leaves in the parameters. A test starts a build, pumps GUI
 * events until the last busy callback says false, then reads the recorded callbacks, the stored
 * map and the arm's moves. The same fixture objects serve several builds in some tests, so the
 * records must be emptied between them. A build ended by Stop() sends no closing busy callback, so
 * the tests that call it wait on other signals.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include "GUI/RavelinApp/UserChoiceHook.h"
#include "GUI/Robot/DobotE6MapBuilder.h"
#include "RVL/App/UserChoice/StoppableUserChoice.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/Device/Scanner/NullScanner.h"
#include "RobotPanelTestSupport.h"
#include "support/FakeDobotE6Arm.h"
#include "support/LogCapture.h"
#include "support/WxTest.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

// Holds everything a build gets by raw pointer or captures through `this`, so the fixture must
// outlive the builder's work.
class DobotE6MapBuilderTest : public test::WxTest
{
protected:
    void SetUp() override
    {
        WxTest::SetUp();
        frame = new wxFrame(nullptr, wxID_ANY, "builder");
        arm->connected = true;
    }
    void TearDown() override
    {
        // The builder goes first: its callbacks write to busy and done, which are declared after
        // it and would otherwise be destroyed before it.
        builder.reset();
        // Still null if SetUp ended early. Destroying a top-level window only schedules its
        // deletion, hence the pump that follows.
        if (frame)
            frame->Destroy();
        Pump();
    }

    void Build(bool verify = true)
    {
        // The arm is passed twice, once as the scanner and once as the E6 arm; the two arguments
        // can differ, as in the NullScanner test.
        builder->BuildE6Map(
            frame, &host, arm, arm, verify, &parameters, [this](bool b) { busy.push_back(b); },
            [this](bool ok) { done.push_back(ok); });
    }
    void BuildOnPlane(const std::vector<E6Pose>& poses)
    {
        builder->BuildPointBasedMap(
            poses, frame, &host, arm, arm, true, &parameters, [this](bool b) { busy.push_back(b); },
            [this](bool ok) { done.push_back(ok); });
    }
    // Looks only at the latest busy value. A false left over from an earlier build would satisfy
    // it at once, so tests clear busy before starting another build.
    bool Finished() { return PumpUntil([&] { return !busy.empty() && !busy.back(); }); }

    static std::size_t Count(const GridData<ScannerCellState>& map, ScannerCellState state)
    {
        std::size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (std::size_t i = 0; i < map.CellCount(); ++i)
            n += map.Data()[i] == state;
        return n;
    }

    test::ScriptedRobotDialogs dialogs;
    test::FakeRobotPanelHost host;
    DobotMagicianE6Parameters parameters;
    std::shared_ptr<test::FakeDobotE6Arm> arm = std::make_shared<test::FakeDobotE6Arm>();
    std::unique_ptr<DobotE6MapBuilder> builder =
        std::make_unique<DobotE6MapBuilder>(DobotE6MapBuilder::Timings{0ms, 5ms});
    wxFrame* frame = nullptr;
    // One entry per callback, in order of arrival. A completed build leaves busy as {true, false}
    // and done as {true}; a cancelled or failed one leaves done empty.
    std::vector<bool> busy, done;
};

TEST_F(DobotE6MapBuilderTest, BuildStoresMapAndPlaneAndDropsHeights)
{
    // A height from before the build, so that an empty grid afterwards shows the build dropped it.
    parameters.heights.At(3, 3) = 50;
    Build();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    EXPECT_EQ(done, std::vector<bool>{true});
    EXPECT_EQ(parameters.cellStates.width, 77);
    EXPECT_EQ(parameters.cellStates.height, 77);
    EXPECT_TRUE(parameters.heights.IsEmpty());
    EXPECT_EQ(parameters.originPose, (E6Pose{300, 0, 150, 180, 0, 0}));
    // The quaternion has its scalar part first: {0, 1, 0, 0} is the half turn about X that the
    // origin pose gives as 180 degrees.
    EXPECT_EQ(parameters.orientation, (std::array<double, 4>{0, 1, 0, 0}));
    EXPECT_EQ(arm->planeOrigin, parameters.originPose);
    EXPECT_EQ(host.mapsShown, 1);
    EXPECT_EQ(dialogs.progressTitles, std::vector<std::string>{"Creating Map"});
}

TEST_F(DobotE6MapBuilderTest, SecondQuickBuildIsTheOnlyOneThatEnds)
{
    Build();
    // Started before any event is pumped, so the first build has not reported its end yet. Both
    // report busy true, but only one may report false, finish and show a map.
    Build();
    ASSERT_TRUE(Finished());
    // Gives a late callback of the replaced build the chance to arrive, so that it would show up
    // in the checks below.
    Pump();
    EXPECT_EQ(busy, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(done, std::vector<bool>{true});
    EXPECT_EQ(host.mapsShown, 1);
}

TEST_F(DobotE6MapBuilderTest, CancelKeepsThePreviousMap)
{
    // A 5 by 5 map can be told from a newly built one, which is 77 cells wide.
    parameters.cellStates.Resize(5, 5, ScannerCellState::Selected);
    dialogs.cancelAfter = 0;
    Build();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(parameters.cellStates.width, 5);
    EXPECT_EQ(host.mapsShown, 0);
}

TEST_F(DobotE6MapBuilderTest, RobotRefusalsMarkCellsOnlyWhenVerifying)
{
    // The arm refuses every pose. Without verification this must leave no trace in the cells and
    // open no progress dialog; with it, some cells become OutOfRangeRobot.
    arm->inverseKinematics = [](const E6Pose&) { return false; };
    Build(false);
    ASSERT_TRUE(Finished());
    EXPECT_TRUE(dialogs.progressTitles.empty());
    EXPECT_EQ(Count(parameters.cellStates, ScannerCellState::OutOfRangeRobot), 0u);
    EXPECT_GT(Count(parameters.cellStates, ScannerCellState::Unselected), 0u);

    busy.clear();
    Build(true);
    ASSERT_TRUE(Finished());
    EXPECT_GT(Count(parameters.cellStates, ScannerCellState::OutOfRangeRobot), 0u);
}

TEST_F(DobotE6MapBuilderTest, ToolIsSquaredToTheBaseBeforeTheMap)
{
    const struct
    {
        // Roll goes to 180 and yaw to 0 in each case, while the position is kept. Pitch snaps to
        // -90 only when near it: -80 becomes -90, but -70 already goes to 0.
        double ry, aligned;
    } cases[] = {{-80, -90}, {-70, 0}, {5, 0}};
    for (const auto& c : cases) {
        arm->movedTo.clear();
        busy.clear();
        arm->SetFeedback(5, {300, 10, 200, 170, c.ry, 3}, {1, 0, 0, 0});
        Build(false);
        ASSERT_TRUE(Finished());
        ASSERT_EQ(arm->movedTo.size(), 1u);
        EXPECT_EQ(arm->movedTo[0], (E6Pose{300, 10, 200, 180, c.aligned, 0})) << c.ry;
    }
    // A pose the arm cannot take is not moved to.
    arm->movedTo.clear();
    busy.clear();
    arm->inverseKinematics = [](const E6Pose&) { return false; };
    Build(false);
    ASSERT_TRUE(Finished());
    EXPECT_TRUE(arm->movedTo.empty());
}

TEST_F(DobotE6MapBuilderTest, StopEndsEvenWhileTheAlignMoveAsksTheUser)
{
    // The question would be answered on the GUI thread, which is blocked
    // joining the worker: the stop must answer it instead.
    static std::promise<void> late;
    static const std::shared_future<void> answerLate = late.get_future().share();
    static std::atomic<bool> answered{false};
    static std::promise<void> shown;
    SetUserChoiceCallback([](const UserChoiceRequest&) {
        shown.set_value();
        answerLate.wait();
        answered = true;
        return 0;
    });
    std::promise<void> asking;
    // Written on the move's thread and read on this one, so it is atomic.
    std::atomic<std::int32_t> answer{-2};
    arm->moveUserJoint = [&](const E6Pose&) {
        asking.set_value();
        answer = AskForUserChoice({"Dobot Magician E6 Error", "Collision", {"Clear Errors", "Cancel"}});
        return false;
    };
    Build();
    // A plain wait, with no events pumped: the build has to reach the align move without help from
    // the GUI thread.
    asking.get_future().wait();
    // Stopped only once the question box is up: a stop before that answers
    // without showing it at all.
    ASSERT_EQ(shown.get_future().wait_for(60s), std::future_status::ready);
    const auto start = std::chrono::steady_clock::now();
    builder->Stop();
    // The box is still held by answerLate at this point, so a quick return shows that Stop() did
    // not wait for it to be answered.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // The move goes on to its end on its own thread; its question is closed.
    ASSERT_TRUE(PumpUntil([&] { return answer.load() == StoppableUserChoice::NoChoice; }));
    Pump();
    // A stopped build stays silent: unlike a cancel, it sends neither busy false nor done, so
    // Finished() could not be used here.
    EXPECT_EQ(busy, std::vector<bool>{true});
    EXPECT_TRUE(done.empty());
    // The question box is answered after all, by nobody waiting for it.
    late.set_value();
    // The callback must have run to its end before it is taken away and the test leaves.
    ASSERT_TRUE(PumpUntil([] { return answered.load(); }));
    SetUserChoiceCallback({});
}

// Notes the modal dialogs that open and close; runs `onShown` inside the
// first one's modal loop, and closes a dialog still open after 10 s itself.
class WatchedDialogs : public wxModalDialogHook, private wxTimer
{
public:
    explicit WatchedDialogs(std::function<void()> onShown) : m_onShown(std::move(onShown)) { Register(); }
    ~WatchedDialogs() override { Unregister(); }

    int opened = 0, closed = 0;
    bool closedByTest = false;

private:
    int Enter(wxDialog* dialog) override
    {
        m_dialog = dialog;
        // Enter runs before the dialog is shown, so the call is queued and runs once the dialog's
        // own event loop is turning.
        if (++opened == 1)
            dialog->CallAfter([this] { m_onShown(); });
        StartOnce(10000);
        // wxID_NONE lets the dialog open as usual; another value would be taken as its result
        // without showing it.
        return wxID_NONE;
    }
    void Exit(wxDialog*) override { ++closed; }
    // Does nothing if the dialogs have closed by then. Otherwise it ends the open one, so the test
    // fails through closedByTest instead of hanging in a modal loop.
    void Notify() override
    {
        if (opened > closed) {
            closedByTest = true;
            m_dialog->EndModal(wxID_CANCEL);
        }
    }

    std::function<void()> m_onShown;
    wxDialog* m_dialog = nullptr;
};

TEST_F(DobotE6MapBuilderTest, StoppingABuildTakesItsOpenQuestionOffTheScreen)
{
    UserChoiceHook hook;
    SetUserChoiceCallback(UserChoiceGUIFn);
    arm->moveUserJoint = [](const E6Pose&) {
        AskForUserChoice({"Dobot Magician E6 Error", "Collision", {"Clear Errors", "Cancel"}});
        return false;
    };
    // The stop comes while the question is on screen.
    WatchedDialogs screen([this] { builder->Stop(); });
    Build();
    // Waits for the dialog to close, since a stopped build gives no final busy callback.
    ASSERT_TRUE(PumpUntil([&] { return screen.closed == 1; }));
    // Tells a dialog closed by the stop from one closed by the 10 s timer.
    EXPECT_FALSE(screen.closedByTest);
    EXPECT_EQ(screen.opened, 1);
    EXPECT_EQ(hook.PendingCount(), 0u);
    SetUserChoiceCallback({});
}

TEST_F(DobotE6MapBuilderTest, NonE6ScannerOrFailedComputationEndsLikeACancel)
{
    // The scanner is not an E6 and there is no arm, yet busy still goes back to false, so a panel
    // waiting for it is released.
    builder->BuildE6Map(
        frame, &host, std::make_shared<NullScanner>(), nullptr, true, &parameters,
        [this](bool b) { busy.push_back(b); }, [this](bool ok) { done.push_back(ok); });
    ASSERT_TRUE(Finished());
    EXPECT_TRUE(done.empty());

    busy.clear();
    arm->planeThrows = true;
    Build();
    ASSERT_TRUE(Finished());
    EXPECT_TRUE(done.empty());
    EXPECT_TRUE(parameters.cellStates.IsEmpty());
    EXPECT_EQ(host.mapsShown, 0);
}

TEST_F(DobotE6MapBuilderTest, DisconnectedArmGetsTheKinematicMapAroundTheDefaultPlane)
{
    arm->connected = false;
    // Verification is on and the arm would refuse every pose, so zero OutOfRangeRobot cells show
    // that its answers are not used while it is disconnected.
    arm->inverseKinematics = [](const E6Pose&) { return false; };
    Build();
    ASSERT_TRUE(Finished());
    EXPECT_TRUE(dialogs.progressTitles.empty());
    EXPECT_EQ(parameters.originPose, (E6Pose{330, 0, 150, 180, 0, 0}));
    EXPECT_EQ(Count(parameters.cellStates, ScannerCellState::OutOfRangeRobot), 0u);
    EXPECT_TRUE(arm->movedTo.empty());
}

TEST_F(DobotE6MapBuilderTest, PlaneThroughThreePointsMovesThereAndStoresIt)
{
    // The edges are (100, 0, 0) and (0, 100, 100), so the plane is tilted 45 degrees about X. The
    // tool turns from 180 to 225 degrees, which is -135, and the origin is the mean of the points:
    // x = (300 + 400 + 300) / 3 = 333.33.
    BuildOnPlane({{300, 0, 100, 180, 0, 0}, {400, 0, 100, 180, 0, 0}, {300, 100, 200, 180, 0, 0}});
    ASSERT_TRUE(Finished());
    EXPECT_EQ(done, std::vector<bool>{true});
    ASSERT_EQ(arm->movedTo.size(), 1u);
    EXPECT_NEAR(arm->movedTo[0][3], -135, 1e-9);
    EXPECT_NEAR(parameters.originPose[0], 333.33, 0.01);
    // The cosine of half of 225 degrees, 112.5, is -0.3827.
    EXPECT_NEAR(parameters.orientation[0], -0.3827, 1e-4);
    EXPECT_EQ(parameters.cellStates.width, 77);
    EXPECT_EQ(dialogs.progressTitles, std::vector<std::string>{"Moving & Creating Map"});
}

TEST_F(DobotE6MapBuilderTest, PlaneFailuresTellWhyAndStoreNothing)
{
    const E6Pose p1{0, 0, 0, 180, 0, 0}, p2{100, 0, 0, 180, 0, 0}, p3{0, 100, 0, 180, 0, 0};
    const std::string unreachable = "The robot cannot reach the target position on the calculated plane.\n\nThe "
                                    "robot will remain in its current position. Please select reachable calibration "
                                    "points.";
    // Each row breaks one condition and keeps the others good, so the message can only come from
    // that one. A disconnected arm gives the same text as an unreachable target.
    const struct
    {
        const char* name;
        std::vector<E6Pose> poses;
        bool connected;
        bool reachable;
        bool moves;
        std::string message;
    } cases[] = {
        {"collinear", {p1, p2, {200, 0, 0, 180, 0, 0}}, true, true, true,
         "The 3 recorded points are collinear and cannot define a plane."},
        {"repeated", {p1, p1, p3}, true, true, true, "The 3 recorded points are collinear and cannot define a plane."},
        {"unreachable", {p1, p2, p3}, true, false, true, unreachable},
        {"disconnected", {p1, p2, p3}, false, true, true, unreachable},
        {"move failed", {p1, p2, p3}, true, true, false, "Failed to move the robot to the target plane position."},
    };
    for (const auto& c : cases) {
        busy.clear();
        done.clear();
        dialogs.shown.clear();
        arm->movedTo.clear();
        arm->connected = c.connected;
        // The flags are copied into the lambdas, because the fake arm keeps these after the row is
        // gone.
        arm->inverseKinematics = [r = c.reachable](const E6Pose&) { return r; };
        arm->moveUserJoint = [m = c.moves](const E6Pose&) { return m; };
        BuildOnPlane(c.poses);
        ASSERT_TRUE(Finished()) << c.name;
        EXPECT_TRUE(done.empty()) << c.name;
        ASSERT_EQ(dialogs.shown.size(), 1u) << c.name;
        EXPECT_EQ(dialogs.shown[0].text, c.message) << c.name;
        EXPECT_TRUE(parameters.cellStates.IsEmpty()) << c.name;
        // The row whose move fails gets as far as asking for it; the others must end before any
        // move.
        if (c.moves) {
            EXPECT_TRUE(arm->movedTo.empty()) << c.name;
        }
    }
}

// An emergency stop pressed while a build runs ends it wherever it is: no
// map is stored, no box tells of a failure, and the stopped callback comes
// before the last busy one.
TEST_F(DobotE6MapBuilderTest, AnEmergencyStopEndsTheBuildWithoutAMap)
{
    const std::vector<E6Pose> plane{{0, 0, 0, 180, 0, 0}, {100, 0, 0, 180, 0, 0}, {0, 100, 0, 180, 0, 0}};
    // Raises the arm's stop count in the middle of one of its own calls, so the build has to
    // notice the change after that call returns.
    const auto press = [this] { ++arm->emergencyStops; };
    const struct
    {
        const char* name;
        bool onPlane;
        std::function<bool(const E6Pose&)> inverseKinematics;
        std::function<bool(const E6Pose&)> moveUserJoint;
    } cases[] = {
        {"Create Map, while squaring the tool", false, {}, [&](const E6Pose&) {
             press();
             return false;
         }},
        {"Create Map, while the robot checks the border", false,
         [&, asked = std::make_shared<int>(0)](const E6Pose&) {
             // The first question squares the tool; the stop comes amid the border's.
             if (++*asked == 3)
                 press();
             return true;
         },
         {}},
        {"on the plane, while asking whether its origin is reachable", true, [&](const E6Pose&) {
             press();
             return false;
         },
         {}},
        {"on the plane, while moving onto it", true, {}, [&](const E6Pose&) {
             press();
             return false;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        busy.clear();
        done.clear();
        dialogs.shown.clear();
        parameters.cellStates.Resize(5, 5, ScannerCellState::Selected);
        // Both are assigned for every row, empty ones included, so no behaviour carries over from
        // the row before.
        arm->inverseKinematics = c.inverseKinematics;
        arm->moveUserJoint = c.moveUserJoint;
        test::LogCapture log;
        int stopped = 0;
        // The order is checked inside the callback, since the count and the vector read afterwards
        // could not show which came first.
        const auto b = [this, &stopped](bool on) {
            // The stopped callback comes before the end.
            if (!on) {
                EXPECT_EQ(stopped, 1);
            }
            busy.push_back(on);
        };
        const auto d = [this](bool ok) { done.push_back(ok); };
        if (c.onPlane)
            builder->BuildPointBasedMap(plane, frame, &host, arm, arm, true, &parameters, b, d, [&] { ++stopped; });
        else
            builder->BuildE6Map(frame, &host, arm, arm, true, &parameters, b, d, [&] { ++stopped; });
        ASSERT_TRUE(Finished());
        EXPECT_EQ(busy, (std::vector<bool>{true, false}));
        EXPECT_TRUE(done.empty());
        EXPECT_EQ(stopped, 1);
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown.front().text;
        EXPECT_EQ(parameters.cellStates.width, 5);
        EXPECT_EQ(host.mapsShown, 0);
        EXPECT_TRUE(log.Contains("The emergency stop ended the map build: no map was made")) << log.Text();
        // The refused align move must be reported as an emergency stop, not as a failed alignment.
        EXPECT_FALSE(log.Contains("Failed to align orientation")) << log.Text();
    }
}

TEST_F(DobotE6MapBuilderTest, WrongNumberOfPosesOrMissingHostDoNothing)
{
    // One pose instead of the three a plane needs. Neither this call nor the one without a host
    // may report busy at all, not even true.
    BuildOnPlane({{0, 0, 0, 0, 0, 0}});
    builder->BuildE6Map(frame, nullptr, arm, arm, true, &parameters, [this](bool b) { busy.push_back(b); }, {});
    // Lets any queued callback arrive before busy is checked to be empty.
    Pump();
    EXPECT_TRUE(busy.empty());
    EXPECT_FALSE(builder->IsRunning());
}

} // namespace
} // namespace qel
