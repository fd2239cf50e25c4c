/*
 * Runs the VISA calls of a socket session against a simulated instrument and checks their bytes,
 * status codes and timing. A test registers a reply, sends the command that asks for it and reads
 * it back; bytes that one read leaves stay for the next, so a test with several exchanges must
 * take each reply whole before it goes on. Asynchronous reads report through the session's event
 * queue, which has to be enabled before the read starts. The tables at the end need no instrument:
 * they try names that must not open, and searches over a file of addresses.
 */
#include "VisaLibraryTestUtil.h"

#include "support/ScpiSimulator.h"
#include "support/TempDir.h"

#include <chrono>
#include <fstream>
#include <ostream>
#include <thread>

namespace qel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The simulator is declared first because the session is opened with its name, and members are
// destroyed in reverse, so the session goes before its instrument. A failed open shows only in the
// status, which is why the tests begin by asserting it.
class SocketSession : public ::testing::Test
{
protected:
    ScpiSimulator sim;
    VisaSession s{sim.ResourceName()};
};

TEST_F(SocketSession, TerminationCharacterEndsReadsOnlyWhenEnabled)
{
    ASSERT_EQ(s.status, VI_SUCCESS);
    // Two lines in one reply: the first read must stop after the first newline and keep the rest
    // for the second read.
    sim.On("TWO?", ScpiReply::Raw("ONE\nTWO\n"));
    ViStatus st;
    s.Send("TWO?\n");
    viSetAttribute(s.vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
    EXPECT_EQ(s.Receive(100, &st), "ONE\n");
    EXPECT_EQ(st, VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(s.Receive(100, &st), "TWO\n");

    s.Send("TWO?\n");
    viSetAttribute(s.vi, VI_ATTR_TERMCHAR_EN, VI_FALSE);
    // The count is exactly the reply's 8 bytes. With the character disabled nothing else ends the
    // read early, so asking for more would wait for the time-out.
    EXPECT_EQ(s.Receive(8, &st), "ONE\nTWO\n");
    EXPECT_EQ(st, VI_SUCCESS_MAX_CNT);

    s.Send("TWO?\n");
    viSetAttribute(s.vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
    // With W as the character the newline is plain data: the read runs through it and ends after 6
    // bytes, the W included.
    viSetAttribute(s.vi, VI_ATTR_TERMCHAR, 'W');
    EXPECT_EQ(s.Receive(100, &st), "ONE\nTW");
    EXPECT_EQ(st, VI_SUCCESS_TERM_CHAR);
    ViUInt8 tc = 0;
    ViBoolean en = 0;
    viGetAttribute(s.vi, VI_ATTR_TERMCHAR, &tc);
    viGetAttribute(s.vi, VI_ATTR_TERMCHAR_EN, &en);
    EXPECT_EQ(tc, 'W');
    EXPECT_EQ(en, VI_TRUE);
}

TEST_F(SocketSession, TimeOutKeepsWhatArrived)
{
    ASSERT_EQ(s.status, VI_SUCCESS);
    sim.On("HALF?", ScpiReply::Raw("HALF"));
    // Long enough for the reply to arrive on a busy machine.
    viSetAttribute(s.vi, VI_ATTR_TMO_VALUE, 500);
    s.Send("HALF?\n");
    ViStatus st;
    auto start = Clock::now();
    // A time-out is an error status, yet the 4 bytes that came of the 100 asked for are still
    // handed over.
    EXPECT_EQ(s.Receive(100, &st), "HALF");
    EXPECT_EQ(st, VI_ERROR_TMO);
    EXPECT_GE(Clock::now() - start, 490ms);
    s.Send("NOTHING?\n");
    // No reply is registered for this command. An empty result also shows that the bytes of the
    // timed-out read are not delivered twice.
    EXPECT_EQ(s.Receive(100, &st), "");
    EXPECT_EQ(st, VI_ERROR_TMO);
}

// The parameter is the read's time-out in milliseconds.
class SilentInstrument : public ::testing::TestWithParam<ViUInt32>
{
};

// Reads wait first inside the kernel, whose timer may fire late, and then in
// poll(): together they must neither end early nor miss the time-out.
TEST_P(SilentInstrument, ReadTimesOutNoSoonerThanItsTimeOut)
{
    ScpiSimulator sim;
    VisaSession s(sim.ResourceName());
    ASSERT_EQ(s.status, VI_SUCCESS);
    const ViUInt32 timeout = GetParam();
    viSetAttribute(s.vi, VI_ATTR_TMO_VALUE, timeout);
    viSetAttribute(s.vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
    s.Send("NOTHING?\n");
    ViStatus st;
    // The clock starts before the read does, so the measured time can only be longer than the read
    // itself and the lower bound below is exact.
    auto start = Clock::now();
    EXPECT_EQ(s.Receive(100, &st), "");
    EXPECT_EQ(st, VI_ERROR_TMO);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(timeout));
    // The session still works after the time-out.
    viSetAttribute(s.vi, VI_ATTR_TMO_VALUE, 10000);
    s.Send("*IDN?\n");
    EXPECT_EQ(s.Receive(100, &st), "QEL Technologies,SIM-1000,SN0001,1.0\n");
}

// With 0 the duration check holds trivially; that row is there for the status and for the session
// still working afterwards.
INSTANTIATE_TEST_SUITE_P(TimeOuts, SilentInstrument, ::testing::Values(0u, 40u, 150u, 400u));

TEST_F(SocketSession, ReplyAfterTheKernelPartOfTheWaitIsStillRead)
{
    ASSERT_EQ(s.status, VI_SUCCESS);
    // The kernel waits a quarter of the 4 s; the reply comes after that.
    sim.On("LATE?", ScpiReply().Wait(1500ms).Then("LATE\n"));
    // The reply is due at 1.5 s, past the kernel's share of 1 s and 2.5 s before the deadline, so
    // a slow machine does not turn it into a time-out.
    viSetAttribute(s.vi, VI_ATTR_TMO_VALUE, 4000);
    viSetAttribute(s.vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
    s.Send("LATE?\n");
    ViStatus st;
    EXPECT_EQ(s.Receive(100, &st), "LATE\n");
    EXPECT_EQ(st, VI_SUCCESS_TERM_CHAR);
}

TEST_F(SocketSession, ReplyInPiecesIsReadWhole)
{
    ASSERT_EQ(s.status, VI_SUCCESS);
    // Larger than one receive, so that the data also lands in the caller's
    // buffer directly, in pieces that end anywhere.
    std::string data(300000, '\0');
    // The i / 256 term keeps the pattern from repeating every 256 bytes: index 0 gives 0 but index
    // 256 gives 1. A block of that size lost, doubled or swapped therefore shows.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 13 + i / 256);
    // The first two pieces make 5 bytes, fewer than the 8 of the header "#6300000", so the header
    // itself arrives split.
    sim.On("CURV?", ScpiReply::Block(data).Chunked({1, 4, 70000, 100000, 3}, 5ms));
    sim.On("LINE?", ScpiReply::Text("ONE,TWO,THREE").Chunked({3, 1, 5}, 5ms));
    viSetAttribute(s.vi, VI_ATTR_TMO_VALUE, 10000);
    ViStatus st;

    // The data holds bytes equal to a newline, which would end the block early if the character
    // were enabled.
    viSetAttribute(s.vi, VI_ATTR_TERMCHAR_EN, VI_FALSE);
    s.Send("CURV?\n");
    EXPECT_EQ(s.Receive(2, &st), "#6");
    EXPECT_EQ(st, VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(s.Receive(6), "300000");
    std::string got = s.Receive(data.size(), &st);
    EXPECT_EQ(st, VI_SUCCESS_MAX_CNT);
    // Compared as a bool so that a failure does not print 300000 bytes twice.
    EXPECT_TRUE(got == data) << "the block came back changed";
    // Takes the newline that ends the reply. Left unread, it would be the whole answer to the next
    // read, which stops at a newline.
    EXPECT_EQ(s.Receive(1), "\n");

    viSetAttribute(s.vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
    s.Send("LINE?\n");
    EXPECT_EQ(s.Receive(100, &st), "ONE,TWO,THREE\n");
    EXPECT_EQ(st, VI_SUCCESS_TERM_CHAR);
}

TEST_F(SocketSession, PeerClosingIsConnectionLostAfterTheBytesThatCame)
{
    ASSERT_EQ(s.status, VI_SUCCESS);
    // The header announces 9 digits of length but brings 3 before the connection closes. A full
    // header would be 11 bytes, the count asked for below; 5 arrive.
    sim.On("CURV?", ScpiReply::TruncatedBlockHeader());
    viSetAttribute(s.vi, VI_ATTR_TERMCHAR_EN, VI_FALSE);
    s.Send("CURV?\n");
    ViStatus st;
    EXPECT_EQ(s.Receive(11, &st), "#9123");
    EXPECT_EQ(st, VI_ERROR_CONN_LOST);
    // The loss is lasting: a further read reports it again, without repeating the bytes already
    // handed over.
    EXPECT_EQ(s.Receive(11, &st), "");
    EXPECT_EQ(st, VI_ERROR_CONN_LOST);
}

TEST_F(SocketSession, AsynchronousReadCompletesWithItsCount)
{
    ASSERT_EQ(s.status, VI_SUCCESS);
    // Enabled before the read starts, since a completion is queued only while its event is
    // enabled. Enabling again is no error but has a success code of its own.
    ASSERT_EQ(viEnableEvent(s.vi, VI_EVENT_IO_COMPLETION, VI_QUEUE, VI_NULL), VI_SUCCESS);
    EXPECT_EQ(viEnableEvent(s.vi, VI_EVENT_IO_COMPLETION, VI_QUEUE, VI_NULL), VI_SUCCESS_EVENT_EN);
    s.Send("*IDN?\n");
    viSetAttribute(s.vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
    unsigned char buffer[256] = {};
    ViJobId job = 0;
    ASSERT_EQ(viReadAsync(s.vi, buffer, sizeof buffer, &job), VI_SUCCESS);
    ViEventType type = 0;
    ViEvent event = 0;
    ASSERT_EQ(viWaitOnEvent(s.vi, VI_EVENT_IO_COMPLETION, 2000, &type, &event), VI_SUCCESS);
    std::uint64_t count = 0;
    ViJobId eventJob = 0;
    // Starts at a value that is not expected, so an attribute left unwritten is noticed.
    ViStatus status = 1;
    EXPECT_EQ(viGetAttribute(event, VI_ATTR_RET_COUNT_64, &count), VI_SUCCESS);
    viGetAttribute(event, VI_ATTR_JOB_ID, &eventJob);
    viGetAttribute(event, VI_ATTR_STATUS, &status);
    // The event is an object that the waiter owns: its attributes are read first, then it is
    // closed.
    EXPECT_EQ(viClose(event), VI_SUCCESS);
    EXPECT_EQ(eventJob, job);
    EXPECT_EQ(status, VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), "QEL Technologies,SIM-1000,SN0001,1.0\n");
    // The job is over: terminating it is refused and queues nothing.
    EXPECT_EQ(viTerminate(s.vi, VI_NULL, job), VI_ERROR_INV_JOB_ID);
    // A time-out of 0 only looks at the queue. Finding nothing shows that the job left one event
    // and the refused terminate none.
    EXPECT_EQ(viWaitOnEvent(s.vi, VI_EVENT_IO_COMPLETION, 0, &type, &event), VI_ERROR_TMO);
}

TEST_F(SocketSession, TerminatedReadStopsAtOnceAndLeavesTheBufferAlone)
{
    ASSERT_EQ(s.status, VI_SUCCESS);
    viEnableEvent(s.vi, VI_EVENT_IO_COMPLETION, VI_QUEUE, VI_NULL);
    viSetAttribute(s.vi, VI_ATTR_TMO_VALUE, 30000);
    std::string buffer(64, '.');
    ViJobId job = 0;
    // Nothing has been sent, so no reply can complete this read; it stays pending until it is
    // terminated.
    ASSERT_EQ(viReadAsync(s.vi, reinterpret_cast<ViBuf>(buffer.data()), 64, &job), VI_SUCCESS);
    ViEventType type;
    ViEvent event;
    // No event within 50 ms means the read is still waiting, so the terminate below meets a
    // running job.
    EXPECT_EQ(viWaitOnEvent(s.vi, VI_EVENT_IO_COMPLETION, 50, &type, &event), VI_ERROR_TMO);
    auto start = Clock::now();
    EXPECT_EQ(viTerminate(s.vi, VI_NULL, job), VI_SUCCESS);
    // Far sooner than the read's own 30 s time-out.
    EXPECT_LT(Clock::now() - start, 5s);
    // The aborted job's event is already queued when terminate returns.
    ASSERT_EQ(viWaitOnEvent(s.vi, VI_EVENT_IO_COMPLETION, 0, &type, &event), VI_SUCCESS);
    ViStatus status = 0;
    viGetAttribute(event, VI_ATTR_STATUS, &status);
    viClose(event);
    EXPECT_EQ(status, VI_ERROR_ABORT);
    // A reply that comes after the terminate goes to the next read alone.
    s.Send("*IDN?\n");
    viSetAttribute(s.vi, VI_ATTR_TMO_VALUE, 2000);
    viSetAttribute(s.vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
    EXPECT_EQ(s.Receive(64), "QEL Technologies,SIM-1000,SN0001,1.0\n");
    // The dots are intact although a reply arrived later, so the terminated read neither took it
    // nor wrote to its buffer.
    EXPECT_EQ(buffer, std::string(64, '.'));
}

TEST_F(SocketSession, DisablingStopsQueuingWithoutDroppingAndDiscardingEmptiesTheQueue)
{
    ASSERT_EQ(s.status, VI_SUCCESS);
    ASSERT_EQ(viEnableEvent(s.vi, VI_EVENT_IO_COMPLETION, VI_QUEUE, VI_NULL), VI_SUCCESS);
    viSetAttribute(s.vi, VI_ATTR_TMO_VALUE, 30000);
    unsigned char buffer[16];
    // A read that nothing answers, ended at once: its event is queued when
    // the terminate returns.
    auto abortedRead = [&] {
        // An assertion that fails in here leaves only the lambda; the test goes on and fails at
        // its next check of the queue.
        ViJobId job = 0;
        ASSERT_EQ(viReadAsync(s.vi, buffer, sizeof buffer, &job), VI_SUCCESS);
        ASSERT_EQ(viTerminate(s.vi, VI_NULL, job), VI_SUCCESS);
    };
    ViEventType type;
    ViEvent event;

    abortedRead();
    EXPECT_EQ(viDiscardEvents(s.vi, VI_EVENT_IO_COMPLETION, VI_QUEUE), VI_SUCCESS);
    EXPECT_EQ(viDiscardEvents(s.vi, VI_EVENT_IO_COMPLETION, VI_QUEUE), VI_SUCCESS_QUEUE_EMPTY);
    EXPECT_EQ(viWaitOnEvent(s.vi, VI_EVENT_IO_COMPLETION, 0, &type, &event), VI_ERROR_TMO);

    // This event is queued before the disabling and must outlast it. The wait is refused meanwhile
    // because the type is not enabled, not because the queue is empty.
    abortedRead();
    EXPECT_EQ(viDisableEvent(s.vi, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH), VI_SUCCESS);
    EXPECT_EQ(viDisableEvent(s.vi, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH), VI_SUCCESS_EVENT_DIS);
    EXPECT_EQ(viWaitOnEvent(s.vi, VI_EVENT_IO_COMPLETION, 0, &type, &event), VI_ERROR_NENABLED);
    abortedRead(); // not queued
    ASSERT_EQ(viEnableEvent(s.vi, VI_EVENT_IO_COMPLETION, VI_QUEUE, VI_NULL), VI_SUCCESS);
    // Of the two reads aborted since the discard, only the one made while events were enabled is
    // found. The empty queue after it shows that the other was not queued.
    EXPECT_EQ(viWaitOnEvent(s.vi, VI_EVENT_IO_COMPLETION, 0, &type, &event), VI_SUCCESS);
    viClose(event);
    EXPECT_EQ(viWaitOnEvent(s.vi, VI_EVENT_IO_COMPLETION, 0, &type, &event), VI_ERROR_TMO);
}

TEST_F(SocketSession, EventCallsRefuseUnknownTypesAndMechanisms)
{
    ASSERT_EQ(s.status, VI_SUCCESS);
    constexpr ViEventType ServiceRequest = 0x3FFF200B;
    // One loop serves both functions because they have the same signature and are expected to
    // refuse the same arguments.
    for (auto call : {&viDisableEvent, &viDiscardEvents})
    {
        // A mask of 0 names no mechanism, and 8 lies above the bits of the queue and handler
        // mechanisms (1, 2 and 4).
        EXPECT_EQ(call(s.vi, VI_EVENT_IO_COMPLETION, 0), VI_ERROR_INV_MECH);
        EXPECT_EQ(call(s.vi, VI_EVENT_IO_COMPLETION, 8), VI_ERROR_INV_MECH);
        EXPECT_EQ(call(s.vi, ServiceRequest, VI_QUEUE), VI_ERROR_INV_EVENT);
        EXPECT_EQ(call(s.rm, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH), VI_ERROR_INV_OBJECT);
    }
    // Nothing was ever enabled or queued.
    EXPECT_EQ(viDisableEvent(s.vi, VI_EVENT_IO_COMPLETION, VI_HNDLR), VI_SUCCESS_EVENT_DIS);
    EXPECT_EQ(viDiscardEvents(s.vi, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH), VI_SUCCESS_QUEUE_EMPTY);
}

TEST_F(SocketSession, ClosingEndsABlockedReadOnAnotherThread)
{
    ASSERT_EQ(s.status, VI_SUCCESS);
    // With no time-out and no reply, only the close can end the read.
    viSetAttribute(s.vi, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE);
    ViStatus st = VI_SUCCESS;
    std::thread reader([&] { s.Receive(10, &st); });
    // Gives the reader time to block in its read, but cannot guarantee it; hence the two statuses
    // accepted below.
    std::this_thread::sleep_for(100ms);
    auto start = Clock::now();
    EXPECT_EQ(viClose(s.vi), VI_SUCCESS);
    // Joined before the time is taken, so the bound covers the read's return as well as the close.
    // The join also makes it safe to look at the status the thread wrote.
    reader.join();
    EXPECT_LT(Clock::now() - start, 2s);
    // Aborted in the read, or refused if the close came first.
    EXPECT_TRUE(st == VI_ERROR_ABORT || st == VI_ERROR_INV_OBJECT) << st;
}

TEST_F(SocketSession, ClosingTheManagerClosesItsSessions)
{
    ASSERT_EQ(s.status, VI_SUCCESS);
    ViSession rm = 0;
    ASSERT_EQ(viGetAttribute(s.vi, VI_ATTR_RM_SESSION, &rm), VI_SUCCESS);
    EXPECT_EQ(rm, s.rm);
    EXPECT_EQ(viClose(s.rm), VI_SUCCESS);
    // The handle became invalid with its manager, so closing the session itself is refused too.
    EXPECT_EQ(viGetAttribute(s.vi, VI_ATTR_RM_SESSION, &rm), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viClose(s.vi), VI_ERROR_INV_OBJECT);
}

struct OpenCase
{
    const char* name;
    const char* resource;
    ViStatus expected;
};

void PrintTo(const OpenCase& c, std::ostream* os)
{
    *os << c.resource;
}

class OpenRefused : public ::testing::TestWithParam<OpenCase>
{
};

// The handle starts at 123 to show that a refused open sets it to 0, so a caller never keeps a
// stale number.
TEST_P(OpenRefused, Status)
{
    ViSession rm = 0, vi = 123;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    EXPECT_EQ(viOpen(rm, GetParam().resource, VI_NULL, 200, &vi), GetParam().expected) << GetParam().resource;
    EXPECT_EQ(vi, 0u);
    viClose(rm);
}

// All rows but the last fail on the name: a missing or out-of-range number, an interface that is
// not supported, or text where a number belongs. The last name is well formed and fails only
// because there is no such device, which has a different status.
INSTANTIATE_TEST_SUITE_P(
    Names, OpenRefused,
    ::testing::Values(OpenCase{"SocketWithoutPort", "TCPIP0::127.0.0.1::SOCKET", VI_ERROR_INV_RSRC_NAME},
                      OpenCase{"PortAbove65535", "TCPIP0::127.0.0.1::70000::SOCKET", VI_ERROR_INV_RSRC_NAME},
                      OpenCase{"PortZero", "TCPIP0::127.0.0.1::0::SOCKET", VI_ERROR_INV_RSRC_NAME},
                      OpenCase{"Gpib", "GPIB0::5::INSTR", VI_ERROR_INV_RSRC_NAME},
                      OpenCase{"VendorNotANumber", "USB0::0xZZZZ::0x0001::SN::INSTR", VI_ERROR_INV_RSRC_NAME},
                      OpenCase{"ProductAbove16Bits", "USB0::0x0001::0x10000::SN::INSTR", VI_ERROR_INV_RSRC_NAME},
                      OpenCase{"PathInVendor", "USB0::../../dev/null::0x0001::SN::INSTR", VI_ERROR_INV_RSRC_NAME},
                      // No such usbtmc device: the node comes from udev only.
                      OpenCase{"NoSuchUsbDevice", "USB0::0xF00D::0xBEEF::NOSUCH::INSTR", VI_ERROR_RSRC_NFOUND}),
    [](const auto& info) { return std::string(info.param.name); });

// The addresses are expected in the order in which the file lists them.
struct FindCase
{
    const char* name;
    const char* expression;
    std::vector<std::string> found;
    ViStatus status;
};

void PrintTo(const FindCase& c, std::ostream* os)
{
    *os << c.expression;
}

// Points the library at an address file in a directory of the test's own. The directory is
// declared first because the variable's value is a path inside it.
class Find : public ::testing::TestWithParam<FindCase>
{
protected:
    TempDir dir;
    ScopedEnv env{"QELVISA_ADDRESSES_FILE", dir / "addresses"};
};

TEST_P(Find, MatchesManualAddresses)
{
    // The stream is a temporary, destroyed at the end of the statement, so the file is written and
    // closed before the library looks at it.
    std::ofstream(dir / "addresses") << "TCPIP0::127.0.0.1::5025::SOCKET\nusb0::0x1234::0x5678::AB1::INSTR\n"
                                        "TCPIP0::inst.local::INSTR\nASRL/dev/ttyS0::INSTR\n";
    ViSession rm;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ViFindList list = 0;
    ViUInt32 count = 0;
    ViChar desc[VI_FIND_BUFLEN] = {};
    ASSERT_EQ(viFindRsrc(rm, GetParam().expression, &list, &count, desc), GetParam().status);
    std::vector<std::string> found;
    if (GetParam().status == VI_SUCCESS)
    {
        // The search itself delivers the first match and viFindNext the others, so the count must
        // equal one more than the successful viFindNext calls. The list is used only after a
        // success.
        found.emplace_back(desc);
        while (viFindNext(list, desc) == VI_SUCCESS)
            found.emplace_back(desc);
        EXPECT_EQ(count, found.size());
    }
    EXPECT_EQ(found, GetParam().found);
    viClose(rm);
}

// In these expressions ? stands for one character, * and + repeat what precedes them, | separates
// alternatives and brackets give a character class, so ?* matches any run. The first row leaves
// out the serial entry, which starts with neither alternative, and finds the lower-case usb0
// entry: case is ignored in matching, and the address comes back as the file spells it. A valid
// expression without a match and a malformed one have different statuses.
INSTANTIATE_TEST_SUITE_P(
    Expressions, Find,
    ::testing::Values(FindCase{"DeviceLoaderSearch",
                               "(USB0|TCPIP)?*(INSTR|SOCKET)",
                               {"TCPIP0::127.0.0.1::5025::SOCKET", "usb0::0x1234::0x5678::AB1::INSTR",
                                "TCPIP0::inst.local::INSTR"},
                               VI_SUCCESS},
                      FindCase{"AnySocket", "?*SOCKET", {"TCPIP0::127.0.0.1::5025::SOCKET"}, VI_SUCCESS},
                      FindCase{"SerialInstrument", "ASRL?*INSTR", {"ASRL/dev/ttyS0::INSTR"}, VI_SUCCESS},
                      FindCase{"ExactName", "TCPIP0::127.0.0.1::5025::SOCKET", {"TCPIP0::127.0.0.1::5025::SOCKET"},
                               VI_SUCCESS},
                      FindCase{"SingleCharactersAndClass", "TCPIP0::127?0?0?1::[0-9]+::SOCKET",
                               {"TCPIP0::127.0.0.1::5025::SOCKET"}, VI_SUCCESS},
                      FindCase{"NothingFound", "GPIB?*", {}, VI_ERROR_RSRC_NFOUND},
                      FindCase{"UnclosedGroup", "(USB0", {}, VI_ERROR_INV_EXPR}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qel::test
