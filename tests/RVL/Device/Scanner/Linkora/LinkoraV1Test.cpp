/*
 * Checks a LinkoraV1 adapter through the bytes that simulated boards receive and the results the
 * adapter reports. A test usually connects, hands over a scan state or asks for the board's data,
 * and then compares the board's request list with the expected messages. Faults are set on the
 * board by command byte, so one command can fail while the others still answer. The handler
 * registered for the thread plays the user who must move the board before a second pass, so its
 * answer decides whether a scan goes on.
 */
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/ByteStrings.h"
#include <gtest/gtest.h>

#include "support/ErrorText.h"
#include "support/LinkoraBoardSimulator.h"
#include "support/LogCapture.h"
#include "RVL/App/UserChoice/UserChoice.h"
#include "RVL/Base/Error.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1State.h"
#include "RVL/Device/Scanner/NullScannerState.h"
#include "qel/RecordCipher.h"

namespace qel::test {
namespace {

using LinkoraFault = LinkoraBoardSimulator::Fault;

using test::Bytes;

// The identity record as a board keeps it: the cipher text, then four
// bytes that are not part of it.
std::string BoardRecord(std::string_view text)
{
    // Encrypt returns a value that is false on success, hence EXPECT_FALSE around a call that must
    // work.
    std::string record;
    EXPECT_FALSE(legacy::Encrypt(text, record));
    return record + "\x01\x02\x03\x04";
}

class AnsweringHandler : public TaskEventHandler
{
public:
    // The event is stored before the answer is given, so a refused request is counted as well.
    TaskEventResponse OnTaskEvent(TaskEvent event, std::int32_t) override
    {
        events.push_back(event);
        return answer;
    }
    // With GoOn as the default a second pass goes ahead unless a test sets another answer.
    TaskEventResponse answer = TaskEventResponse::GoOn;
    std::vector<TaskEvent> events;
};

class LinkoraV1Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The adapter is built with index 0, so faults and replies set through this pointer are
        // the ones it meets.
        board = &boards->At(0);
        SetThreadTaskEventHandler(&handler);
    }
    // The handler is a member of the fixture. Unregistering it here keeps the thread from holding
    // a pointer to a destroyed object.
    void TearDown() override { SetThreadTaskEventHandler(nullptr); }

    void ConnectAndClear()
    {
        // A failing ASSERT leaves only this helper, not the test that called it, so the test body
        // still runs on after a failed connect.
        ASSERT_TRUE(adapter.Connect());
        ASSERT_TRUE(adapter.IsConnected());
        // Connecting sends requests of its own, "2" and "c". They are dropped so that tests can
        // compare the whole list with their own messages.
        board->requests.clear();
    }

    // Cells are given as column, then row, while the request bytes carry the row first.
    void StartScan(const std::vector<std::array<int, 2>>& cells, bool orthogonal)
    {
        LinkoraV1Parameters parameters;
        for (const auto& [column, row] : cells)
            parameters.SetCellSelected(column, row, true);
        parameters.SetOrthogonal(orthogonal);
        const auto state = parameters.CreateState();
        // The state object dies when this helper returns. That works because the adapter keeps a
        // copy instead of the pointer.
        adapter.RestoreState(state.get());
    }

    // The adapter's initializer reads boards, so boards has to stay declared before it.
    std::shared_ptr<LinkoraBoardSimulator> boards = std::make_shared<LinkoraBoardSimulator>();
    LinkoraBoardSimulator::Board* board = nullptr;
    LinkoraV1 adapter{0, boards};
    AnsweringHandler handler;
};

// The cells are selected as 41, then 0, but visited as 0, then 41, so the walk follows the column
// order and not the order of selection. Each request is the command, the row, the column and the
// low byte of their sum: 0x30 + 0 + 41 = 0x59. Positions are cell centres in steps of 0.0075, so
// column 41 lies at 41.5 * 0.0075 = 0.31125.
TEST_F(LinkoraV1Test, TwoCellsOfTheFirstRowSendOneSwitchEachThenFinish)
{
    ConnectAndClear();
    StartScan({{41, 0}, {0, 0}}, false);
    EXPECT_EQ(adapter.NextScanPosition(), ScanStatus::Moved);
    EXPECT_EQ(adapter.GetCellId()->index, 0);
    EXPECT_EQ(adapter.NextScanPosition(), ScanStatus::Moved);
    EXPECT_EQ(adapter.GetCellId()->key, "Travix");
    EXPECT_EQ(adapter.GetCellId()->index, 41);
    const auto position = adapter.GetCurrentPosition();
    EXPECT_FLOAT_EQ(position[0], 41.5f * 0.0075f);
    EXPECT_FLOAT_EQ(position[1], 0.5f * 0.0075f);
    EXPECT_EQ(adapter.NextScanPosition(), ScanStatus::Finished);
    EXPECT_EQ(board->requests, (std::vector<std::string>{Bytes({'0', 0, 0, 0x30}), Bytes({'0', 0, 41, 0x59})}));
    EXPECT_TRUE(handler.events.empty()); // no second pass was wanted
    float progress = 0;
    ASSERT_TRUE(adapter.GetProgress(progress));
    EXPECT_FLOAT_EQ(progress, 1.0f);
}

// In the second pass the board has been moved by one row, so the same spot is reached through the
// next board row. Cell (5, 2) is sent as row 2 and then as row 3, and the index goes from 2 * 42 +
// 5 = 89 to 3 * 42 + 5 = 131. The reported position stays at y = 2.5 * 0.0075 = 0.01875 in both
// passes.
TEST_F(LinkoraV1Test, SecondPassSwitchesTheNextBoardRowForTheSameCell)
{
    ConnectAndClear();
    StartScan({{5, 2}}, true);
    ASSERT_EQ(adapter.NextScanPosition(), ScanStatus::Moved);
    EXPECT_FLOAT_EQ(adapter.GetCurrentPosition()[1], 0.01875f);
    EXPECT_EQ(adapter.GetPhase(), 1);
    EXPECT_EQ(adapter.GetCellId()->index, 2 * 42 + 5);
    ASSERT_EQ(adapter.NextScanPosition(), ScanStatus::Moved);
    EXPECT_EQ(handler.events, std::vector<TaskEvent>{TaskEvent::MoveBoardDown});
    EXPECT_FLOAT_EQ(adapter.GetCurrentPosition()[0], 5.5f * 0.0075f);
    EXPECT_FLOAT_EQ(adapter.GetCurrentPosition()[1], 0.01875f);
    EXPECT_EQ(adapter.GetPhase(), 2);
    EXPECT_EQ(adapter.GetCellId()->index, 3 * 42 + 5);
    EXPECT_EQ(adapter.NextScanPosition(), ScanStatus::Finished);
    EXPECT_EQ(board->requests, (std::vector<std::string>{Bytes({'0', 2, 5, 0x37}), Bytes({'0', 3, 5, 0x38})}));
    EXPECT_EQ(handler.events.size(), 1u); // the second pass is asked for once
}

// Row 28 has no following board row to switch, so cell (0, 28) is measured once. Cell (41, 27) is
// measured twice, the second time through row 28, which gives three moves and makes row 28, column
// 41 the last request.
TEST_F(LinkoraV1Test, LastRowIsNotRevisitedInTheSecondPass)
{
    ConnectAndClear();
    StartScan({{0, 28}, {41, 27}}, true);
    int moved = 0;
    while (adapter.NextScanPosition() == ScanStatus::Moved)
        ++moved;
    EXPECT_EQ(moved, 3);
    EXPECT_EQ(board->requests.back(), Bytes({'0', 28, 41, (0x30 + 28 + 41) & 0xFF}));
}

// Default and Declined both count as a refusal. Each of the three scans sends its first-pass
// switch and nothing more, which is why three requests are left at the end.
TEST_F(LinkoraV1Test, RefusedSecondPassEndsTheScanAtOnce)
{
    ConnectAndClear();
    for (const auto answer : {TaskEventResponse::Default, TaskEventResponse::Declined}) {
        handler.answer = answer;
        StartScan({{5, 2}}, true);
        ASSERT_EQ(adapter.NextScanPosition(), ScanStatus::Moved);
        EXPECT_EQ(adapter.NextScanPosition(), ScanStatus::Finished);
    }
    // A thread that runs no task answers with the default, which refuses.
    SetThreadTaskEventHandler(nullptr);
    StartScan({{5, 2}}, true);
    ASSERT_EQ(adapter.NextScanPosition(), ScanStatus::Moved);
    EXPECT_EQ(adapter.NextScanPosition(), ScanStatus::Finished);
    EXPECT_EQ(board->requests.size(), 3u);
}

TEST_F(LinkoraV1Test, FailedSwitchThrowsTheConnectionText)
{
    ConnectAndClear();
    LogCapture log;
    for (const LinkoraFault fault : {LinkoraFault::WrongEcho, LinkoraFault::Silent, LinkoraFault::WriteFails}) {
        board->faults['0'] = fault;
        // The state is restored in each round, so every fault meets a fresh scan whose first
        // switch fails.
        StartScan({{3, 3}}, false);
        // Only the end of the text is compared, because it begins with a part that closes with a
        // bracket.
        EXPECT_TRUE(ErrorText([&] { adapter.NextScanPosition(); })
                        .ends_with(") There was a problem switching cells, please check the adapter to scanner "
                                   "connection"))
            << static_cast<int>(fault);
    }
    // The two log lines tell the causes apart although the exception text is the same: the silent
    // board gives the time-out, the failed write the input/output error.
    EXPECT_TRUE(log.Contains("Error communicating with Travix: read operation timed out"));
    EXPECT_TRUE(log.Contains("Error communicating with Travix: (-1) Input/Output Error"));
}

// The fields are separated by commas. A record with only three fields is no error; it leaves the
// serial number empty.
TEST_F(LinkoraV1Test, SerialNumberIsTheFourthFieldOfTheDecipheredRecord)
{
    struct Case
    {
        std::string text;
        std::string serial;
    };
    const Case cases[] = {
        {"Travix,2,rev B,TX-0042,extra", "TX-0042"},
        {"Travix,2,rev B", ""},
    };
    for (const Case& c : cases) {
        board->record = BoardRecord(c.text);
        ConnectAndClear();
        adapter.QueryInfo();
        EXPECT_EQ(adapter.serial, c.serial) << c.text;
        EXPECT_EQ(adapter.model, "Travix");
        EXPECT_EQ(adapter.manufacturer, "QEL Technologies");
        adapter.Disconnect();
    }
}

// A length of 0 or above 2048 is refused before any chunk is requested, and 0xFFFFFFFF, which
// would be -1 as a signed 32-bit number, is refused too. A length of 2048 takes 2048 / 32 = 64
// chunks, while 40 takes two, of 32 and 8 bytes.
TEST_F(LinkoraV1Test, RecordIsReadInChunksOfThirtyTwoUpToItsLimit)
{
    struct Case
    {
        std::int64_t length;
        std::size_t chunks;
    };
    const Case cases[] = {{2049, 0}, {2048, 64}, {40, 2}, {0xFFFFFFFF, 0}, {3, 1}, {0, 0}};
    ConnectAndClear();
    for (const Case& c : cases) {
        board->requests.clear();
        board->reportedLength = c.length;
        EXPECT_EQ(adapter.ReadInfoRecord(), "") << c.length;
        const auto chunks = boards->Requests(0, '6');
        ASSERT_EQ(chunks.size(), c.chunks) << c.length;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            // What remains shrinks by 32 with each chunk. For length 40 chunk 0 carries size 32
            // and remainder 40, chunk 1 carries 8 and 8. At 2048 the first remainder byte is 0,
            // since only the low eight bits are sent.
            const auto remaining = static_cast<std::uint32_t>(c.length - 32 * static_cast<std::int64_t>(i));
            std::string expected = Bytes({'6', static_cast<int>(i), static_cast<int>(std::min(remaining, 32u)),
                                          static_cast<int>(remaining & 0xFF), 0});
            int sum = 0;
            for (char b : expected)
                sum += static_cast<unsigned char>(b);
            expected.push_back(static_cast<char>(sum & 0xFF));
            EXPECT_EQ(chunks[i], expected) << c.length << " chunk " << i;
        }
    }
    const auto forty = Bytes({'6', 1, 8, 8, 0, (0x36 + 1 + 8 + 8) & 0xFF});
    board->requests.clear();
    board->reportedLength = 40;
    adapter.ReadInfoRecord();
    EXPECT_EQ(boards->Requests(0, '6').back(), forty);
}

// The good read comes first, to show that the record itself can be deciphered and that the later
// empty texts come from the faults.
TEST_F(LinkoraV1Test, BrokenRecordTransfersGiveAnEmptyText)
{
    board->record = BoardRecord("Travix,2,rev B,TX-0042");
    ConnectAndClear();
    ASSERT_EQ(adapter.ReadInfoRecord(), "Travix,2,rev B,TX-0042");
    struct Case
    {
        unsigned char command;
        LinkoraFault fault;
    };
    const Case cases[] = {
        {'5', LinkoraFault::Silent},     {'5', LinkoraFault::WrongEcho},  {'5', LinkoraFault::ShortReply}, {'6', LinkoraFault::BadStatus},
        {'6', LinkoraFault::WrongEcho},  {'6', LinkoraFault::ShortReply}, {'6', LinkoraFault::WriteFails},
    };
    for (const Case& c : cases) {
        // Assigning the whole map drops the fault of the round before, so each case fails for a
        // single reason.
        board->faults = {{c.command, c.fault}};
        EXPECT_EQ(adapter.ReadInfoRecord(), "") << c.command << " " << static_cast<int>(c.fault);
    }
    // A record cut short of a whole cipher text deciphers to nothing.
    board->faults.clear();
    board->record.resize(100);
    EXPECT_EQ(adapter.ReadInfoRecord(), "");
}

// A failed query must leave the caller's value alone, which the 7 shows. QueryInfo turns the same
// failure into an exception.
TEST_F(LinkoraV1Test, QueryInfoThrowsWhenTheHardwareIdDoesNotAnswer)
{
    ConnectAndClear();
    board->faults['c'] = LinkoraFault::Silent;
    EXPECT_THROW(adapter.QueryInfo(), Error);
    std::uint16_t id = 7;
    EXPECT_FALSE(adapter.QueryHardwareId(id));
    EXPECT_EQ(id, 7);
    board->faults['c'] = LinkoraFault::WrongEcho;
    EXPECT_FALSE(adapter.QueryHardwareId(id));
    board->faults.clear();
    board->hardwareId = 0xBEEF;
    ASSERT_TRUE(adapter.QueryHardwareId(id));
    EXPECT_EQ(id, 0xBEEF);
}

// A wrong or missing board type is only logged. When the type request goes unanswered the type is
// reported as -1, and the hardware id is still asked for afterwards, so the requests are "2" and
// "c" in every case.
TEST_F(LinkoraV1Test, ConnectWarnsAboutTheBoardTypeButConnects)
{
    struct Case
    {
        std::int32_t type;
        LinkoraFault fault;
        std::string warning;
    };
    const Case cases[] = {
        {45, LinkoraFault::None, ""},
        {0, LinkoraFault::None, "Travix adapter is not connected to the board"},
        {44, LinkoraFault::None, "Travix adapter connection may be loose (Type reported was 44, expected 45)"},
        {45, LinkoraFault::Silent, "Travix adapter connection may be loose (Type reported was -1, expected 45)"},
    };
    for (const Case& c : cases) {
        // A new capture in each round keeps a warning from one case out of the check of the next.
        LogCapture log;
        board->boardType = c.type;
        board->faults = {{'2', c.fault}};
        board->requests.clear();
        ASSERT_TRUE(adapter.Connect());
        EXPECT_TRUE(adapter.IsConnected());
        EXPECT_EQ(log.Contains("Travix adapter"), !c.warning.empty()) << log.Text();
        if (!c.warning.empty()) {
            EXPECT_TRUE(log.Contains(c.warning)) << log.Text();
        }
        EXPECT_EQ(board->requests, (std::vector<std::string>{"2", "c"}));
        adapter.Disconnect();
        EXPECT_FALSE(adapter.IsConnected());
        EXPECT_FALSE(board->open);
    }
}

// Opening board 1 must leave board 0 closed. The third adapter names index 2, for which the test
// has set up no board.
TEST_F(LinkoraV1Test, BoardIndexSelectsTheBoardAndAMissingOneFailsConnect)
{
    boards->At(1).hardwareId = 0x0101;
    LinkoraV1 second(1, boards);
    ASSERT_TRUE(second.Connect());
    std::uint16_t id = 0;
    ASSERT_TRUE(second.QueryHardwareId(id));
    EXPECT_EQ(id, 0x0101);
    EXPECT_FALSE(board->open);
    EXPECT_TRUE(second.Connect()); // already connected: nothing is reopened
    EXPECT_EQ(boards->Requests(1, '2').size(), 1u);

    LinkoraV1 third(2, boards);
    EXPECT_FALSE(third.Connect());
    EXPECT_FALSE(third.IsConnected());
}

// Connect tells only that the board was found. IsConnected has to be asked as well, since it stays
// false when the pipe could not be opened.
TEST_F(LinkoraV1Test, PipeThatWillNotOpenConnectsWithoutBeingConnected)
{
    board->pipeOpens = false;
    EXPECT_TRUE(adapter.Connect());
    EXPECT_FALSE(adapter.IsConnected());
    EXPECT_TRUE(board->requests.empty());
    std::uint16_t id = 0;
    EXPECT_FALSE(adapter.QueryHardwareId(id));
}

TEST_F(LinkoraV1Test, OnlyALinkoraStateIsRestoredAndAsACopy)
{
    LinkoraV1Parameters parameters;
    parameters.SetCellSelected(7, 4, true);
    parameters.SetOrthogonal(true);
    auto given = parameters.CreateState();
    auto& source = static_cast<LinkoraV1State&>(*given);
    // During the second pass the state holds the board row, so selected cell row 4 is stored as 5.
    // The reported position takes the shift back and gives 4.5 * 0.0075.
    source.row = 5;
    source.column = 7;
    source.secondPass = true;
    source.done = 1;
    adapter.RestoreState(given.get());
    source.row = 0; // the caller keeps its object

    // A foreign state and a null pointer must both leave the restored scan as it was. The total of
    // 2 is one cell times two passes.
    NullScannerState foreign;
    adapter.RestoreState(&foreign);
    adapter.RestoreState(nullptr);
    const auto& state = static_cast<const LinkoraV1State&>(*adapter.GetState());
    EXPECT_EQ(state.row, 5);
    EXPECT_EQ(state.column, 7);
    EXPECT_TRUE(state.secondPass);
    EXPECT_EQ(state.total, 2);
    EXPECT_EQ(state.done, 1);
    EXPECT_TRUE(state.parameters.IsCellSelected(7, 4));
    EXPECT_EQ(adapter.GetPhase(), 2);
    EXPECT_FLOAT_EQ(adapter.GetCurrentPosition()[1], 4.5f * 0.0075f);
}

TEST(LinkoraV1UsbTest, WithoutABoardConnectFindsNothing)
{
    // No simulator is passed in, so this holds only on a machine where the adapter finds no board
    // of its own.
    LinkoraV1 adapter(0);
    EXPECT_FALSE(adapter.Connect());
    EXPECT_FALSE(adapter.IsConnected());
}

} // namespace
} // namespace qel::test
