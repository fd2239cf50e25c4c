// Devices that misbehave while a ReadUntil waits for their reply: the call
// ends within its one time-out (or as soon as an overlong reply has been
// drained), holds at most Stream::MaxReplySize bytes, loses nothing it was
// not told to drop, and leaves the connection fit for the next query.
#include <chrono>
#include <string>

#include <boost/asio/error.hpp>
#include <gtest/gtest.h>

#include "qel/TCPStream.h"
#include "support/Sanitizers.h"
#include "support/LoopbackTcpPeer.h"
#include "support/QelContextScope.h"
#include "support/StreamingSender.h"

namespace {

using namespace std::chrono_literals;
namespace errc = boost::system::errc;
using Clock = std::chrono::steady_clock;
using qel::test::StreamingSender;

// Far more than a call should ever overrun its time-out, even on a loaded
// machine; a call that waited per piece would overrun it without end.
constexpr auto Margin = 4s;

class TcpReplyLimits : public testing::Test {
protected:
    void SetUp() override { Connect(); }

    void Connect()
    {
        auto opened = stream_->Open("127.0.0.1", peer_.PortText());
        ASSERT_TRUE(opened) << opened.error().message();
        device_ = peer_.Accept(5s);
        ASSERT_TRUE(device_.IsValid());
    }

    // A query on the same connection gets its whole answer, and only it.
    void ExpectNextQueryAnswered()
    {
        stream_->SetTimeout(10.0f);
        ASSERT_TRUE(stream_->Write("*OPC?\n"));
        EXPECT_EQ(device_.Receive(6, 5s), "*OPC?\n");
        device_.Send("1\n");
        auto answer = stream_->ReadUntil('\n');
        ASSERT_TRUE(answer) << answer.error().message();
        EXPECT_EQ(*answer, "1\n");
    }

    qel::test::QelContextScope context_;
    qel::test::LoopbackTcpPeer peer_;
    std::shared_ptr<qel::TCPStream> stream_ = qel::TCPStream::Create();
    qel::test::TcpPeerConnection device_;
};

TEST_F(TcpReplyLimits, SendersWithoutEndCannotStretchTheTimeOutAndNothingThatCameIsLost)
{
    struct Case {
        const char* name;
        StreamingSender::Pattern pattern;
    };
    // The endless sender is held to 16 MiB a second, so that it cannot reach
    // the size cap within the time-out however fast the machine; the trickle
    // sends each piece well inside the time-out.
    const Case cases[] = {
        {"endless", {16384, 1ms, 0, {}}},
        {"trickle", {1023, 600ms, 0, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stream_->SetTimeout(1.0f);
        StreamingSender sender(device_.Fd(), c.pattern);
        const auto start = Clock::now();
        auto reply = stream_->ReadUntil('\n');
        const auto took = Clock::now() - start;
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(), errc::timed_out);
        EXPECT_GE(took, 990ms);
        EXPECT_LT(took, 1s + Margin);
        const std::uint64_t sent = sender.Stop();

        // The bytes of the timed-out call are kept: ended now, the reply
        // comes back whole.
        device_.Send("\n");
        stream_->SetTimeout(30.0f);
        auto rest = stream_->ReadUntil('\n');
        ASSERT_TRUE(rest) << rest.error().message();
        EXPECT_EQ(rest->size(), sent + 1);
        EXPECT_EQ(rest->find_first_not_of('x'), sent);
        ExpectNextQueryAnswered();
    }
}

TEST_F(TcpReplyLimits, OverlongReplyIsDrainedToItsEndAndRefusedInBoundedMemory)
{
    // 100 MB without a line feed, then its line feed.
    const std::uint64_t total = 100'000'000;
    stream_->SetTimeout(60.0f);
    [[maybe_unused]] const std::uint64_t before = qel::test::ResidentMemory();
    qel::test::ResetPeakMemory();
    StreamingSender sender(device_.Fd(), {65536, 0ms, total, "\n"});
    const auto start = Clock::now();
    auto reply = stream_->ReadUntil('\n');
    const auto took = Clock::now() - start;
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), errc::message_size);
    EXPECT_LT(took, 60s + Margin);
    EXPECT_TRUE(sender.WaitUntilSent(5s));
#if !RVL_TEST_SANITIZED
    // The reply held no more than the cap, plus the copy while it grew;
    // sanitizers keep freed memory and shadow it, so only plain builds tell.
    EXPECT_LT(qel::test::PeakMemory() - before, qel::TCPStream::MaxReplySize * 3 / 2 + (8u << 20));
#endif
    ExpectNextQueryAnswered();
}

TEST_F(TcpReplyLimits, CloseInMidReplyEndsTheCallAtOnceAndKeepsWhatCame)
{
    stream_->SetTimeout(10.0f);
    device_.Send("PARTIAL");
    device_.Close();
    const auto start = Clock::now();
    auto reply = stream_->ReadUntil('\n');
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), boost::asio::error::eof);
    EXPECT_LT(Clock::now() - start, 10s + Margin);
    char kept[7];
    ASSERT_EQ(stream_->Read(kept, sizeof kept).value(), 7u);
    EXPECT_EQ(std::string_view(kept, 7), "PARTIAL");

    // The peer has gone; the stream connects again and works.
    stream_->Close();
    Connect();
    ExpectNextQueryAnswered();
}

} // namespace
