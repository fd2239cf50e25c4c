/*
 * Drives VisaConnection and the static Visa functions against peers on the loopback interface: a
 * SCPI simulator for instruments that behave, and a bare TCP peer for those that stream without
 * end or hang up. Where a test has to see or change what reaches VISA, it swaps entries of the
 * shared function table for wrappers, most of which forward to a saved copy, and a guard puts that
 * copy back. Visa::Init must succeed before a connection can open, so the suites call it once up
 * front, and the shutdown test calls it again before it ends.
 */
#include "RVL/Visa/Visa.h"
#include "RVL/Visa/VisaConnection.h"
#include "RVL/Visa/VisaFunctionTable.h"

#include "RVL/Base/Error.h"

#include "support/Sanitizers.h"
#include "support/LogCapture.h"
#include "support/LoopbackTcpPeer.h"
#include "support/ScpiSimulator.h"
#include "support/StreamingSender.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>

namespace qel {
namespace {

using namespace std::chrono_literals;
using test::ScpiReply;

class VisaAccess : public ::testing::Test
{
protected:
    // Runs once per suite, so again for VisaSearch, which inherits it: Init has to succeed when
    // VISA is already up.
    static void SetUpTestSuite() { ASSERT_TRUE(Visa::Init()); }

    // A connection whose pings are recorded and answered with `answer`.
    std::unique_ptr<VisaConnection> Connect(bool answer = true)
    {
        // The callback writes to the fixture's list through `this`, so the connection must not
        // outlive the fixture. The host is copied because the view is only known to be valid
        // during the call.
        auto c = std::make_unique<VisaConnection>(sim.ResourceName(), [this, answer](std::string_view host, int ms) {
            pings.emplace_back(std::string(host), ms);
            return answer;
        });
        return c;
    }

    test::ScpiSimulator sim;
    // Host and time-out in milliseconds of each ping, in call order.
    std::vector<std::pair<std::string, int>> pings;
};

TEST_F(VisaAccess, IdentityRoundTripThroughConnection)
{
    auto c = Connect();
    ASSERT_TRUE(c->Open());
    EXPECT_TRUE(c->IsOpen());
    ASSERT_EQ(pings.size(), 1u);
    // The host is cut out of the resource name, and the ping gets 500 ms.
    EXPECT_EQ(pings[0], std::make_pair(std::string("127.0.0.1"), 500));
    EXPECT_EQ(c->Write("*IDN?\n", 6), 6u);
    EXPECT_EQ(c->ReadAll(2s), "QEL Technologies,SIM-1000,SN0001,1.0\n");
    c->Close();
    EXPECT_FALSE(c->IsOpen());
}

// Wrappers that record what the access layer hands to VISA.
VisaFunctionTable g_real;
// The wrapping lambdas capture nothing, so what they see goes into variables at namespace scope.
std::set<ViObject> g_lists;
std::set<ViObject> g_closed;
int g_opens = 0;
ViUInt32 g_openTimeout = 0;

// Puts the access layer's own table back however a test ends.
struct RestoreTable
{
    // g_real must be filled before this object exists and before a wrapper is installed. A copy
    // taken later would hold the wrapper itself, which would then call itself without end.
    ~RestoreTable() { GetVisaFunctionTable() = g_real; }
};

TEST_F(VisaAccess, FailedPingNeverReachesVisa)
{
    auto& table = GetVisaFunctionTable();
    g_real = table;
    RestoreTable restore;
    g_opens = 0;
    // Counts and forwards, so a call that did come through would still act like the real one and
    // show up in g_opens.
    table.Open = [](ViSession rm, ViConstRsrc name, ViAccessMode mode, ViUInt32 ms, ViSession* vi) {
        ++g_opens;
        return g_real.Open(rm, name, mode, ms, vi);
    };
    auto c = Connect(false);
    EXPECT_FALSE(c->Open());
    EXPECT_FALSE(c->IsOpen());
    EXPECT_FALSE(c->IsReachable());
    // Two pings in all: Open and IsReachable each ask afresh, and IsOpen adds none.
    EXPECT_EQ(pings.size(), 2u);
    EXPECT_EQ(g_opens, 0);
}

TEST_F(VisaAccess, OnlyNetworkResourcesWithABoardNumberArePinged)
{
    struct Case
    {
        const char* resource;
        // Empty when no host can be taken from the name, in which case no ping is expected either.
        std::optional<std::string> host;
    };
    const Case cases[] = {
        {"TCPIP0::10.0.0.9::5025::SOCKET", "10.0.0.9"},
        {"TCPIP1::inst.local::INSTR", "inst.local"},
        {"TCPIP0::inst.local::inst0::INSTR", "inst.local"},
        // Neither matches the network pattern: VISA itself is asked, and
        // finds nothing there.
        {"TCPIP::127.0.0.1::1::SOCKET", std::nullopt},
        {"USB0::0xF00D::0xBEEF::NOSUCH::INSTR", std::nullopt},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> pinged;
        VisaConnection connection(c.resource, [&](std::string_view host, int) {
            pinged.emplace_back(host);
            // A refused ping ends Open before VISA is asked, so the test makes no attempt to
            // connect to the hosts in the first three names.
            return false;
        });
        EXPECT_FALSE(connection.Open()) << c.resource;
        EXPECT_FALSE(connection.IsReachable()) << c.resource;
        EXPECT_EQ(connection.GetHost(), c.host) << c.resource;
        EXPECT_EQ(pinged.size(), c.host ? 2u : 0u) << c.resource;
    }
}

TEST_F(VisaAccess, FullPieceMakesReadAllReadAgain)
{
    // 1023 characters and the line feed: the first read is full, so one more
    // read follows and ends by time-out with nothing.
    std::string reply(1023, 'A');
    sim.On("DATA?", ScpiReply::Text(reply));
    auto c = Connect();
    ASSERT_TRUE(c->Open());
    c->Write("DATA?\n", 6);
    auto start = std::chrono::steady_clock::now();
    // The time-out of the second read is not an error here: the 1024 bytes of the first are
    // returned as the whole reply.
    EXPECT_EQ(c->ReadAll(500ms), reply + "\n");
    // The call has to sit out the 500 ms of the second read; 10 ms of slack allow for clock
    // rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 490ms);
}

TEST_F(VisaAccess, TimeOutReturnsWhatArrived)
{
    // Raw adds no line feed, so neither a termination character nor a full buffer ends the read,
    // only the time-out.
    sim.On("PART?", ScpiReply::Raw("PARTIAL"));
    auto c = Connect();
    ASSERT_TRUE(c->Open());
    c->Write("PART?\n", 6);
    // Long enough for the reply to arrive on a busy machine.
    EXPECT_EQ(c->ReadAll(500ms), "PARTIAL");
    c->Write("PART?\n", 6);
    char buffer[64];
    // Read keeps to the same rule as ReadAll: 7 of 64 bytes at the time-out are a short count, not
    // an exception.
    EXPECT_EQ(c->Read(buffer, sizeof buffer, 500ms), 7u);
    EXPECT_EQ(std::string_view(buffer, 7), "PARTIAL");
}

TEST_F(VisaAccess, BinaryBlockReadsExactCountsPastLineFeeds)
{
    std::string data;
    // The bytes count from 0 to 255 over and over, so value 10, the line feed, occurs 20 times,
    // first at index 10. A read that stopped at line feeds would return 11 bytes instead of 5000.
    for (int i = 0; i < 5000; ++i)
        data += static_cast<char>(i % 256);
    sim.On("CURV?", ScpiReply::Block(data));
    auto c = Connect();
    ASSERT_TRUE(c->Open());
    c->Write("CURV?\n", 6);
    char header[6] = {};
    // The header is read as a client would parse it: "#4" says that four digits follow, and those
    // give the length, 5000. Both reads ask for exact counts, so no data byte is taken too early.
    ASSERT_EQ(c->Read(header, 2, 1s), 2u);
    ASSERT_EQ(c->Read(header + 2, 4, 1s), 4u);
    EXPECT_EQ(std::string_view(header, 6), "#45000");
    std::string got(5000, '\0');
    ASSERT_EQ(c->Read(got.data(), got.size(), 1s), 5000u);
    EXPECT_EQ(got, data);
    // The termination character is back on for text replies.
    EXPECT_EQ(c->ReadAll(1s), "\n");
}

TEST_F(VisaAccess, ConnectionClosedInBlockIsAnError)
{
    // The header still announces 4000 bytes, as "#44000", though the connection ends long before
    // that many have been sent. Those six characters are read first, so the next read starts at
    // the data.
    sim.On("CURV?", ScpiReply::BlockCutAfter(std::string(4000, 'x'), 1000));
    auto c = Connect();
    ASSERT_TRUE(c->Open());
    c->Write("CURV?\n", 6);
    std::string got(4000, '\0');
    char header[6];
    ASSERT_EQ(c->Read(header, 6, 1s), 6u);
    // A time-out returns the bytes that came, but a lost connection throws, so a caller cannot
    // take a cut block for a slow one.
    EXPECT_THROW(c->Read(got.data(), got.size(), 1s), VisaError);
}

TEST_F(VisaAccess, RepliesAreLoggedByKind)
{
    sim.On("BIG?", ScpiReply::Raw(std::string(300, 'b')));
    sim.On("BLK?", ScpiReply::Block("abc"));
    auto c = Connect();
    ASSERT_TRUE(c->Open());
    // Capturing starts after Open, so the counts below cover only the traffic of this test.
    test::LogCapture log;
    // The carriage return is not logged: the expected text has its line feed right after the
    // question mark.
    c->Write("*IDN?\r\n", 7);
    c->ReadAll(1s);
    c->Write("BIG?\n", 5);
    char big[300];
    ASSERT_EQ(c->Read(big, sizeof big, 1s), 300u);
    c->Write("BLK?\n", 5);
    char hash;
    ASSERT_EQ(c->Read(&hash, 1, 1s), 1u);
    EXPECT_EQ(log.Count("[VISA] -> *IDN?\n"), 1u) << log.Text();
    EXPECT_EQ(log.Count("[VISA] <- QEL Technologies,SIM-1000,SN0001,1.0\n"), 1u) << log.Text();
    // 300 bytes are over the size up to which a reply is logged as text, so only the count
    // appears.
    EXPECT_EQ(log.Count("[VISA] <- [Binary Block Data: 300 bytes]"), 1u) << log.Text();
    EXPECT_EQ(log.Count("[VISA] <- #"), 0u) << log.Text();
}

TEST_F(VisaAccess, ReplyLoggingEdges)
{
    // One reply on both sides of the size limit: the first read takes the 256 e's, which are
    // logged in full, the second the 257 f's, which are logged as a count.
    sim.On("EDGE?", ScpiReply::Raw(std::string(256, 'e') + std::string(257, 'f')));
    // One reply of 31 bytes, split by a read of 15 and a read of 16. Both fill their request, so
    // only the size decides that the first is left out of the log and the second is not.
    sim.On("SHORT?", ScpiReply::Raw("fifteen-bytes-xsixteen-bytes-xx"));
    auto c = Connect();
    ASSERT_TRUE(c->Open());
    test::LogCapture log;
    char buffer[257];
    c->Write("EDGE?\n", 6);
    ASSERT_EQ(c->Read(buffer, 256, 1s), 256u);
    ASSERT_EQ(c->Read(buffer, 257, 1s), 257u);
    c->Write("SHORT?\n", 7);
    ASSERT_EQ(c->Read(buffer, 15, 1s), 15u);
    ASSERT_EQ(c->Read(buffer, 16, 1s), 16u);
    EXPECT_EQ(log.Count("[VISA] <- " + std::string(256, 'e') + "\n"), 1u) << log.Text();
    EXPECT_EQ(log.Count("[VISA] <- [Binary Block Data: 257 bytes]"), 1u) << log.Text();
    // A small read that got all it asked for is a piece of a block header.
    EXPECT_EQ(log.Count("fifteen"), 0u) << log.Text();
    EXPECT_EQ(log.Count("[VISA] <- sixteen-bytes-xx\n"), 1u) << log.Text();
}

TEST_F(VisaAccess, OpenedSessionReadsTextForTenSecondsUntilClosed)
{
    auto& vi = GetVisaFunctionTable();
    g_real = vi;
    RestoreTable restore;
    vi.Open = [](ViSession rm, ViConstRsrc name, ViAccessMode mode, ViUInt32 ms, ViSession* session) {
        g_openTimeout = ms;
        return g_real.Open(rm, name, mode, ms, session);
    };
    Visa::Handle h = Visa::Open(sim.ResourceName());
    // The 200 ms apply to opening alone. The I/O time-out of the session is a separate attribute,
    // read back below as 10000 ms.
    EXPECT_EQ(g_openTimeout, 200u);
    EXPECT_TRUE(Visa::IsSessionValid(h));
    ViUInt32 timeout = 0;
    ViBoolean termChar = VI_FALSE;
    EXPECT_EQ(vi.GetAttribute(h, VI_ATTR_TMO_VALUE, &timeout), VI_SUCCESS);
    EXPECT_EQ(vi.GetAttribute(h, VI_ATTR_TERMCHAR_EN, &termChar), VI_SUCCESS);
    EXPECT_EQ(timeout, 10000u);
    EXPECT_EQ(termChar, VI_TRUE);
    Visa::Close(h);
    EXPECT_FALSE(Visa::IsSessionValid(h));
}

TEST_F(VisaAccess, UnknownResourceThrowsVisaErrorWithVisaText)
{
    try
    {
        // Relies on nothing listening on port 1 of the loopback interface.
        Visa::Open("TCPIP0::127.0.0.1::1::SOCKET");
        FAIL() << "opened a closed port";
    }
    catch (const VisaError& e)
    {
        // VISA reports errors as negative status values; success is zero and warnings are
        // positive.
        EXPECT_LT(e.Status(), 0);
        EXPECT_NE(std::string(e.what()), "");
    }
}

class VisaSearch : public VisaAccess
{
protected:
    void SetUp() override
    {
        // Each line tests the parser differently: a CR LF ending, an empty line, a serial resource
        // and an address between spaces. The stream is a temporary, so the file is flushed and
        // closed at the end of this statement, before a search reads it.
        std::ofstream(dir / "addresses") << sim.ResourceName() << "\r\n\nASRL1::INSTR\n  TCPIP0::10.0.0.9::5025::SOCKET  \n";
    }
    test::TempDir dir;
    // Must stay below `dir`: members are initialized in order of declaration, and this initializer
    // uses the directory's path.
    test::ScopedEnv env{"QELVISA_ADDRESSES_FILE", dir / "addresses"};
};

TEST_F(VisaSearch, PatternSelectsManualAddresses)
{
    // In a VISA expression "?" stands for one character, "*" repeats what precedes it and "|"
    // separates alternatives. "?*" thus spans the middle of a name, and ASRL1 fails at the prefix.
    auto found = Visa::FindResources("(USB0|TCPIP)?*(INSTR|SOCKET)");
    EXPECT_NE(std::find(found.begin(), found.end(), sim.ResourceName()), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), "TCPIP0::10.0.0.9::5025::SOCKET"), found.end());
    EXPECT_EQ(std::find(found.begin(), found.end(), "ASRL1::INSTR"), found.end());
    // No match gives an empty list, not an exception.
    EXPECT_TRUE(Visa::FindResources("GPIB?*INSTR").empty());
}

TEST_F(VisaSearch, FindListIsClosedWhenTheSearchFails)
{
    auto& table = GetVisaFunctionTable();
    g_real = table;
    RestoreTable restore;
    g_lists.clear();
    g_closed.clear();
    table.FindRsrc = [](ViSession rm, ViConstString e, ViFindList* l, ViUInt32* c, ViChar* d) {
        ViStatus s = g_real.FindRsrc(rm, e, l, c, d);
        g_lists.insert(*l);
        return s;
    };
    // Breaks the search off after the first match. The pattern has to match more than one address,
    // or FindNext would not be called at all.
    table.FindNext = [](ViFindList, ViChar*) -> ViStatus { return VI_ERROR_IO; };
    table.Close = [](ViObject o) {
        g_closed.insert(o);
        return g_real.Close(o);
    };
    EXPECT_THROW(Visa::FindResources("TCPIP?*SOCKET"), VisaError);
    ASSERT_EQ(g_lists.size(), 1u);
    // The handle noted by the FindRsrc wrapper must turn up among the closed ones even though
    // FindResources left by an exception.
    EXPECT_TRUE(g_closed.contains(*g_lists.begin()));
}

TEST_F(VisaAccess, ShutdownClosesWhatIsLeftOpen)
{
    auto c = Connect();
    ASSERT_TRUE(c->Open());
    // The connection object outlives its session here, so it must notice that the session was
    // closed behind its back.
    Visa::Shutdown();
    EXPECT_FALSE(c->IsOpen());
    EXPECT_FALSE(c->IsOpen());
    // Later tests of the same run need a resource manager again.
    ASSERT_TRUE(Visa::Init());
}

// An instrument that misbehaves while ReadAll waits for its reply.
class VisaReadAllLimits : public ::testing::Test
{
protected:
    using Clock = std::chrono::steady_clock;
    // Allowance on top of a time-out for a busy machine.
    static constexpr auto Margin = 4s;

    static void SetUpTestSuite() { ASSERT_TRUE(Visa::Init()); }
    void SetUp() override { Connect(); }
    void TearDown() override { connection->Close(); }

    // Also called in mid-test to replace a dead connection. A failing ASSERT leaves only this
    // helper, not the test that called it.
    void Connect()
    {
        connection = std::make_unique<VisaConnection>("TCPIP0::127.0.0.1::" + peer.PortText() + "::SOCKET",
                                                      [](std::string_view, int) { return true; });
        ASSERT_TRUE(connection->Open());
        // Accepting after Open works on one thread because the kernel completes the TCP handshake
        // for a listening socket by itself.
        device = peer.Accept(5s);
        ASSERT_TRUE(device.IsValid());
    }

    // Shows that the stream is back in step: bytes left over from an earlier reply would come out
    // in front of "1\n".
    void ExpectNextQueryAnswered()
    {
        ASSERT_EQ(connection->Write("*OPC?\n", 6), 6u);
        EXPECT_EQ(device.Receive(6, 5s), "*OPC?\n");
        device.Send("1\n");
        EXPECT_EQ(connection->ReadAll(10s), "1\n");
    }

    // Every read of a long reply is logged; these replies would flood the log.
    struct QuietLog
    {
        // Initialized before the constructor body runs, so it holds the old logger when that body
        // replaces it. The new logger has no sinks and drops its messages.
        std::shared_ptr<spdlog::logger> previous = spdlog::default_logger();
        QuietLog() { spdlog::set_default_logger(std::make_shared<spdlog::logger>("quiet")); }
        ~QuietLog() { spdlog::set_default_logger(previous); }
    } quiet;
    test::LoopbackTcpPeer peer;
    test::TcpPeerConnection device;
    std::unique_ptr<VisaConnection> connection;
};

TEST_F(VisaReadAllLimits, SendersWithoutEndCannotStretchTheTimeOutAndWhatCameIsReturned)
{
    struct Case
    {
        const char* name;
        test::StreamingSender::Pattern pattern;
    };
    // Full 1024-byte pieces, each well inside the time-out, make ReadAll
    // read again: without one deadline neither would ever return.
    const Case cases[] = {
        {"endless", {16384, 1ms, 0, {}}},
        {"trickle", {1024, 600ms, 0, {}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::StreamingSender sender(device.Fd(), c.pattern);
        const auto start = Clock::now();
        const std::string first = connection->ReadAll(1s);
        const auto took = Clock::now() - start;
        EXPECT_GE(took, 990ms);
        EXPECT_LT(took, 1s + Margin);
        EXPECT_FALSE(first.empty());
        // Stops the stream and yields the number of bytes sent, against which both reads are
        // checked.
        const std::uint64_t sent = sender.Stop();

        // Gives the endless reply an end, so that the second ReadAll can collect what was still
        // under way.
        device.Send("\n");
        const std::string rest = connection->ReadAll(10s);
        ASSERT_FALSE(rest.empty());
        EXPECT_EQ(rest.back(), '\n');
        EXPECT_EQ(first.size() + rest.size(), sent + 1);
        // Together with the size check this proves that no byte was lost, doubled or moved: the
        // first byte that is not an 'x' is the line feed at the very end.
        EXPECT_EQ((first + rest).find_first_not_of('x'), sent);
        ExpectNextQueryAnswered();
    }
}

TEST_F(VisaReadAllLimits, OverlongReplyIsDrainedToItsEndAndThrownInBoundedMemory)
{
    [[maybe_unused]] const std::uint64_t before = test::ResidentMemory();
    test::ResetPeakMemory();
    // 100,000,000 bytes and a line feed, well over the limit of 67,108,864 named in the expected
    // message.
    test::StreamingSender sender(device.Fd(), {65536, 0ms, 100'000'000, "\n"});
    const auto start = Clock::now();
    try
    {
        connection->ReadAll(120s);
        ADD_FAILURE() << "100 MB came back as a reply";
    }
    catch (const Error& e)
    {
        EXPECT_NE(std::string(e.what()).find("longer than 67108864 bytes"), std::string::npos) << e.what();
    }
    EXPECT_LT(Clock::now() - start, 120s + Margin);
    // The sender can finish only if ReadAll kept reading past the limit instead of giving up
    // there.
    EXPECT_TRUE(sender.WaitUntilSent(5s));
#if !RVL_TEST_SANITIZED
    // With the limit from the message this allows 100,663,296 + 8,388,608 = 109,051,904 bytes of
    // growth.
    EXPECT_LT(test::PeakMemory() - before, VisaConnection::MaxReplySize * 3 / 2 + (8u << 20));
#endif
    ExpectNextQueryAnswered();
}

TEST_F(VisaReadAllLimits, CloseInMidReplyEndsTheCallAtOnce)
{
    device.Send("PARTIAL");
    device.Close();
    const auto start = Clock::now();
    // The 7 bytes that came do not count as a reply: the closed connection throws, where a
    // time-out would have returned them.
    EXPECT_THROW(connection->ReadAll(10s), VisaError);
    EXPECT_LT(Clock::now() - start, 10s + Margin);
    connection->Close();
    Connect();
    ExpectNextQueryAnswered();
}

} // namespace
} // namespace qel
