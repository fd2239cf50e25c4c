#include "RVL/Device/Scanner/Dobot/DobotMagician.h"

#include "RVL/App/UserChoice/UserChoice.h"
#include "RVL/Device/Scanner/Dobot/DobotFrame.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianState.h"
#include "qel/DeviceEnumeration.h"
#include "support/BegunScan.h"
#include "support/ErrorText.h"
#include "support/LockWait.h"
#include "support/MagicianSimulator.h"
#include "support/QelContextScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace qel {
namespace {

using namespace std::chrono_literals;
using test::MagicianSimulator;
using Frames = std::vector<MagicianSimulator::Frame>;

constexpr auto Patience = 20s;
const std::string NotConnected = "The device must be connected before data can be read.";
const std::string EmergencyText = "Emergency stop was activated.";
const std::string NotHomedText = "The robotic arm must be calibrated before use. Click \"Homing\" to begin.";

class RecordingHandler : public TaskEventHandler
{
public:
    TaskEventResponse OnTaskEvent(TaskEvent event, std::int32_t) override
    {
        events.push_back(event);
        return answer;
    }
    std::vector<TaskEvent> events;
    TaskEventResponse answer = TaskEventResponse::GoOn;
};

// Index of the first request with the id at or after `from`; npos when none.
std::size_t Find(const Frames& frames, std::uint8_t id, std::size_t from = 0)
{
    for (std::size_t i = from; i < frames.size(); ++i)
        if (frames[i].id == id)
            return i;
    return std::string::npos;
}

// Millimetre poses computed in single precision land within a micrometre.
::testing::AssertionResult Near(const std::array<float, 3>& actual, const std::array<float, 3>& expected)
{
    for (std::size_t i = 0; i < 3; ++i)
        if (std::abs(actual[i] - expected[i]) > 1e-3f)
            return ::testing::AssertionFailure() << "(" << actual[0] << ", " << actual[1] << ", " << actual[2]
                                                 << ") is not (" << expected[0] << ", " << expected[1] << ", "
                                                 << expected[2] << ")";
    return ::testing::AssertionSuccess();
}

DobotMagicianTimings Quick()
{
    DobotMagicianTimings t;
    t.forceStopPause = 100ms;
    t.poll = 20ms;
    return t;
}

class DobotMagicianArmTest : public ::testing::Test
{
protected:
    void SetUp() override { SetThreadTaskEventHandler(&handler); }
    void TearDown() override { SetThreadTaskEventHandler(nullptr); }

    void Open(DobotMagicianTimings timings = Quick())
    {
        arm = std::make_unique<DobotMagician>(sim.PortPath(), timings);
        ASSERT_TRUE(arm->Connect());
    }
    void OpenHomed(DobotMagicianTimings timings = Quick())
    {
        Open(timings);
        arm->Home();
    }

    // A scan of the given cells (grid coordinates) at the height, restored
    // into the arm and begun.
    void StartScan(const std::vector<std::array<int, 2>>& cells, std::int16_t height, bool rail = false,
                   std::array<float, 3> lastTarget = {})
    {
        DobotMagicianParameters params;
        params.SetUseRail(rail);
        for (auto [x, y] : cells)
            params.heights.At(x, y) = height;
        auto state = params.CreateState();
        static_cast<DobotMagicianState&>(*state).lastTarget = lastTarget;
        arm->RestoreState(state.get());
        arm->InitScan();
    }

    // Steps until the walk reports something other than NoNewPosition.
    ScanStatus Step()
    {
        const auto limit = std::chrono::steady_clock::now() + Patience;
        for (;;) {
            const auto status = arm->NextScanPosition();
            if (status != ScanStatus::NoNewPosition || std::chrono::steady_clock::now() > limit)
                return status;
        }
    }

    std::array<float, 3> Target(const MagicianSimulator::Frame& move)
    {
        return {move.FloatAt(1), move.FloatAt(5), move.FloatAt(9)};
    }

    test::QelContextScope context;
    MagicianSimulator sim;
    RecordingHandler handler;
    std::unique_ptr<DobotMagician> arm;
};

TEST_F(DobotMagicianArmTest, ConnectClearsAlarmsStartsQueueSendsSettingsThenPolls)
{
    sim.SetPose(190, 5, 30);
    sim.SetRailPosition(120);
    Open();
    const auto frames = sim.Frames();
    ASSERT_GE(frames.size(), 9u);
    const std::uint8_t expected[] = {20, 240, 60, 70, 71, 80, 81, 82, 30};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(frames[i].id, expected[i]) << i;
        EXPECT_TRUE(frames[i].Write()) << i;
    }
    EXPECT_EQ(frames[0].parameters, std::string(8, '\0'));
    EXPECT_FLOAT_EQ(frames[8].FloatAt(0), 200);
    EXPECT_FLOAT_EQ(frames[8].FloatAt(8), 75);
    ASSERT_TRUE(sim.WaitUntil([](const Frames& f) { return Find(f, 13) != std::string::npos; }, Patience));
    const auto limit = std::chrono::steady_clock::now() + Patience;
    while (arm->GetRailPosition() != 120.0f && std::chrono::steady_clock::now() < limit)
        sim.WaitUntil([n = sim.Frames().size()](const Frames& f) { return f.size() > n + 1; }, 1s);
    EXPECT_EQ(arm->GetPose(), (std::array<float, 3>{190, 5, 30}));
    EXPECT_FLOAT_EQ(arm->GetRailPosition(), 120);
    EXPECT_TRUE(arm->Connect()); // already connected: nothing more happens
    arm->Disconnect();
    EXPECT_FALSE(arm->IsConnected());
    // The poller has ended before the queue's stop: nothing comes after it.
    EXPECT_EQ(sim.Frames().back().id, 241);
}

TEST_F(DobotMagicianArmTest, ClosedPortThrowsBeforeSendingAnything)
{
    arm = std::make_unique<DobotMagician>(sim.PortPath(), Quick());
    const std::vector<std::function<void()>> commands = {
        [&] { arm->ReadPose(); },           [&] { arm->GetAlarms(); },
        [&] { arm->ClearAlarms(); },        [&] { arm->StartQueue(); },
        [&] { arm->GetCurrentQueueIndex(); }, [&] { arm->Home(); },
        [&] { arm->ReadDeviceName(); },     [&] { arm->SetRailEnabled(true); },
    };
    for (const auto& command : commands)
        EXPECT_EQ(test::ExceptionText(command), NotConnected);
    EXPECT_TRUE(sim.Frames().empty());
}

TEST_F(DobotMagicianArmTest, BrokenRepliesEndInTheirErrorsAndLeaveTheLineClean)
{
    auto timings = Quick();
    timings.reply = 1s;
    Open(timings);
    struct Case
    {
        MagicianSimulator::Misreply how;
        std::string text;
    };
    const Case cases[] = {
        {MagicianSimulator::Misreply::HeaderOnly,
         "There was an error communicating with the DOBOT Magician: Bad mirror"},
        {MagicianSimulator::Misreply::WrongId, "There was an error communicating with the DOBOT Magician: Bad mirror"},
        {MagicianSimulator::Misreply::Silence,
         "The robotic arm is no longer responding. If this problem repeats, try restarting the unit."},
    };
    for (const auto& c : cases) {
        sim.Misanswer(246, c.how);
        EXPECT_EQ(test::ExceptionText([&] { arm->GetCurrentQueueIndex(); }), c.text);
        // The next exchange is not confused by what was left over.
        sim.SetAlarms({0, 0, 3, 0, 0, 0, 0, 0});
        EXPECT_EQ(arm->GetAlarms()[2], 3);
    }
}

TEST_F(DobotMagicianArmTest, StrayBytesAfterAReplyAreDrainedAndTheLineAnswersAgain)
{
    auto timings = Quick();
    timings.reply = 1s;
    // The periodic thread polls once and then leaves the line to the test.
    timings.poll = std::chrono::hours(1);
    Open(timings);
    ASSERT_TRUE(sim.WaitUntil([](const Frames& f) { return Find(f, 13) != std::string::npos; }, Patience));
    const std::string alarms = {0, 0, 3, 0, 0, 0, 0, 0};
    sim.SetAlarms({0, 0, 3, 0, 0, 0, 0, 0});
    struct Case
    {
        const char* name;
        std::uint8_t repliedId; // 20 answers the request, 21 does not
        std::size_t stray;      // fewer than one drain read takes, and more
    };
    const Case cases[] = {
        {"answer", 20, 20},
        {"answer", 20, 1500},
        {"wrong answer", 21, 20},
        {"wrong answer", 21, 1500},
    };
    // The third alarm byte, or the error the exchange ended in.
    const auto exchange = [&]() -> std::string {
        try {
            return std::to_string(arm->GetAlarms()[2]);
        }
        catch (const std::exception& e) {
            return e.what();
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " and " + std::to_string(c.stray) + " stray bytes");
        sim.AnswerRaw(20, BuildDobotFrame(c.repliedId, false, false, alarms) + std::string(c.stray, 'U'));
        // The exchange that meets the stray bytes fails and drains the line:
        // the one answered in front of them, or the next.
        if (c.repliedId == 20) {
            EXPECT_EQ(exchange(), "3");
        }
        EXPECT_EQ(exchange(), "There was an error communicating with the DOBOT Magician: Bad mirror");
        for (int later = 0; later < 3; ++later)
            EXPECT_EQ(exchange(), "3") << "exchange " << later;
    }
}

TEST_F(DobotMagicianArmTest, ReplyWithoutParametersWritesNothingAndLongReplyIsCut)
{
    Open();
    const auto poseRequest = BuildDobotFrame(10, false, false, {});
    sim.Misanswer(10, MagicianSimulator::Misreply::NoParameters);
    std::array<std::uint8_t, 32> buffer;
    buffer.fill(0x5A);
    // The periodic poll may take the scripted reply first; ask until it is ours.
    std::size_t copied = 1;
    const auto limit = std::chrono::steady_clock::now() + Patience;
    while (copied != 0 && std::chrono::steady_clock::now() < limit) {
        copied = arm->Transact(poseRequest, buffer.data(), buffer.size());
        if (copied != 0) {
            sim.Misanswer(10, MagicianSimulator::Misreply::NoParameters);
            buffer.fill(0x5A);
        }
    }
    EXPECT_EQ(copied, 0u);
    EXPECT_EQ(buffer[0], 0x5A);
    EXPECT_EQ(buffer[31], 0x5A);
    EXPECT_EQ(arm->Transact(poseRequest, buffer.data(), 12), 12u);
    EXPECT_EQ(buffer[12], 0x5A);
}

TEST_F(DobotMagicianArmTest, TwoCellWalkQueuesEachCellAndFinishes)
{
    OpenHomed();
    // Column 0 and 1, row 10.
    StartScan({{45, 25}, {46, 25}}, 10);
    ASSERT_EQ(Step(), ScanStatus::Moved);
    const auto first = arm->GetCurrentPosition();
    EXPECT_FLOAT_EQ(first[0], 0.00375f);
    EXPECT_FLOAT_EQ(first[1], 0.07875f);
    EXPECT_FLOAT_EQ(first[2], 0.01f);
    ASSERT_EQ(Step(), ScanStatus::Moved);
    EXPECT_FLOAT_EQ(arm->GetCurrentPosition()[0], 0.01125f);
    EXPECT_EQ(Step(), ScanStatus::Finished);

    const auto moves = sim.FramesWithId(84);
    // From the start position far away: lift, across, down; then one step.
    ASSERT_EQ(moves.size(), 4u);
    EXPECT_TRUE(Near(Target(moves[2]), {200, 0, 10}));
    EXPECT_TRUE(Near(Target(moves[3]), {200, 7.5f, 10}));
    for (const auto& move : moves) {
        EXPECT_TRUE(move.Queued());
        EXPECT_EQ(move.parameters.size(), 17u);
        EXPECT_EQ(move.parameters[0], 1);
    }
    EXPECT_TRUE(Near(sim.Pose(), {200, 7.5f, 10}));
    float progress = 0;
    ASSERT_TRUE(arm->GetProgress(progress));
    EXPECT_FLOAT_EQ(progress, 1.0f);
}

TEST_F(DobotMagicianArmTest, InterleavedScanAsksBeforeTheSecondPass)
{
    struct Case
    {
        TaskEventResponse answer;
        int moved;
        std::vector<TaskEvent> events;
    };
    const Case cases[] = {
        {TaskEventResponse::GoOn, 4, {TaskEvent::RotateProbe}},
        {TaskEventResponse::Declined, 2, {TaskEvent::RotateProbe, TaskEvent::Finished}},
    };
    OpenHomed();
    for (const auto& c : cases) {
        handler.events.clear();
        handler.answer = c.answer;
        DobotMagicianParameters params;
        params.SetOrthogonal(true);
        params.heights.At(45, 25) = 10;
        params.heights.At(46, 25) = 10;
        auto state = params.CreateState();
        arm->RestoreState(state.get());
        arm->InitScan();
        int moved = 0;
        std::vector<std::array<float, 3>> positions;
        for (auto status = Step(); status == ScanStatus::Moved; status = Step()) {
            ++moved;
            positions.push_back(arm->GetCurrentPosition());
        }
        EXPECT_EQ(moved, c.moved);
        EXPECT_EQ(handler.events, c.events);
        if (moved == 4) {
            // The second pass visits the same positions in the same order.
            EXPECT_EQ(positions[2], positions[0]);
            EXPECT_EQ(positions[3], positions[1]);
        }
    }
}

TEST_F(DobotMagicianArmTest, RailWalkMovesTheRailForTheColumn)
{
    sim.SetRailEnabled(true);
    OpenHomed();
    StartScan({{0, 10}}, 10, true);
    ASSERT_EQ(Step(), ScanStatus::Moved);
    const auto moves = sim.FramesWithId(86);
    ASSERT_FALSE(moves.empty());
    const auto& last = moves.back();
    EXPECT_EQ(last.parameters.size(), 21u);
    EXPECT_FLOAT_EQ(last.FloatAt(1), 200);
    EXPECT_FLOAT_EQ(last.FloatAt(5), 0);
    EXPECT_FLOAT_EQ(last.FloatAt(9), 10);
    EXPECT_FLOAT_EQ(last.FloatAt(17), 933.75f);
    EXPECT_EQ(sim.Count(84), 0u);
    EXPECT_EQ(Step(), ScanStatus::Finished);
}

TEST_F(DobotMagicianArmTest, CellsOutOfReachAreSkippedWithAnEvent)
{
    struct Case
    {
        int row;
        std::int16_t height;
        const char* why;
    };
    const Case cases[] = {
        {3 + 15, 10, "147.5 mm from the base: nearer than the arm reaches"},
        {10 + 15, 200, "200 mm high at 200 mm: above the upper limit"},
        {10 + 15, -90, "below the lower limit"},
    };
    OpenHomed();
    for (const auto& c : cases) {
        handler.events.clear();
        StartScan({{45, c.row}}, c.height);
        EXPECT_EQ(arm->NextScanPosition(), ScanStatus::NoNewPosition) << c.why;
        EXPECT_EQ(handler.events, std::vector<TaskEvent>{TaskEvent::PositionUnreachable}) << c.why;
        EXPECT_EQ(arm->NextScanPosition(), ScanStatus::Finished) << c.why;
    }
    EXPECT_EQ(sim.Count(84), 0u);
}

TEST_F(DobotMagicianArmTest, ApproachLiftsOnlyForFarOrHeightChangingMoves)
{
    struct Case
    {
        float dxCells;
        float dyCells;
        float lastZ;
        std::size_t moves;
        std::array<float, 3> firstMove;
        const char* why;
    };
    // The arm stands at (190, 5, 30); the cell's pose is (200, 0, 10).
    const Case cases[] = {
        {2, 0, 0.01f, 3, {190, 5, 90}, "two cells away: lift 60 mm, across, down"},
        {1, 1, 0.01f, 1, {200, 0, 10}, "one cell diagonally: straight there"},
        {0, 0, 0.005f, 2, {190, 5, 10}, "rising: up where it stands first"},
        {0, 0, 0.02f, 2, {200, 0, 30}, "falling: across at its height first"},
        {0, 0, 0.0104f, 1, {200, 0, 10}, "less than half a millimetre: no extra move"},
    };
    OpenHomed();
    for (const auto& c : cases) {
        sim.SetPose(190, 5, 30);
        const auto before = sim.Count(84);
        StartScan({{45, 25}}, 10, false, {0.00375f - c.dxCells * 0.0075f, 0.07875f - c.dyCells * 0.0075f, c.lastZ});
        ASSERT_EQ(arm->NextScanPosition(), ScanStatus::NoNewPosition) << c.why;
        const auto moves = sim.FramesWithId(84);
        ASSERT_EQ(moves.size() - before, c.moves) << c.why;
        EXPECT_TRUE(Near(Target(moves[before]), c.firstMove)) << c.why;
        EXPECT_TRUE(Near(Target(moves.back()), {200, 0, 10})) << c.why;
        ASSERT_EQ(Step(), ScanStatus::Moved) << c.why;
    }
}

TEST_F(DobotMagicianArmTest, StuckMoveClearsTheQueueAndThrows)
{
    auto timings = Quick();
    timings.moveDeadline = 300ms;
    OpenHomed(timings);
    sim.StallMoves(true);
    StartScan({{45, 25}}, 10);
    const auto text = test::ExceptionText([&] { Step(); });
    EXPECT_EQ(text, "The robotic arm has stopped moving. Please make sure your height selections are reachable.");
    const auto frames = sim.Frames();
    const auto clear = Find(frames, 245, Find(frames, 84));
    ASSERT_NE(clear, std::string::npos);
    EXPECT_NE(Find(frames, 110, clear), std::string::npos);
}

TEST_F(DobotMagicianArmTest, AlarmsAfterQueuingAreClearedAndThrown)
{
    OpenHomed();
    sim.SetAlarms({0, 2, 0, 0, 0, 0, 0, 9});
    StartScan({{45, 25}}, 10);
    const auto text = test::ExceptionText([&] { arm->NextScanPosition(); });
    EXPECT_EQ(text, DobotMagician::FormatAlarms({0, 2, 0, 0, 0, 0, 0, 9}));
    const auto frames = sim.Frames();
    bool cleared = false;
    for (auto i = Find(frames, 84); i < frames.size() && !cleared; ++i)
        cleared = frames[i].id == 20 && frames[i].Write();
    EXPECT_TRUE(cleared);
    EXPECT_EQ(arm->GetAlarms(), (std::array<std::uint8_t, 8>{}));
}

TEST_F(DobotMagicianArmTest, QueryInfoFallsBackToThePortWhenTheArmHasNoSerial)
{
    struct Case
    {
        std::string name;
        std::string serial;
        std::string expected;
    };
    const Case cases[] = {
        {"Magician", "DM1234", "DM1234"},
        {"Magician", "", "DT-" + sim.PortPath()},
        {"", "DM1234", "DT-" + sim.PortPath()},
        // Bytes outside ASCII at either end are line noise.
        {"Magician", "\xFF\x80" "DM42\x81", "DM42"},
    };
    Open();
    for (const auto& c : cases) {
        sim.SetIdentity(c.name, c.serial);
        arm->QueryInfo();
        EXPECT_EQ(arm->serial, c.expected);
        EXPECT_EQ(arm->model, "Sondel-DBM");
        EXPECT_EQ(arm->manufacturer, "DOBOT");
    }
}

TEST_F(DobotMagicianArmTest, JogNeedsHomingAndMapsDirections)
{
    Open();
    EXPECT_EQ(test::ExceptionText([&] { arm->Jog(DobotMagicianDirection::XPlus); }),
              "The robotic arm must be calibrated before use. Click \"Homing\" to begin.");
    EXPECT_EQ(sim.Count(73), 0u);
    arm->Home();
    EXPECT_TRUE(arm->IsHomed());
    const std::pair<int, char> cases[] = {{0, 5}, {1, 4}, {2, 6}, {3, 3}, {4, 1}, {5, 2}, {7, 0}, {-1, 0}};
    for (auto [direction, command] : cases) {
        EXPECT_TRUE(arm->Jog(static_cast<DobotMagicianDirection>(direction)));
        const auto jog = sim.FramesWithId(73).back();
        EXPECT_TRUE(jog.Queued());
        EXPECT_EQ(jog.parameters, std::string({0, command})) << direction;
    }
    arm->StopJog();
    EXPECT_EQ(sim.FramesWithId(73).back().parameters, std::string(2, '\0'));
}

TEST_F(DobotMagicianArmTest, JogRefusedOnlyUntilTheStopIsCarriedOut)
{
    OpenHomed();
    arm->EmergencyStop();
    EXPECT_EQ(test::ExceptionText([&] { arm->Jog(DobotMagicianDirection::ZUp); }), EmergencyText);
    ASSERT_TRUE(sim.WaitUntil([](const Frames& f) { return Find(f, 240, Find(f, 242)) != std::string::npos; },
                              Patience));
    // The flag drops right after the queue restarts.
    const auto limit = std::chrono::steady_clock::now() + Patience;
    bool jogged = false;
    while (!jogged && std::chrono::steady_clock::now() < limit) {
        try {
            jogged = arm->Jog(DobotMagicianDirection::ZUp);
        }
        catch (const std::runtime_error&) {
        }
    }
    EXPECT_TRUE(jogged);
}

TEST_F(DobotMagicianArmTest, StopIsCarriedOutAtOnceNotAtTheNextPoll)
{
    auto timings = Quick();
    timings.poll = std::chrono::hours(1);
    OpenHomed(timings);
    ASSERT_TRUE(sim.WaitUntil([](const Frames& f) { return Find(f, 13) != std::string::npos; }, Patience));
    arm->EmergencyStop();
    EXPECT_TRUE(sim.WaitUntil([](const Frames& f) { return Find(f, 242) != std::string::npos; }, Patience));
}

// Whether every force stop since `from` has been followed by its restart of
// the queue and the poller polls again after the last: the stops are over.
bool StopsOver(const Frames& frames, std::size_t from)
{
    std::size_t stops = 0;
    std::size_t restarts = 0;
    std::size_t lastRestart = std::string::npos;
    for (std::size_t i = from; i < frames.size(); ++i) {
        if (frames[i].id == 242)
            ++stops;
        else if (frames[i].id == 240 && restarts < stops) {
            ++restarts;
            lastRestart = i;
        }
    }
    return stops > 0 && restarts == stops && Find(frames, 10, lastRestart) != std::string::npos;
}

// What a call threw; empty when it went through.
std::string Outcome(const std::function<void()>& call)
{
    try {
        call();
    }
    catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// The arm is slow to answer: it holds its reply to one command, and answers
// the force stop at once or only after that reply. The stop goes out while
// the reply is held, whoever waits for it; the exchange gets its own reply
// once the arm lets it go, and the exchanges after it theirs.
TEST_F(DobotMagicianArmTest, AStopGoesOutWhileTheArmHoldsAReplyAndEveryExchangeKeepsItsOwn)
{
    using Later = MagicianSimulator::Later;
    const std::array<std::uint8_t, 8> alarms{1, 2, 3, 4, 5, 6, 7, 8};
    struct Case
    {
        const char* name;
        std::uint8_t held;
        // Runs on a thread of its own; null: the poller's own exchange.
        std::function<std::string()> call;
        std::string expected;
    };
    const auto text = [](const std::array<std::uint8_t, 8>& bytes) { return std::string(bytes.begin(), bytes.end()); };
    const Case cases[] = {
        {"the poller's pose", 10, nullptr, ""},
        {"alarms asked from the panel", 20, [&] { return text(arm->GetAlarms()); }, text(alarms)},
        {"the arm's name", 1, [&] { return arm->ReadDeviceName(); }, "Magician-7"},
        {"a jog", 73, [&] { return Outcome([&] { arm->Jog(DobotMagicianDirection::ZUp); }); }, ""},
        {"a move", 84, [&] { return Outcome([&] { arm->MoveTo(200, 0, 40); }); }, ""},
        {"a home", 31, [&] { return Outcome([&] { arm->Home(); }); }, ""},
    };
    auto timings = Quick();
    // Answers kept back below are let go by the test, not given up: an
    // exchange the stop waited for would hold it as long as the test runs.
    timings.reply = std::chrono::hours(1);
    sim.SetIdentity("Magician-7", "DM7");
    for (const Later later : {Later::AnsweredAtOnce, Later::AnsweredAfterIt}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (later == Later::AnsweredAtOnce
                                                              ? ", the stop answered at once"
                                                              : ", the stop answered after the held reply"));
            sim.SetMoveDuration(0ms);
            sim.StallMoves(false);
            ASSERT_NO_FATAL_FAILURE(OpenHomed(timings));
            // Connecting cleared them.
            sim.SetAlarms(alarms);
            // Moves and homes run until the stop cuts them.
            sim.StallMoves(true);
            const auto start = sim.Frames().size();
            sim.HoldAnswer(c.held, later);
            std::future<std::string> exchange;
            if (c.call)
                exchange = std::async(std::launch::async, c.call);
            ASSERT_TRUE(sim.WaitForHeld(Patience));
            auto stop = std::async(std::launch::async, [&] { arm->EmergencyStop(); });
            EXPECT_TRUE(sim.WaitUntil([start](const Frames& f) { return Find(f, 242, start) != std::string::npos; },
                                      Patience))
                << "the stop waited for the held reply";
            EXPECT_TRUE(sim.Holding());
            if (exchange.valid()) {
                EXPECT_EQ(exchange.wait_for(0s), std::future_status::timeout) << "the exchange gave up its reply";
            }
            sim.ReleaseHeld();
            stop.get();
            if (exchange.valid()) {
                EXPECT_EQ(exchange.get(), c.expected);
            }
            // The stop's reply, read or still to come, belongs to no one.
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(text(arm->GetAlarms()), text(alarms));
                EXPECT_EQ(arm->ReadDeviceName(), "Magician-7");
            }
            if (c.held == 31) {
                // A home the stop cut must be done again.
                const auto limit = std::chrono::steady_clock::now() + Patience;
                while (arm->IsHomed() && std::chrono::steady_clock::now() < limit)
                    sim.WaitUntil([n = sim.Frames().size()](const Frames& f) { return f.size() > n; }, 20ms);
                EXPECT_FALSE(arm->IsHomed());
            }
            arm.reset();
        }
    }
}

// A jog, move or home given before a stop is never sent after it: not when
// it waits behind an exchange whose reply the arm holds while the stop is
// pressed, nor when it comes to be sent only after the stop is over.
TEST_F(DobotMagicianArmTest, AMotionGivenBeforeAStopIsNeverSentAfterIt)
{
    struct Case
    {
        const char* name;
        std::uint8_t id;
        std::function<void(std::uint64_t mark)> motion;
    };
    const Case cases[] = {
        {"a jog", 73, [&](std::uint64_t mark) { arm->Jog(DobotMagicianDirection::XPlus, mark); }},
        {"a rail move", 86, [&](std::uint64_t mark) { arm->MoveToWithRail(200, 0, 75, 300, mark); }},
        {"a home", 31, [&](std::uint64_t mark) { arm->Home(mark); }},
        {"a move taking its mark when called", 84, [&](std::uint64_t) { arm->MoveTo(200, 0, 40); }},
    };
    auto timings = Quick();
    // The answer kept back below is let go by the test, not given up.
    timings.reply = Patience;
    sim.SetMoveDuration(0ms);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(OpenHomed(timings));
        // Waiting behind an exchange whose reply the arm holds.
        sim.HoldAnswer(20);
        auto alarms = std::async(std::launch::async, [&] { return arm->GetAlarms(); });
        ASSERT_TRUE(sim.WaitForHeld(Patience));
        std::promise<int> motionThread;
        auto motion = std::async(std::launch::async, [&] {
            motionThread.set_value(test::CurrentThreadId());
            return Outcome([&] { c.motion(arm->StopMark()); });
        });
        ASSERT_TRUE(test::WaitUntilBlockedOnALock(motionThread.get_future().get(), Patience));
        const auto start = sim.Frames().size();
        arm->EmergencyStop();
        sim.ReleaseHeld();
        alarms.get();
        EXPECT_EQ(motion.get(), EmergencyText);
        // Answered, so the arm has read all that came before.
        arm->GetAlarms();
        auto frames = sim.Frames();
        ASSERT_NE(Find(frames, 242, start), std::string::npos);
        EXPECT_EQ(Find(frames, c.id, start), std::string::npos) << "sent after the stop";

        if (c.id != 84) {
            // Given before a stop that is over by the time it is sent.
            ASSERT_TRUE(sim.WaitUntil([start](const Frames& f) { return StopsOver(f, start); }, Patience));
            const auto mark = arm->StopMark();
            const auto stopAt = sim.Frames().size();
            arm->EmergencyStop();
            ASSERT_TRUE(sim.WaitUntil([stopAt](const Frames& f) { return StopsOver(f, stopAt); }, Patience));
            EXPECT_EQ(Outcome([&] { c.motion(mark); }), EmergencyText);
            arm->GetAlarms();
            EXPECT_EQ(Find(sim.Frames(), c.id, stopAt), std::string::npos) << "sent after the stop";
            // Given now, it goes.
            arm->Home();
            EXPECT_EQ(Outcome([&] { c.motion(arm->StopMark()); }), "");
            arm->GetAlarms();
            EXPECT_NE(Find(sim.Frames(), c.id, stopAt), std::string::npos);
        }
        arm.reset();
    }
}

// Exchanges from several threads, the panel's, the task's and the poller's,
// while stops go out among them: each exchange reads its own reply.
TEST_F(DobotMagicianArmTest, ConcurrentExchangesAndStopsEachReadTheirOwnReplies)
{
    constexpr int Stops = 8;
    constexpr int LeastExchanges = 50;
    const std::array<std::uint8_t, 8> alarms{9, 0, 4, 0, 2, 0, 0, 1};
    sim.SetIdentity("Magician-3", "DM3");
    sim.SetMoveDuration(0ms);
    ASSERT_NO_FATAL_FAILURE(OpenHomed());
    // Connecting cleared the alarms; the home left the arm elsewhere.
    sim.SetAlarms(alarms);
    sim.SetPose(210, -5, 33);
    std::atomic<bool> stopsDone{false};
    struct Caller
    {
        const char* name;
        std::function<bool()> exchange; // true when the reply was its own
    };
    const Caller callers[] = {
        {"alarms", [&] { return arm->GetAlarms() == alarms; }},
        {"name", [&] { return arm->ReadDeviceName() == "Magician-3"; }},
        {"pose", [&] { return arm->ReadPose() == std::array<float, 3>{210, -5, 33}; }},
    };
    std::vector<std::future<std::string>> running;
    for (const Caller& caller : callers)
        running.push_back(std::async(std::launch::async, [&caller, &stopsDone] {
            for (int n = 0; n < LeastExchanges || !stopsDone; ++n) {
                std::string failure;
                try {
                    if (!caller.exchange())
                        failure = "another reply";
                }
                catch (const std::exception& e) {
                    failure = e.what();
                }
                if (!failure.empty())
                    return std::string(caller.name) + ", exchange " + std::to_string(n) + ": " + failure;
            }
            return std::string();
        }));
    for (int stop = 0; stop < Stops; ++stop) {
        const auto before = sim.Count(242);
        arm->EmergencyStop();
        ASSERT_TRUE(sim.WaitUntil([&](const Frames& f) { return std::count_if(f.begin(), f.end(), [](const auto& x) {
                                                               return x.id == 242;
                                                           }) > static_cast<std::ptrdiff_t>(before); },
                                  Patience));
    }
    stopsDone = true;
    for (auto& caller : running)
        EXPECT_EQ(caller.get(), "");
}

// The failing scan task's order: the stop, the scan's next step throws, the
// scan ends and the arm is released, all at once, while the arm still moves.
TEST_F(DobotMagicianArmTest, StopDuringAMoveForceStopsItEvenWhenTheScanEndsAtOnce)
{
    enum class Release { Disconnect, Destroy };
    constexpr int Rounds = 50;
    for (const auto release : {Release::Disconnect, Release::Destroy}) {
        for (int round = 0; round < Rounds; ++round) {
            SCOPED_TRACE(testing::Message() << (release == Release::Disconnect ? "Disconnect" : "destruction")
                                            << ", round " << round);
            sim.SetMoveDuration(0ms);
            ASSERT_NO_FATAL_FAILURE(OpenHomed());
            sim.SetMoveDuration(3s);
            // The walk's last target is the cell itself: one move, without approach.
            StartScan({{45, 25}}, 10, false, {0.00375f, 0.07875f, 0.01f});
            const auto start = sim.Frames().size();
            const auto cutBefore = sim.CutMoves().size();
            ASSERT_EQ(arm->NextScanPosition(), ScanStatus::NoNewPosition); // the move is under way
            arm->EmergencyStop();
            EXPECT_EQ(test::ExceptionText([&] { arm->NextScanPosition(); }), EmergencyText);
            arm->FinishScan();
            if (release == Release::Disconnect)
                arm->Disconnect();
            else
                arm.reset();

            // Every round is checked to its end, so that a failure says in
            // how many of them the arm went on moving.
            const auto frames = sim.Frames();
            const auto stop = Find(frames, 242, start);
            EXPECT_NE(stop, std::string::npos) << "no forced stop";
            if (release == Release::Disconnect) {
                EXPECT_LT(stop, Find(frames, 241, start));
                EXPECT_EQ(frames.back().id, 241);
            }
            const auto cut = sim.CutMoves();
            EXPECT_EQ(cut.size(), cutBefore + 1);
            if (cut.size() > cutBefore) {
                EXPECT_TRUE(Near(Target(cut.back()), {200, 0, 10}));
            }
            arm.reset();
        }
    }
}

// The emergency-stop panel stops every registered arm, connected or not.
TEST_F(DobotMagicianArmTest, StopWhileNotConnectedIsNotCarriedIntoTheNextConnection)
{
    const std::pair<const char*, bool> cases[] = {{"never connected", false}, {"after a disconnect", true}};
    for (const auto& [name, connectedBefore] : cases) {
        SCOPED_TRACE(name);
        sim.SetMoveDuration(0ms);
        arm = std::make_unique<DobotMagician>(sim.PortPath(), Quick());
        if (connectedBefore) {
            ASSERT_TRUE(arm->Connect());
            arm->Disconnect();
        }
        arm->EmergencyStop();
        // The home stays under way long enough for a stop to cut it.
        sim.SetMoveDuration(300ms);
        const auto start = sim.Frames().size();
        const auto cutBefore = sim.CutMoves().size();
        ASSERT_TRUE(arm->Connect());
        arm->Home();
        // A stop left for the poller is the first thing it does, before it polls.
        ASSERT_TRUE(sim.WaitUntil(
            [start](const Frames& f) { return Find(f, 10, Find(f, 31, start)) != std::string::npos; }, Patience));
        EXPECT_EQ(Find(sim.Frames(), 242, start), std::string::npos) << "a stop from before the connection";
        sim.SetMoveDuration(0ms);
        StartScan({{45, 25}}, 10);
        EXPECT_EQ(Step(), ScanStatus::Moved);
        EXPECT_EQ(sim.CutMoves().size(), cutBefore) << "the home or the scan was cut short";
        EXPECT_TRUE(Near(sim.Pose(), {200, 0, 10}));
        arm.reset();
    }
}

// What a home threw; empty when it went through.
std::string HomeOutcome(DobotMagician& arm)
{
    try {
        arm.Home();
    }
    catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// The arm answers a home with its queue index, or, as some replies come,
// without one; then it cannot tell when the home ended.
constexpr std::pair<const char*, bool> HomeReplies[] = {{"home answered with its index", false},
                                                        {"home answered without an index", true}};

TEST_F(DobotMagicianArmTest, HomeCutShortByAStopMustBeDoneAgainBeforeTheArmMoves)
{
    const std::pair<const char*, bool> cases[] = {{"stop while homing", false}, {"stop after the home ended", true}};
    Open();
    for (const auto& [reply, withoutIndex] : HomeReplies) {
        for (const auto& [name, homeEnds] : cases) {
            SCOPED_TRACE(testing::Message() << reply << ", " << name);
            sim.AnswerHomeWithoutIndex(withoutIndex);
            sim.SetPose(150, 20, 40);
            sim.StallMoves(!homeEnds);
            arm->Home();
            EXPECT_TRUE(arm->IsHomed()); // as soon as the home is on its way
            EXPECT_TRUE(sim.FramesWithId(31).back().Queued());
            if (homeEnds) {
                const auto limit = std::chrono::steady_clock::now() + Patience;
                while (!sim.Homed() && std::chrono::steady_clock::now() < limit)
                    sim.WaitUntil([n = sim.Frames().size()](const Frames& f) { return f.size() > n; }, 100ms);
                ASSERT_TRUE(sim.Homed());
            }
            const auto start = sim.Frames().size();
            const auto cutBefore = sim.CutMoves().size();
            arm->EmergencyStop();
            // Jogs are refused for the stop until it has been carried out; then
            // only a home the arm has shown to have ended lets the arm move.
            std::string refusal = EmergencyText;
            const auto limit = std::chrono::steady_clock::now() + Patience;
            while (refusal == EmergencyText && std::chrono::steady_clock::now() < limit) {
                try {
                    arm->Jog(DobotMagicianDirection::ZUp);
                    refusal.clear();
                }
                catch (const std::runtime_error& e) {
                    refusal = e.what();
                    if (refusal == EmergencyText)
                        sim.WaitUntil([n = sim.Frames().size()](const Frames& f) { return f.size() > n; }, 20ms);
                }
            }
            if (homeEnds) {
                EXPECT_EQ(sim.CutMoves().size(), cutBefore);
                // Without an index the arm never showed the home had ended:
                // the stop counts it as cut.
                EXPECT_EQ(refusal, withoutIndex ? NotHomedText : "");
                EXPECT_EQ(arm->IsHomed(), !withoutIndex);
                if (!withoutIndex)
                    continue;
            }
            else {
                ASSERT_EQ(sim.CutMoves().size(), cutBefore + 1);
                EXPECT_EQ(sim.CutMoves().back().id, 31);
                EXPECT_FALSE(sim.Homed());
                EXPECT_EQ(refusal, NotHomedText);
                EXPECT_FALSE(arm->IsHomed());
            }
            EXPECT_EQ(test::ExceptionText([&] { arm->MoveTo(200, 0, 75); }), NotHomedText);
            EXPECT_EQ(test::ExceptionText([&] { arm->MoveToWithRail(200, 0, 75, 500); }), NotHomedText);
            const auto frames = sim.Frames();
            for (std::uint8_t move : {73, 84, 86})
                EXPECT_EQ(Find(frames, move, start), std::string::npos) << "command " << int{move} << " sent";
            // Homed again, it moves.
            sim.StallMoves(false);
            const auto moves = sim.Count(84);
            arm->Home();
            EXPECT_TRUE(arm->IsHomed());
            EXPECT_TRUE(arm->Jog(DobotMagicianDirection::ZUp));
            arm->MoveTo(200, 0, 75);
            EXPECT_EQ(sim.Count(84), moves + 1);
        }
    }
}

// A home is never taken and then dropped without a word: while a stop is
// carried out it is refused; a home sent before the stop is judged by it;
// one sent after the restart runs to its end and counts.
TEST_F(DobotMagicianArmTest, HomeAtAnyMomentOfAStopIsRefusedOrRunsToItsEnd)
{
    enum class Moment { InThePause, DuringTheRestart, WhileTheHomeIsSent, AfterTheRestart };
    const std::pair<Moment, const char*> moments[] = {{Moment::InThePause, "in the pause after the forced stop"},
                                                      {Moment::DuringTheRestart, "during the restart of the queue"},
                                                      {Moment::WhileTheHomeIsSent, "while the home is being sent"},
                                                      {Moment::AfterTheRestart, "after the restart"}};
    for (const auto& [reply, withoutIndex] : HomeReplies) {
        for (const auto& [moment, name] : moments) {
            SCOPED_TRACE(testing::Message() << reply << ", home " << name);
            sim.AnswerHomeWithoutIndex(withoutIndex);
            sim.StallMoves(false);
            sim.SetMoveDuration(0ms);
            auto timings = Quick();
            // Answers kept back below are let go by the test, not given up.
            timings.reply = Patience;
            if (moment == Moment::InThePause)
                timings.forceStopPause = Patience; // ended by the release of the arm
            ASSERT_NO_FATAL_FAILURE(Open(timings));
            const auto start = sim.Frames().size();
            const auto homes = sim.Count(31);
            const auto afterStop = [start](const Frames& f, std::uint8_t id) { return Find(f, id, Find(f, 242, start)); };

            if (moment == Moment::WhileTheHomeIsSent) {
                // The home never ends: the stop that follows it cuts it.
                sim.StallMoves(true);
                sim.HoldAnswer(31);
                std::string homeError = "not returned";
                std::thread homing([&] { homeError = HomeOutcome(*arm); });
                ASSERT_TRUE(sim.WaitForHeld(Patience));
                arm->EmergencyStop();
                sim.ReleaseHeld();
                homing.join();
                EXPECT_EQ(homeError, "");
                ASSERT_TRUE(sim.WaitUntil([&](const Frames& f) { return afterStop(f, 240) != std::string::npos; },
                                          Patience));
                const auto limit = std::chrono::steady_clock::now() + Patience;
                while (arm->IsHomed() && std::chrono::steady_clock::now() < limit)
                    sim.WaitUntil([n = sim.Frames().size()](const Frames& f) { return f.size() > n; }, 20ms);
                EXPECT_FALSE(arm->IsHomed());
                EXPECT_FALSE(sim.Homed());
                arm.reset();
                continue;
            }

            if (moment == Moment::DuringTheRestart)
                sim.HoldAnswer(240);
            arm->EmergencyStop();
            switch (moment) {
            case Moment::InThePause:
                ASSERT_TRUE(sim.WaitUntil([&](const Frames& f) { return Find(f, 242, start) != std::string::npos; },
                                          Patience));
                break;
            case Moment::DuringTheRestart: ASSERT_TRUE(sim.WaitForHeld(Patience)); break;
            default:
                // The poller polls again only once the stop is over.
                ASSERT_TRUE(sim.WaitUntil(
                    [&](const Frames& f) {
                        const auto restart = afterStop(f, 240);
                        return restart != std::string::npos && Find(f, 10, restart) != std::string::npos;
                    },
                    Patience));
                break;
            }
            const auto error = HomeOutcome(*arm);
            sim.ReleaseHeld();
            if (moment != Moment::AfterTheRestart) {
                EXPECT_EQ(error, EmergencyText);
                EXPECT_EQ(sim.Count(31), homes) << "a home sent while the stop was carried out";
                EXPECT_FALSE(arm->IsHomed());
                arm.reset();
                continue;
            }
            EXPECT_EQ(error, "");
            EXPECT_TRUE(arm->IsHomed());
            const auto limit = std::chrono::steady_clock::now() + Patience;
            while (!sim.Homed() && std::chrono::steady_clock::now() < limit)
                sim.WaitUntil([n = sim.Frames().size()](const Frames& f) { return f.size() > n; }, 100ms);
            EXPECT_TRUE(sim.Homed());
            const auto moves = sim.Count(84);
            arm->MoveTo(210, 0, 75);
            EXPECT_EQ(sim.Count(84), moves + 1);
            EXPECT_TRUE(arm->IsHomed());
            arm.reset();
        }
    }
}

// The user is told a home did not go through, whatever the arm made of it:
// the arm must not then count as homed, even when an earlier home had ended,
// and moves are refused as before any home until a home goes through.
TEST_F(DobotMagicianArmTest, HomeThatReportsAFailureLeavesTheArmNotHomed)
{
    using Misreply = MagicianSimulator::Misreply;
    const std::string silent =
        "The robotic arm is no longer responding. If this problem repeats, try restarting the unit.";
    const std::string badMirror = "There was an error communicating with the DOBOT Magician: Bad mirror";
    constexpr std::uint8_t HomeId = 31;
    constexpr std::uint8_t WaitId = 110;
    struct Case
    {
        const char* name;
        std::function<void()> spoil; // makes the next home fail
        std::string error;
    };
    const Case cases[] = {
        {"wait behind the home unanswered", [&] { sim.Misanswer(WaitId, Misreply::Silence); }, silent},
        {"wait behind the home cut after its header", [&] { sim.Misanswer(WaitId, Misreply::HeaderOnly); },
         badMirror},
        {"wait behind the home answered for another id", [&] { sim.Misanswer(WaitId, Misreply::WrongId); },
         badMirror},
        {"home unanswered", [&] { sim.Misanswer(HomeId, Misreply::Silence); }, silent},
        {"home cut after its header", [&] { sim.Misanswer(HomeId, Misreply::HeaderOnly); }, badMirror},
        {"home answered for another id", [&] { sim.Misanswer(HomeId, Misreply::WrongId); }, badMirror},
        // Refused at once: the stop is still to be carried out.
        {"home refused while a stop is carried out", [&] { arm->EmergencyStop(); }, EmergencyText},
    };
    auto timings = Quick();
    timings.reply = 1s;
    Open(timings);
    sim.SetMoveDuration(0ms);
    // The first case finds the arm never homed, each later one homed by the
    // case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = sim.Frames().size();
        c.spoil();
        EXPECT_EQ(HomeOutcome(*arm), c.error);
        EXPECT_FALSE(arm->IsHomed());
        // Once any stop is over, the arm is refused as one never homed.
        std::string refusal = EmergencyText;
        const auto limit = std::chrono::steady_clock::now() + Patience;
        while (refusal == EmergencyText && std::chrono::steady_clock::now() < limit) {
            refusal = test::ExceptionText([&] { arm->Jog(DobotMagicianDirection::ZUp); });
            if (refusal == EmergencyText)
                sim.WaitUntil([n = sim.Frames().size()](const Frames& f) { return f.size() > n; }, 20ms);
        }
        EXPECT_EQ(refusal, NotHomedText);
        EXPECT_EQ(test::ExceptionText([&] { arm->MoveTo(200, 0, 75); }), NotHomedText);
        EXPECT_EQ(test::ExceptionText([&] { arm->MoveToWithRail(200, 0, 75, 500); }), NotHomedText);
        const auto frames = sim.Frames();
        for (std::uint8_t move : {73, 84, 86})
            EXPECT_EQ(Find(frames, move, start), std::string::npos) << "command " << int{move} << " sent";

        // A home that goes through lets the arm move again.
        arm->Home();
        EXPECT_TRUE(arm->IsHomed());
        const auto moves = sim.Count(84);
        EXPECT_TRUE(arm->Jog(DobotMagicianDirection::ZUp));
        arm->MoveTo(200, 0, 75);
        EXPECT_EQ(sim.Count(84), moves + 1);
        ASSERT_TRUE(arm->IsHomed());
    }
}

TEST_F(DobotMagicianArmTest, TwoStopsDuringOneRestartGiveTwoForceStops)
{
    auto timings = Quick();
    // The answer kept back below is let go by the test, not given up.
    timings.reply = Patience;
    Open(timings);
    ASSERT_TRUE(sim.WaitUntil([](const Frames& f) { return Find(f, 10) != std::string::npos; }, Patience));
    // The first stop's restart stays at its clearing of the queue until the
    // second stop has been made.
    sim.HoldAnswer(245);
    const auto start = sim.Frames().size();
    arm->EmergencyStop();
    ASSERT_TRUE(sim.WaitForHeld(Patience));
    arm->EmergencyStop();
    // The second force stop goes out at once, while the restart waits.
    const auto secondStop = [start](const Frames& f) {
        const auto first = Find(f, 242, start);
        return first == std::string::npos ? first : Find(f, 242, first + 1);
    };
    EXPECT_TRUE(sim.WaitUntil([&](const Frames& f) { return secondStop(f) != std::string::npos; }, Patience));
    EXPECT_TRUE(sim.Holding());
    sim.ReleaseHeld();
    // After the first restart the poller restarts the queue again for the
    // second stop, or goes on polling.
    const auto firstRestart = [start](const Frames& f) { return Find(f, 240, Find(f, 245, start)); };
    const auto secondRestart = [&](const Frames& f) {
        const auto first = firstRestart(f);
        return first == std::string::npos ? first : Find(f, 240, Find(f, 245, first));
    };
    const auto secondPoll = [&](const Frames& f) {
        const auto first = Find(f, 10, firstRestart(f));
        return first == std::string::npos ? first : Find(f, 10, first + 1);
    };
    ASSERT_TRUE(sim.WaitUntil(
        [&](const Frames& f) {
            return secondRestart(f) != std::string::npos || secondPoll(f) != std::string::npos;
        },
        Patience));
    const auto frames = sim.Frames();
    EXPECT_LT(secondStop(frames), firstRestart(frames));
    EXPECT_LT(secondRestart(frames), secondPoll(frames)) << "the second stop went with the first";
}

// The poller sits in an exchange that is never answered when the stop comes,
// and gives it up only after the arm was let go: the stop is left to
// whatever lets the arm go.
TEST_F(DobotMagicianArmTest, StopThePollerCannotTakeUpIsForceStoppedByDisconnectAndByDestruction)
{
    enum class Release { Disconnect, Destroy };
    // The poller gives up long after the test let the arm go.
    auto timings = Quick();
    timings.reply = 1s;
    for (const auto release : {Release::Disconnect, Release::Destroy}) {
        SCOPED_TRACE(release == Release::Disconnect ? "Disconnect" : "destruction");
        ASSERT_NO_FATAL_FAILURE(Open(timings));
        const auto start = sim.Frames().size();
        sim.HoldAnswer(10);
        ASSERT_TRUE(sim.WaitForHeld(Patience));
        arm->EmergencyStop();
        if (release == Release::Disconnect)
            arm->Disconnect();
        else
            arm.reset();
        sim.ReleaseHeld(false);
        const auto frames = sim.Frames();
        const auto stop = Find(frames, 242, start);
        EXPECT_NE(stop, std::string::npos) << "no forced stop";
        if (release == Release::Disconnect) {
            EXPECT_LT(stop, Find(frames, 241, start));
        }
        arm.reset();
    }
}

TEST_F(DobotMagicianArmTest, StopAtAnyMomentOfADisconnectIsForceStoppedBeforeThePortCloses)
{
    enum class Moment { BeforeDisconnect, DuringTheLastPoll, WhileTheQueueStops, Anywhere, AfterTheClose };
    constexpr Moment moments[] = {Moment::BeforeDisconnect, Moment::DuringTheLastPoll, Moment::WhileTheQueueStops,
                                  Moment::Anywhere, Moment::AfterTheClose};
    constexpr const char* names[] = {"before the disconnect", "during the poller's last poll",
                                     "while the queue stops", "anywhere", "after the close"};
    constexpr int Rounds = 200;
    auto timings = Quick();
    // Answers kept back below are let go by the test, not given up.
    timings.reply = Patience;
    arm = std::make_unique<DobotMagician>(sim.PortPath(), timings);
    for (int round = 0; round <= Rounds; ++round) {
        const auto moment = moments[round % std::size(moments)];
        SCOPED_TRACE(testing::Message() << "round " << round << ", the round before stopped "
                                        << (round == 0 ? "nothing"
                                                       : names[(round - 1) % std::size(moments)]));
        const auto connectStart = sim.Frames().size();
        ASSERT_TRUE(arm->Connect());
        // A stop left for the poller is the first thing it does, before it polls.
        ASSERT_TRUE(sim.WaitUntil(
            [connectStart](const Frames& f) { return Find(f, 10, connectStart) != std::string::npos; }, Patience));
        // From the connection's first request on: the arm may read the force
        // stop of the round before only now, ahead of it.
        const auto frames = sim.Frames();
        EXPECT_EQ(Find(frames, 242, Find(frames, 20, connectStart)), std::string::npos)
            << "a stop from before the connection";
        if (round == Rounds)
            break;

        SCOPED_TRACE(names[round % std::size(moments)]);
        std::size_t before = 0;
        bool openAfterStop = false;
        const auto stop = [&] {
            before = sim.Frames().size();
            arm->EmergencyStop();
            openAfterStop = arm->IsConnected();
        };
        std::thread disconnecting;
        const auto disconnect = [&] { disconnecting = std::thread([&] { arm->Disconnect(); }); };
        switch (moment) {
        case Moment::BeforeDisconnect:
            stop();
            arm->Disconnect();
            break;
        case Moment::DuringTheLastPoll:
            sim.HoldAnswer(10);
            EXPECT_TRUE(sim.WaitForHeld(Patience));
            disconnect();
            stop();
            sim.ReleaseHeld();
            break;
        case Moment::WhileTheQueueStops:
            sim.HoldAnswer(241);
            disconnect();
            EXPECT_TRUE(sim.WaitForHeld(Patience));
            stop();
            EXPECT_TRUE(openAfterStop);
            sim.ReleaseHeld();
            break;
        case Moment::Anywhere: {
            disconnect();
            // From at once to well after the port closed.
            const auto until = std::chrono::steady_clock::now() + (round / std::size(moments)) * 50us;
            while (std::chrono::steady_clock::now() < until) {
            }
            stop();
            break;
        }
        case Moment::AfterTheClose:
            arm->Disconnect();
            stop();
            EXPECT_FALSE(openAfterStop);
            break;
        }
        if (disconnecting.joinable())
            disconnecting.join();
        sim.ReleaseHeld(false);

        if (openAfterStop) {
            // Written before the port closed; the arm reads it in its time.
            EXPECT_TRUE(sim.WaitUntil([before](const Frames& f) { return Find(f, 242, before) != std::string::npos; },
                                      Patience))
                << "a stop made while the port was open";
        }
        const auto roundFrames = sim.Frames();
        EXPECT_FALSE(arm->IsConnected());
        // The port closed with the queue stopped: nothing restarted it.
        ASSERT_FALSE(roundFrames.empty());
        EXPECT_TRUE(roundFrames.back().id == 241 || roundFrames.back().id == 242) << int{roundFrames.back().id};
    }
}

TEST_F(DobotMagicianArmTest, DisconnectDuringTheRestartAfterAStopLeavesTheQueueStopped)
{
    Open();
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        ASSERT_TRUE(arm->Connect());
        const auto start = sim.Frames().size();
        arm->EmergencyStop();
        // The poller has cleared the queue and is about to start it again.
        ASSERT_TRUE(sim.WaitUntil(
            [start](const Frames& f) {
                const auto stop = Find(f, 242, start);
                return stop != std::string::npos && Find(f, 245, stop) != std::string::npos;
            },
            Patience));
        arm->Disconnect();
        const auto frames = sim.Frames();
        const auto queueStop = Find(frames, 241, start);
        ASSERT_NE(queueStop, std::string::npos);
        EXPECT_EQ(Find(frames, 240, queueStop), std::string::npos);
        EXPECT_EQ(frames.back().id, 241);
    }
}

TEST_F(DobotMagicianArmTest, StopDuringALongMeasurementEndsTheScanAndMovesNothingMore)
{
    OpenHomed();
    StartScan({{45, 25}, {46, 25}}, 10);
    ASSERT_EQ(Step(), ScanStatus::Moved); // the task now measures the first cell
    arm->EmergencyStop();
    // While the task measures, the arm is stopped, its queue cleared and
    // restarted, and polling goes on as before.
    ASSERT_TRUE(sim.WaitUntil(
        [](const Frames& f) {
            const auto restart = Find(f, 240, Find(f, 242));
            return restart != std::string::npos && Find(f, 10, restart) != std::string::npos;
        },
        Patience));
    EXPECT_EQ(test::ExceptionText([&] { arm->NextScanPosition(); }), EmergencyText);
    arm->FinishScan();
    const auto frames = sim.Frames();
    EXPECT_EQ(Find(frames, 84, Find(frames, 242)), std::string::npos);
    // A new scan may move again.
    StartScan({{45, 25}}, 10);
    EXPECT_EQ(Step(), ScanStatus::Moved);
}

// A scan of one cell.
DobotMagicianParameters ScanParameters()
{
    DobotMagicianParameters params;
    params.heights.At(45, 25) = 10;
    return params;
}

// The user starts a scan and EMERGENCY STOP is pressed at one stage of it:
// while the scan waits for the arm (the port closed), in Connect's
// preparation, once connected before InitScan, in InitScan, at the first
// move of its approach, or in the parking at its end. Nothing that moves the
// arm or prepares it reaches it after the press, the force stop goes out
// where the port was open, and the scan fails with the stop. A scan the user
// starts after the stop moves.
TEST_F(DobotMagicianArmTest, AStopAtAnyStageOfAScanBegunBeforeItEndsItWithNoMoveQueuedAfterIt)
{
    struct Stage
    {
        const char* name;
        std::string_view at;              // where the stop is made ready
        std::optional<std::uint8_t> held; // pressed while this answer is held; at `at` itself when none
        std::chrono::milliseconds moves;  // how long the scan's moves take
    };
    const Stage stages[] = {
        {"waiting for the arm", "begun", std::nullopt, 3s},
        {"in Connect's preparation", "begun", 240, 3s},
        {"connected, before InitScan", "connected", std::nullopt, 3s},
        {"in InitScan", "connected", 240, 3s},
        {"at the first move", "initialized", 84, 3s},
        {"in the parking at its end", "finishing", 84, 0ms},
    };
    // Moves, homes, jogs and the first of the motion settings.
    constexpr std::uint8_t Forbidden[] = {84, 86, 31, 73, 60};
    sim.SetMoveDuration(0ms);
    ASSERT_NO_FATAL_FAILURE(OpenHomed());
    arm->Disconnect();
    for (const auto& stage : stages) {
        SCOPED_TRACE(stage.name);
        sim.SetMoveDuration(stage.moves);
        const std::uint64_t mark = arm->StopMark();
        std::size_t pressedAt = 0;
        const auto press = [&] {
            pressedAt = sim.Frames().size();
            arm->EmergencyStop();
        };
        auto scan = std::async(std::launch::async, [&] {
            return test::RunBegunScan(*arm, mark, ScanParameters(), [&](std::string_view at) {
                if (at != stage.at)
                    return;
                if (stage.held)
                    sim.HoldAnswer(*stage.held);
                else
                    press();
            });
        });
        if (stage.held) {
            ASSERT_TRUE(sim.WaitForHeld(Patience));
            press();
            sim.ReleaseHeld();
        }
        EXPECT_EQ(scan.get(), EmergencyText);

        const auto frames = sim.Frames();
        for (const std::uint8_t id : Forbidden)
            EXPECT_EQ(Find(frames, id, pressedAt), std::string::npos) << "command " << int{id} << " after the stop";
        if (stage.at == "begun" && !stage.held)
            EXPECT_EQ(frames.size(), pressedAt) << "the scan opened the port after the stop";
        else
            EXPECT_NE(Find(frames, 242, pressedAt), std::string::npos) << "the arm was never force-stopped";

        sim.SetMoveDuration(0ms);
        const auto before = sim.Count(84);
        EXPECT_EQ(test::RunBegunScan(*arm, arm->StopMark(), ScanParameters(), [](std::string_view) {}), "");
        EXPECT_GT(sim.Count(84), before) << "the scan started after the stop did not move";
    }
}

TEST_F(DobotMagicianArmTest, FinishScanLiftsLowProbeAndParks)
{
    OpenHomed();
    sim.SetPose(200, 0, 10);
    arm->FinishScan();
    auto moves = sim.FramesWithId(84);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_TRUE(Near(Target(moves[0]), {200, 0, 75}));
    EXPECT_TRUE(Near(Target(moves[1]), {200, 0, 75}));
    // High enough already: no move.
    sim.SetPose(250, 0, 70);
    arm->FinishScan();
    EXPECT_EQ(sim.Count(84), 2u);
    // Nearer than the arm's limits: up where it stands.
    sim.SetPose(100, 20, 10);
    arm->FinishScan();
    moves = sim.FramesWithId(84);
    ASSERT_EQ(moves.size(), 4u);
    EXPECT_TRUE(Near(Target(moves[2]), {100, 20, 75}));
}

TEST_F(DobotMagicianArmTest, RailSwitchSendsItsSettingsOnlyWhenEnabling)
{
    Open();
    arm->SetRailEnabled(true);
    EXPECT_TRUE(arm->IsRailEnabled());
    arm->SetRailEnabled(false);
    EXPECT_FALSE(arm->IsRailEnabled());
    std::vector<std::uint8_t> ids;
    for (const auto& f : sim.Frames())
        if (f.id == 3 || f.id == 74 || f.id == 85)
            ids.push_back(f.id);
    EXPECT_EQ(ids, (std::vector<std::uint8_t>{3, 85, 74, 3, 3, 3}));
}

// The system's device list, as the arm's discovery sees it.
class ListedPorts final : public IDeviceBackend
{
public:
    std::vector<DeviceInterfaceRecord> List(DeviceInterfaceClass kind) override
    {
        return kind == DeviceInterfaceClass::SerialPort ? ports : std::vector<DeviceInterfaceRecord>{};
    }
    std::unique_ptr<IDeviceMonitor> OpenMonitor() override { return nullptr; }
    std::vector<DeviceInterfaceRecord> ports;
};

TEST(DobotMagicianDiscoveryTest, OnlyPortsOfTheArmsUsbIdAreFoundAndChecked)
{
    test::QelContextScope context;
    auto backend = std::make_shared<ListedPorts>();
    backend->ports = {
        {"/dev/ttyUSB0", "1a86", "55d4", "/dev/serial/by-id/usb-arm-one"},
        {"/dev/ttyUSB1", "1a86", "7523", "/dev/serial/by-id/usb-other"},
        {"/dev/ttyACM0", "1A86", "55D4", "/dev/ttyACM0"},
    };
    SetDeviceBackend(backend);
    const auto devices = DobotMagician::DiscoverDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->GetPortPath(), "/dev/serial/by-id/usb-arm-one");
    EXPECT_EQ(devices[1]->GetPortPath(), "/dev/ttyACM0");
    EXPECT_FALSE(devices[0]->IsConnected());
    EXPECT_TRUE(devices[0]->CheckConnection());
    backend->ports.erase(backend->ports.begin());
    EXPECT_FALSE(devices[0]->CheckConnection());
    EXPECT_TRUE(devices[1]->CheckConnection());
    SetDeviceBackend(nullptr);
}

} // namespace
} // namespace qel
