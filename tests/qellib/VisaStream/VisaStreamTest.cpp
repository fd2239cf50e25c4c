#include "qel/VisaStream.h"

#include "qelvisa/qelvisa.h"
#include "support/Sanitizers.h"
#include "support/LoopbackTcpPeer.h"
#include "support/ScpiSimulator.h"
#include "support/StreamingSender.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <boost/system/errc.hpp>

#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

namespace qel {
namespace {

using namespace std::chrono_literals;
using test::ScpiReply;

// The calls the recording VISA library noted since the last look.
std::string TakeCalls()
{
    void* lib = ::dlopen(RVL_RECORDING_VISA, RTLD_NOW | RTLD_NOLOAD);
    if (!lib)
        return "<recording library not loaded>";
    auto take = reinterpret_cast<std::size_t (*)(char*, std::size_t)>(::dlsym(lib, "RecordingVisaTake"));
    std::string out(65536, '\0');
    out.resize(take(out.data(), out.size()));
    ::dlclose(lib);
    return out;
}

// The noted calls that start with the prefix, each followed by ';'.
std::string TakeCallsStartingWith(std::string_view prefix)
{
    std::string kept;
    std::istringstream calls(TakeCalls());
    for (std::string line; std::getline(calls, line);)
        if (line.starts_with(prefix))
            kept += line + ";";
    return kept;
}

// Holds the recording library's viTerminate back by `ms` (0: not at all).
void DelayTerminate(unsigned ms)
{
    void* lib = ::dlopen(RVL_RECORDING_VISA, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    auto delay = reinterpret_cast<void (*)(unsigned)>(::dlsym(lib, "RecordingVisaDelayTerminate"));
    ASSERT_NE(delay, nullptr);
    delay(ms);
    ::dlclose(lib);
}

// How many reads the stream started after the end of its first wait since
// the last look, which is no earlier than the deadline of a call that
// waits with what is left of one time-out.
unsigned TakeReadsPastFirstWait()
{
    void* lib = ::dlopen(RVL_RECORDING_VISA, RTLD_NOW | RTLD_NOLOAD);
    if (!lib)
        return ~0u;
    auto take = reinterpret_cast<unsigned (*)()>(::dlsym(lib, "RecordingVisaReadsPastFirstWait"));
    const unsigned n = take ? take() : ~0u;
    ::dlclose(lib);
    return n;
}

template <class T>
boost::system::error_code ErrorOf(const Result<T>& result)
{
    return result ? boost::system::error_code() : result.error();
}

// Holds the completion events of jobs that viTerminate ends back until
// another job has started, as a VISA library that reports them late.
void HoldEndedJobEvents(bool hold)
{
    void* lib = ::dlopen(RVL_RECORDING_VISA, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    auto set = reinterpret_cast<void (*)(int)>(::dlsym(lib, "RecordingVisaHoldEndedJobEvents"));
    ASSERT_NE(set, nullptr);
    set(hold ? 1 : 0);
    ::dlclose(lib);
}

// Sets the session's own VISA time-out, which its jobs run with, apart
// from the stream's.
void SetSessionTimeout(ViSession session, ViUInt32 ms)
{
    void* lib = ::dlopen(RVL_RECORDING_VISA, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    auto set = reinterpret_cast<ViStatus (*)(ViObject, ViAttr, ViAttrState)>(::dlsym(lib, "viSetAttribute"));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set(session, VI_ATTR_TMO_VALUE, ms), VI_SUCCESS);
    ::dlclose(lib);
}

class VisaStreamTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { SetVisaStreamLibrary(RVL_RECORDING_VISA); }
    void SetUp() override { TakeCalls(); }

    test::ScpiSimulator sim;
    std::shared_ptr<VisaStream> stream = std::make_shared<VisaStream>();
};

TEST_F(VisaStreamTest, NewStreamIsClosedWithTwoSeconds)
{
    EXPECT_FALSE(stream->IsOpen());
    EXPECT_FALSE(stream->GetSession());
    EXPECT_FLOAT_EQ(stream->GetTimeout(), 2.0f);
    char buffer[4];
    auto read = stream->Read(buffer, sizeof buffer);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, 0u);
    EXPECT_FALSE(stream->ReadUntil('\n'));
}

TEST_F(VisaStreamTest, TimeOutSetBeforeOpenIsUsedForOpeningAndTheSession)
{
    stream->SetTimeout(0.5f);
    auto opened = stream->Open(sim.ResourceName());
    ASSERT_TRUE(opened && *opened);
    EXPECT_TRUE(stream->GetSession());
    EXPECT_EQ(TakeCalls(), "open 500\nset timeout 500\n");
}

TEST_F(VisaStreamTest, OpenFailureIsFalseAndReopenClosesTheEarlierSession)
{
    auto failed = stream->Open("TCPIP0::127.0.0.1::1::SOCKET");
    ASSERT_TRUE(failed);
    EXPECT_FALSE(*failed);
    EXPECT_FALSE(stream->IsOpen());
    ASSERT_TRUE(*stream->Open(sim.ResourceName()));
    auto first = *stream->GetSession();
    TakeCalls();
    ASSERT_TRUE(*stream->Open(sim.ResourceName()));
    EXPECT_NE(*stream->GetSession(), first);
    EXPECT_TRUE(TakeCalls().starts_with("closed " + std::to_string(first) + "\n"));
}

TEST_F(VisaStreamTest, TerminationCharacterIsSetOnlyWhenItChanges)
{
    ASSERT_TRUE(*stream->Open(sim.ResourceName()));
    TakeCalls();
    ASSERT_TRUE(stream->Write("*IDN?\n*IDN?\n"));
    auto idn = stream->ReadUntil('\n');
    ASSERT_TRUE(idn) << idn.error().message();
    EXPECT_EQ(*idn, "QEL Technologies,SIM-1000,SN0001,1.0\n");
    ASSERT_TRUE(stream->ReadUntil('\n'));
    // Plain transfers switch it off, the next ReadUntil on again.
    ASSERT_TRUE(stream->Write("*OPC?\n"));
    char reply[2];
    auto n = stream->Read(reply, 2);
    ASSERT_TRUE(n) << n.error().message();
    EXPECT_EQ(std::string_view(reply, 2), "1\n");
    ASSERT_TRUE(stream->Write("*IDN?\n"));
    ASSERT_TRUE(stream->ReadUntil('\n'));

    EXPECT_EQ(TakeCallsStartingWith("set "), "set termchar-en 1;set termchar 10;set termchar-en 0;set termchar-en 1;set termchar 10;");
}

TEST_F(VisaStreamTest, ReplyInChunksComesBackWhole)
{
    std::string reply(2057, 'w');
    reply += '\n';
    sim.On("DATA?", ScpiReply::Raw(reply).Chunked({1024, 1024, 10}, 20ms));
    ASSERT_TRUE(*stream->Open(sim.ResourceName()));
    ASSERT_TRUE(stream->Write("DATA?\n"));
    TakeCalls();
    auto got = stream->ReadUntil('\n');
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->size(), 2058u);
    EXPECT_EQ(*got, reply);
    EXPECT_EQ(TakeCallsStartingWith("read "), "read 1024;read 1024;read 1024;");
}

TEST_F(VisaStreamTest, MissingDelimiterEndsWithTheVisaTimeOutAfterOneTimeOut)
{
    sim.On("NOEND?", ScpiReply::Raw("no end"));
    stream->SetTimeout(0.3f);
    ASSERT_TRUE(*stream->Open(sim.ResourceName()));
    ASSERT_TRUE(stream->Write("NOEND?\n"));
    auto start = std::chrono::steady_clock::now();
    auto got = stream->ReadUntil('\n');
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().category().name(), std::string("visa"));
    EXPECT_EQ(got.error().value(), VI_ERROR_TMO);
    EXPECT_FALSE(got.error().message().empty());
    EXPECT_GE(took, 290ms);
    EXPECT_LT(took, 3s);
    // What came before the time-out is kept and comes first, once; the
    // ended job leaves nothing else behind.
    ASSERT_TRUE(stream->Write("*OPC?\n"));
    auto next = stream->ReadUntil('\n');
    ASSERT_TRUE(next) << next.error().message();
    EXPECT_EQ(*next, "no end1\n");
}

TEST_F(VisaStreamTest, TransferThatEndsAsItsWaitGivesUpLeavesNoEventBehind)
{
    sim.On("SILENT?", ScpiReply::Silence());
    stream->SetTimeout(0.2f);
    ASSERT_TRUE(*stream->Open(sim.ResourceName()));
    ASSERT_TRUE(stream->Write("SILENT?\n"));
    // The read's own VISA time-out ends the job while the terminate after the
    // failed wait is held back, so VISA no longer knows the job by then.
    DelayTerminate(300);
    char buffer[16];
    auto read = stream->Read(buffer, sizeof buffer);
    DelayTerminate(0);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().value(), VI_ERROR_TMO);
    ASSERT_TRUE(stream->Write("*OPC?\n"));
    auto next = stream->ReadUntil('\n');
    ASSERT_TRUE(next) << next.error().message();
    EXPECT_EQ(*next, "1\n");
}

TEST_F(VisaStreamTest, AsynchronousCallsAreNotOffered)
{
    char buffer[4];
    auto future = stream->ReadAsync(buffer, 4);
    ASSERT_EQ(future.wait_for(0s), std::future_status::ready);
    auto r = future.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), boost::system::errc::address_not_available);
    auto w = stream->WriteAsync("x", 1).get();
    EXPECT_EQ(w.error(), boost::system::errc::address_not_available);
    auto u = stream->ReadUntilAsync('\n').get();
    EXPECT_EQ(u.error(), boost::system::errc::address_not_available);
}

// An instrument that misbehaves while ReadUntil waits for its reply; see the
// same cases for the TCP stream.
class VisaStreamReplyLimits : public VisaStreamTest
{
protected:
    using Clock = std::chrono::steady_clock;
    static constexpr auto Margin = 4s;
    // How long after its time-out a call against an instrument that always
    // has more to send may end; see the TCP stream's.
    static constexpr auto Overrun = 2500ms;

    void SetUp() override
    {
        VisaStreamTest::SetUp();
        Connect();
    }

    void Connect()
    {
        const std::string resource = "TCPIP0::127.0.0.1::" + peer.PortText() + "::SOCKET";
        ASSERT_TRUE(*stream->Open(resource));
        device = peer.Accept(5s);
        ASSERT_TRUE(device.IsValid());
    }

    void ExpectNextQueryAnswered()
    {
        stream->SetTimeout(10.0f);
        ASSERT_TRUE(stream->Write("*OPC?\n"));
        EXPECT_EQ(device.Receive(6, 5s), "*OPC?\n");
        device.Send("1\n");
        auto answer = stream->ReadUntil('\n');
        ASSERT_TRUE(answer) << answer.error().message();
        EXPECT_EQ(*answer, "1\n");
    }

    test::LoopbackTcpPeer peer;
    test::TcpPeerConnection device;
};

TEST_F(VisaStreamReplyLimits, SendersWithoutEndCannotStretchTheTimeOutAndNothingThatCameIsLost)
{
    struct Case
    {
        const char* name;
        test::StreamingSender::Pattern pattern;
        std::chrono::milliseconds timeout;
    };
    // As for the TCP stream: the unpaced sender always has more when the
    // stream asks for the next piece. The stream reads it in small pieces,
    // so the reply passes the cap only with the longer time-out, and then
    // only on a fast machine.
    const test::StreamingSender::Pattern unpaced{65536, 0ms, 0, {}, true};
    const Case cases[] = {
        {"paced", {16384, 1ms, 0, {}, true}, 1s},
        {"trickle", {1023, 600ms, 0, {}, true}, 1s},
        {"unpaced", unpaced, 1s},
        {"unpaced, longer", unpaced, 3s},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        stream->SetTimeout(static_cast<float>(c.timeout.count()) / 1000.0f);
        test::StreamingSender sender(device.Fd(), c.pattern);
        TakeReadsPastFirstWait();
        const auto start = Clock::now();
        auto reply = stream->ReadUntil('\n');
        const auto took = Clock::now() - start;
        const unsigned lateReads = TakeReadsPastFirstWait();
        const std::uint64_t sent = sender.Stop();
        test::NoteTook(std::string("VISA ReadUntil, ") + c.name, took, c.timeout);
        ASSERT_FALSE(reply);
        EXPECT_GE(took, c.timeout - 10ms);
        EXPECT_LT(took, c.timeout + Overrun);
        // None once the time-out has passed, but the one asked for just
        // before it; a completion already queued is no reason for another.
        EXPECT_LE(lateReads, 1u);
        stream->SetTimeout(30.0f);
        if (reply.error() == boost::system::errc::message_size)
        {
            // Refused only past the cap; the stream goes on from the
            // deadline in order.
            EXPECT_GT(sent, VisaStream::MaxReplySize);
            device.Send("\n");
            auto rest = stream->ReadUntil('\n');
            ASSERT_TRUE(rest) << rest.error().message();
            ASSERT_LE(rest->size(), sent + 1);
            const std::string_view tail = std::string_view(*rest).substr(0, rest->size() - 1);
            EXPECT_EQ(test::FirstNotCounting(tail, sent - tail.size()), std::string_view::npos);
        }
        else
        {
            EXPECT_EQ(reply.error().value(), VI_ERROR_TMO);
            const auto kept = std::make_unique_for_overwrite<char[]>(sent);
            EXPECT_EQ(test::ReadBackCounting(*stream, 0, {kept.get(), static_cast<std::size_t>(sent)}), "");
        }
        ExpectNextQueryAnswered();
    }
}

TEST_F(VisaStreamReplyLimits, ReadOfMoreThanComesEndsAtItsTimeOut)
{
    // The device sends one byte short of the read, as fast as it is taken.
    // The buffer costs memory only where bytes land and the time-out is
    // short, so a read that ends on time touches a few megabytes of it.
    const std::uint64_t size = std::uint64_t{512} << 20;
    constexpr auto timeout = 20ms;
    stream->SetTimeout(0.02f);
    const test::SparseBuffer buffer(size);
    test::StreamingSender sender(device.Fd(), {65536, 0ms, size - 1, {}, true});
    const auto start = Clock::now();
    auto read = stream->Read(buffer.Data(), size);
    const auto took = Clock::now() - start;
    sender.Stop();
    test::NoteTook("VISA Read", took, timeout);
    ASSERT_FALSE(read) << *read;
    EXPECT_EQ(read.error().value(), VI_ERROR_TMO);
    EXPECT_GE(took, timeout - 1ms); // VISA counts whole milliseconds
    EXPECT_LT(took, timeout + Overrun);
    // What the device sent meanwhile is of no use: a new connection.
    stream->Close();
    Connect();
    ExpectNextQueryAnswered();
}

TEST_F(VisaStreamReplyLimits, ReadThatTimesOutHandsNothingToTheNextRead)
{
    device.Send("abcd");
    stream->SetTimeout(0.3f);
    std::string buffer(10, '.');
    auto first = stream->Read(buffer.data(), buffer.size());
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().value(), VI_ERROR_TMO);
    device.Send("EFGHIJKLMN");
    stream->SetTimeout(10.0f);
    std::string next(10, '.');
    auto second = stream->Read(next.data(), next.size());
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(*second, 10u);
    EXPECT_EQ(next, "EFGHIJKLMN");
}

TEST_F(VisaStreamReplyLimits, CallWhoseEndedJobReportsLateEndsSoonAfterItsTimeOutAndTheLateEventIsNotTakenForAnother)
{
    // The stream gives up on a silent device and ends its job; the job's
    // event comes only once the next call has started a job of its own. A
    // call that waited a second time-out for it would take twice as long.
    constexpr auto timeout = 3s;
    for (const bool readUntil : {false, true})
    {
        SCOPED_TRACE(readUntil ? "ReadUntil" : "Read");
        stream->SetTimeout(3.0f);
        // The job itself would run on well past the stream's time-out.
        SetSessionTimeout(*stream->GetSession(), 60000);
        HoldEndedJobEvents(true);
        char buffer[16];
        const auto start = Clock::now();
        const auto ec = readUntil ? ErrorOf(stream->ReadUntil('\n')) : ErrorOf(stream->Read(buffer, sizeof buffer));
        const auto took = Clock::now() - start;
        test::NoteTook(std::string("VISA ") + (readUntil ? "ReadUntil" : "Read") + ", silent device, late event",
                       took, timeout);
        EXPECT_EQ(ec.value(), VI_ERROR_TMO) << ec.message();
        EXPECT_GE(took, timeout - 1ms);
        EXPECT_LT(took, timeout + timeout / 2);
        // The next write and read each get their own job's event.
        ExpectNextQueryAnswered();
        HoldEndedJobEvents(false);
    }
}

TEST_F(VisaStreamReplyLimits, OverlongReplyIsDrainedToItsEndAndRefusedInBoundedMemory)
{
    stream->SetTimeout(120.0f);
    [[maybe_unused]] const std::uint64_t before = test::ResidentMemory();
    test::ResetPeakMemory();
    test::StreamingSender sender(device.Fd(), {65536, 0ms, 100'000'000, "\n"});
    const auto start = Clock::now();
    auto reply = stream->ReadUntil('\n');
    const auto took = Clock::now() - start;
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), boost::system::errc::message_size);
    EXPECT_LT(took, 120s + Margin);
    EXPECT_TRUE(sender.WaitUntilSent(5s));
#if !RVL_TEST_SANITIZED
    EXPECT_LT(test::PeakMemory() - before, VisaStream::MaxReplySize * 3 / 2 + (8u << 20));
#endif
    ExpectNextQueryAnswered();
}

TEST_F(VisaStreamReplyLimits, CloseInMidReplyEndsTheCallAtOnceAndKeepsWhatCame)
{
    stream->SetTimeout(10.0f);
    device.Send("PARTIAL");
    device.Close();
    const auto start = Clock::now();
    auto reply = stream->ReadUntil('\n');
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().category().name(), std::string("visa"));
    EXPECT_LT(Clock::now() - start, 10s + Margin);
    char kept[16];
    auto n = stream->Read(kept, sizeof kept);
    ASSERT_TRUE(n) << n.error().message();
    EXPECT_EQ(std::string_view(kept, *n), "PARTIAL");

    stream->Close();
    Connect();
    ExpectNextQueryAnswered();
}

} // namespace
} // namespace qel
