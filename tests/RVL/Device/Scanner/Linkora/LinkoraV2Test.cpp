/*
 * Runs a LinkoraV2 scanner over a simulated board on a pseudo-terminal and checks the switch
 * commands, positions and identity it produces. The scan walk is table-driven: each case sets a
 * hardware id, a selection and the user's answer, then compares the board's switch log with the
 * expected steps. The hardware id has to be set before connecting, because it decides whether the
 * second pass is driven by a motor or needs the user to move the board. The remaining tests cover
 * replies that are bad or absent and states that belong to another positioner.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "RVL/App/UserChoice/UserChoice.h"
#include "RVL/Base/Error.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2.h"
#include "RVL/Device/Scanner/Linkora/TravixR.h"
#include "support/ErrorText.h"
#include "support/LogCapture.h"
#include "support/QelContextScope.h"
#include "support/TravixBoardSimulator.h"

namespace qel {
namespace {

using test::TravixBoardSimulator;
using Switch = TravixBoardSimulator::Switch;

// Answers the second-pass question and counts how often it was asked.
class BoardMover final : public TaskEventHandler
{
public:
    TaskEventResponse OnTaskEvent(TaskEvent event, std::int32_t) override
    {
        events.push_back(event);
        return answer;
    }
    // Only scanners without a motor ask the question, so this answer has no effect on the
    // motorized cases.
    TaskEventResponse answer = TaskEventResponse::GoOn;
    std::vector<TaskEvent> events;
};

// Pairs one switch command with the position that must be reported after it. x and y are in
// metres, and the command's fields are row, column, sub-position, number of sub-positions and a
// flag that is 1 in a motorized second pass.
struct Step
{
    Switch sent;
    float x;
    float y;
};

// The table fills these fields by position, so their order here must match the rows. events is the
// number of times the user must have been asked, which can be 1 even when no second-pass step
// follows.
struct WalkCase
{
    const char* name;
    int resolution;
    bool orthogonal;
    std::uint16_t hardwareId;
    std::vector<std::pair<int, int>> cells; // column, row
    TaskEventResponse answer;
    std::vector<Step> steps;
    std::size_t events;
};

class LinkoraV2Test : public ::testing::Test
{
protected:
    void SetUp() override { SetThreadTaskEventHandler(&mover); }
    void TearDown() override { SetThreadTaskEventHandler(nullptr); }

    std::unique_ptr<LinkoraV2> Connected(std::uint16_t hardwareId)
    {
        board.SetHardwareId(hardwareId);
        // The expectations below are not ASSERTs because a fatal assertion can only be used in a
        // function that returns void.
        auto scanner = std::make_unique<LinkoraV2>(std::make_unique<TravixR>(board.PortPath()));
        EXPECT_TRUE(scanner->Connect());
        EXPECT_TRUE(scanner->IsConnected());
        return scanner;
    }

    // Members are built from top to bottom and destroyed in reverse, so the context is there
    // before the board starts and outlasts it.
    test::QelContextScope context;
    TravixBoardSimulator board{TravixBoardSimulator::Link::Pty};
    BoardMover mover;
};

constexpr float mm = 0.001f;

// At resolution 2 a 7.5 mm cell is split into four parts with centres at 1.875 and 5.625 mm. They
// are visited out along the first line and back along the second, so only one axis changes between
// steps. In a second pass made by hand the row goes up by one, from 2 to 3; with a motor it goes
// down by one, from 2 to 1. Hence row 28 drops out of the first kind and row 0 of the second,
// while the position stays the same.
TEST_F(LinkoraV2Test, WalksSelectedCellsSubPositionsAndBothSecondPasses)
{
    const WalkCase cases[] = {
        {"resolution 1, two cells of row 0", 1, false, 5500, {{0, 0}, {41, 0}}, TaskEventResponse::GoOn,
         {{{0, 0, 0, 1, 0}, 3.75f * mm, 3.75f * mm}, {{0, 41, 0, 1, 0}, 311.25f * mm, 3.75f * mm}}, 0},
        {"resolution 2, serpentine within a cell", 2, false, 5500, {{3, 2}}, TaskEventResponse::GoOn,
         {{{2, 3, 0, 4, 0}, 22.5f * mm + 1.875f * mm, 15.0f * mm + 1.875f * mm},
          {{2, 3, 1, 4, 0}, 22.5f * mm + 5.625f * mm, 15.0f * mm + 1.875f * mm},
          {{2, 3, 2, 4, 0}, 22.5f * mm + 5.625f * mm, 15.0f * mm + 5.625f * mm},
          {{2, 3, 3, 4, 0}, 22.5f * mm + 1.875f * mm, 15.0f * mm + 5.625f * mm}},
         0},
        {"orthogonal, the user moves the board", 1, true, 4500, {{5, 2}}, TaskEventResponse::GoOn,
         {{{2, 5, 0, 1, 0}, 41.25f * mm, 18.75f * mm}, {{3, 5, 0, 1, 0}, 41.25f * mm, 18.75f * mm}}, 1},
        {"orthogonal, the user declines", 1, true, 4500, {{5, 2}}, TaskEventResponse::Default,
         {{{2, 5, 0, 1, 0}, 41.25f * mm, 18.75f * mm}}, 1},
        {"orthogonal, motorized", 1, true, 6000, {{5, 2}}, TaskEventResponse::Default,
         {{{2, 5, 0, 1, 0}, 41.25f * mm, 18.75f * mm}, {{1, 5, 0, 1, 1}, 41.25f * mm, 18.75f * mm}}, 0},
        {"motorized second pass skips row 0", 1, true, 40000, {{7, 0}}, TaskEventResponse::GoOn,
         {{{0, 7, 0, 1, 0}, 56.25f * mm, 3.75f * mm}}, 0},
        {"manual second pass skips row 28", 1, true, 4000, {{7, 28}}, TaskEventResponse::GoOn,
         {{{28, 7, 0, 1, 0}, 56.25f * mm, 213.75f * mm}}, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto scanner = Connected(c.hardwareId);
        LinkoraV2Parameters parameters;
        parameters.SetResolution(c.resolution);
        parameters.SetOrthogonal(c.orthogonal);
        for (auto [column, row] : c.cells)
            parameters.SetCellSelected(column, row, true);
        auto state = parameters.CreateState();
        scanner->RestoreState(state.get());
        mover.answer = c.answer;
        mover.events.clear();
        // The board serves all the cases and its switch log keeps growing, so the length is noted
        // to find this case's part later.
        const std::size_t before = board.Switches().size();

        scanner->InitScan();
        for (const auto& step : c.steps)
        {
            ASSERT_EQ(scanner->NextScanPosition(), ScanStatus::Moved);
            const auto position = scanner->GetCurrentPosition();
            EXPECT_NEAR(position[0], step.x, 1e-6f);
            EXPECT_NEAR(position[1], step.y, 1e-6f);
            EXPECT_EQ(position[2], 0.0f);
            const auto cell = scanner->GetCellId();
            ASSERT_TRUE(cell.has_value());
            EXPECT_EQ(cell->key, "Travix");
            // The index comes from the row that was switched, not from the selected cell, so it
            // changes between the passes while the position does not.
            EXPECT_EQ(cell->index, step.sent.row * 42 + step.sent.column);
        }
        EXPECT_EQ(scanner->NextScanPosition(), ScanStatus::Finished);
        scanner->FinishScan();

        // The log is copied once, so that both iterators below belong to the same container.
        const auto all = board.Switches();
        std::vector<Switch> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        std::vector<Switch> expected;
        for (const auto& step : c.steps)
            expected.push_back(step.sent);
        EXPECT_EQ(sent, expected);
        EXPECT_EQ(mover.events.size(), c.events);
        for (auto event : mover.events)
            EXPECT_EQ(event, TaskEvent::MoveBoardDown);
        const auto& walked = static_cast<const LinkoraV2State&>(*scanner->GetState());
        // A declined second pass is not counted as done: that case ends with 1.
        EXPECT_EQ(walked.done, static_cast<std::int32_t>(c.steps.size()));
        scanner->Disconnect();
    }
    // Each scan must be closed as often as it was opened. The check for more than zero is needed
    // because the counts would also be equal if neither command had ever been sent.
    EXPECT_GT(board.Count('j'), 0u);
    EXPECT_EQ(board.Count('j'), board.Count('k'));
}

// Ids from 4000 to 4999 are tried at both ends and give the model without a motor, while 3999 just
// below is motorized. 40000 does not fit a signed 16-bit number, so it shows that the id is
// handled as unsigned.
TEST_F(LinkoraV2Test, HardwareIdSetsModelAndMotorizedKind)
{
    struct Case
    {
        std::uint16_t id;
        const char* model;
        bool motorized;
    };
    const Case cases[] = {
        {3999, "TravixR", true}, {4000, "Travix+", false}, {4500, "Travix+", false}, {4999, "Travix+", false},
        {5500, "TravixR+", true}, {6000, "Travix", true},   {40000, "TravixR", true},
    };
    for (const auto& c : cases)
    {
        auto scanner = Connected(c.id);
        // This is asked before QueryInfo, so the kind must already be settled by Connect.
        EXPECT_EQ(scanner->IsMotorized(), c.motorized) << c.id;
        scanner->QueryInfo();
        EXPECT_EQ(scanner->model, c.model) << c.id;
        EXPECT_EQ(scanner->manufacturer, "R.U.V. Iduvozavirod");
        EXPECT_EQ(scanner->serial, "ABC");
        scanner->Disconnect();
        EXPECT_FALSE(scanner->IsConnected());
    }
}

// The text "#002" holds a version but no fields and cannot be parsed, which QueryInfo survives
// with a substitute serial number. An unreadable hardware id is not survived: four bad checksums
// use up all four attempts and it throws.
TEST_F(LinkoraV2Test, UnreadableIdentityIsUnassignedAndUnreadableIdFails)
{
    auto scanner = Connected(5500);
    board.SetIdentity(40, "#002");
    scanner->QueryInfo();
    EXPECT_EQ(scanner->serial, "UNASSIGNED");
    board.Misanswer('c', TravixBoardSimulator::Fault::BadChecksum, 4);
    EXPECT_THROW(scanner->QueryInfo(), Error);
}

TEST_F(LinkoraV2Test, FailedSwitchIsLoggedAndStopsTheScan)
{
    auto scanner = Connected(5500);
    TravixTiming quick;
    // A switch is attempted four times, so 0.2 s each keeps the whole failure under about a
    // second.
    quick.switchTimeout = 0.2f;
    scanner->Transport().SetTiming(quick);
    LinkoraV2Parameters parameters;
    parameters.SetCellSelected(1, 1, true);
    auto state = parameters.CreateState();
    scanner->RestoreState(state.get());
    board.Misanswer('0', TravixBoardSimulator::Fault::Silence, 4);
    test::LogCapture log;
    try
    {
        scanner->NextScanPosition();
        // Reached only when no exception came; without it the test would pass on a switch that
        // wrongly succeeded.
        FAIL() << "no exception";
    }
    catch (const Error& e)
    {
        EXPECT_TRUE(e.Text().ends_with(") There was a problem switching cells, please check the scanner connection"))
            << e.Text();
    }
    EXPECT_TRUE(log.Contains("Failed to send switch probe command: "));
    // The board logs a switch even when it stays silent, so the four entries are the four
    // attempts.
    EXPECT_EQ(board.Switches().size(), 4u);
}

// The board would report 4500, a model without a motor, but never gets to say so. The scanner
// therefore keeps its initial answer, motorized. As with an unopened pipe on the older adapter,
// Connect returns true and only IsConnected shows the failure.
TEST_F(LinkoraV2Test, SilentBoardLeavesTheScannerUnconnectedAndMotorized)
{
    board.SetSilent(true);
    board.SetHardwareId(4500);
    LinkoraV2 scanner(std::make_unique<TravixR>(board.PortPath()));
    EXPECT_TRUE(scanner.Connect());
    EXPECT_FALSE(scanner.IsConnected());
    EXPECT_TRUE(scanner.IsMotorized());
    EXPECT_THROW(scanner.QueryInfo(), Error);
}

// The total of 1 from the first state must survive the attempt to restore a LinkoraV1 state.
TEST_F(LinkoraV2Test, StatesOfOtherPositionersAreIgnored)
{
    auto scanner = Connected(5500);
    LinkoraV2Parameters parameters;
    parameters.SetCellSelected(0, 0, true);
    auto state = parameters.CreateState();
    scanner->RestoreState(state.get());
    LinkoraV1Parameters other;
    auto foreign = other.CreateState();
    scanner->RestoreState(foreign.get());
    EXPECT_EQ(static_cast<const LinkoraV2State&>(*scanner->GetState()).total, 1);
}

} // namespace
} // namespace qel
