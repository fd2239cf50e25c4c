// Devices that misbehave while a read waits for their reply: the call ends
// within its one time-out (or as soon as an overlong reply has been
// drained), however slowly or fast the bytes come, a ReadUntil holds at
// most Stream::MaxReplySize bytes, nothing is lost that the call was not
// told to drop, and the connection stays fit for the next query.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/error.hpp>
#include <gtest/gtest.h>

#include "qel/HandleStream.h"
#include "qel/TCPStream.h"
#include "support/Fd.h"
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

// How long after its time-out a call against a device that always has more
// to send may end: time for a loaded machine, one pinned to a single CPU or
// a sanitizer to hand the result over, while a call that reads on for as
// long as bytes come overruns it by more than that or never ends.
constexpr auto Overrun = 2500ms;

// How a test makes its call: synchronously, asynchronously, or
// asynchronously before the device sends, so that the transfer already
// waits on its strand when the bytes begin.
enum class Call { Sync, Async, AsyncFirst };

const char* Named(Call call)
{
    return call == Call::Sync ? "synchronous" : call == Call::Async ? "asynchronous" : "asynchronous, begun first";
}

// Starts the device's sender and makes the call as `how` says.
template <class Start>
auto CallWhileSending(Call how, std::optional<StreamingSender>& sender, int deviceFd,
                      const StreamingSender::Pattern& pattern, Start start)
{
    if (how != Call::AsyncFirst)
        sender.emplace(deviceFd, pattern);
    auto pending = start(how != Call::Sync);
    if (!sender)
        sender.emplace(deviceFd, pattern);
    return pending.get();
}

// After a call that ended early, what is still on its way follows in order
// and ends where the device stopped. The device may have to wait for room
// to say where that is, so it ends the line once the read is under way.
void ExpectTheRestFollowsInOrder(qel::Stream& stream, std::uint64_t sent, const std::function<void()>& endTheLine)
{
    auto pending = stream.ReadUntilAsync('\n');
    endTheLine();
    auto rest = pending.get();
    ASSERT_TRUE(rest) << rest.error().message();
    ASSERT_LE(rest->size(), sent + 1);
    const std::string_view tail = std::string_view(*rest).substr(0, rest->size() - 1);
    EXPECT_EQ(qel::test::FirstNotCounting(tail, sent - tail.size()), std::string_view::npos);
}

// A read of more than the device sends, which sends it as fast as the
// stream takes it: the call ends with its time-out, and hands nothing on:
// the stream goes on, in order, after the bytes the read consumed. The
// device sends one byte short of the read, so that it cannot complete
// however fast the machine. The buffer costs memory only where bytes land
// and the time-out is short, so a read that ends on time touches a few
// megabytes of it.
void ExpectReadEndsAtItsTimeOutAndHandsNothingOn(qel::Stream& stream, int deviceFd, Call how, const char* device)
{
    SCOPED_TRACE(Named(how));
    constexpr std::uint64_t Size = std::uint64_t{512} << 20;
    constexpr auto TimeOut = 20ms;
    stream.SetTimeout(0.02f);
    const qel::test::SparseBuffer buffer(Size);
    std::optional<StreamingSender> sender;
    const auto start = Clock::now();
    auto read = CallWhileSending(how, sender, deviceFd, {65536, 0ms, Size - 1, {}, true}, [&](bool async) {
        if (async)
            return stream.ReadAsync(buffer.Data(), Size);
        std::promise<qel::Result<std::uint64_t>> done;
        done.set_value(stream.Read(buffer.Data(), Size));
        return done.get_future();
    });
    const auto took = Clock::now() - start;
    const std::uint64_t sent = sender->Stop();
    qel::test::NoteTook(std::string(device) + " Read, " + Named(how), took, TimeOut);
    ASSERT_FALSE(read) << *read;
    EXPECT_EQ(read.error(), errc::timed_out);
    EXPECT_GE(took, TimeOut);
    EXPECT_LT(took, TimeOut + Overrun);
    stream.SetTimeout(30.0f);
    ExpectTheRestFollowsInOrder(stream, sent, [&] { qel::test::WriteAll(deviceFd, "\n"); });
}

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
        Call how;
    };
    // The paced sender is held to 16 MiB a second, so that it cannot reach
    // the size cap before the call has to end however fast the machine; the
    // trickle sends each piece well inside the time-out. The unpaced sender
    // keeps the socket full, so the call finds more whenever it looks, and
    // on a fast machine its reply passes the cap: draining stops at the
    // deadline too.
    const StreamingSender::Pattern unpaced{65536, 0ms, 0, {}, true};
    const Case cases[] = {
        {"paced", {16384, 1ms, 0, {}, true}, Call::Sync},
        {"trickle", {1023, 600ms, 0, {}, true}, Call::Sync},
        {"unpaced", unpaced, Call::Sync},
        {"unpaced", unpaced, Call::Async},
        {"unpaced", unpaced, Call::AsyncFirst},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(Named(c.how));
        stream_->SetTimeout(1.0f);
        std::optional<StreamingSender> sender;
        const auto start = Clock::now();
        auto reply = CallWhileSending(c.how, sender, device_.Fd(), c.pattern, [&](bool async) {
            if (async)
                return stream_->ReadUntilAsync('\n');
            std::promise<qel::Result<std::string>> done;
            done.set_value(stream_->ReadUntil('\n'));
            return done.get_future();
        });
        const auto took = Clock::now() - start;
        const std::uint64_t sent = sender->Stop();
        qel::test::NoteTook(std::string("TCP ReadUntil, ") + c.name + ", " + Named(c.how), took, 1s);
        ASSERT_FALSE(reply);
        EXPECT_GE(took, 990ms);
        EXPECT_LT(took, 1s + Overrun);
        stream_->SetTimeout(30.0f);
        if (reply.error() == errc::message_size) {
            // Refused only past the cap: the reply was dropped up to the
            // deadline, and the stream goes on from there in order.
            EXPECT_GT(sent, qel::Stream::MaxReplySize);
            ExpectTheRestFollowsInOrder(*stream_, sent, [&] { device_.Send("\n"); });
        } else {
            EXPECT_EQ(reply.error(), errc::timed_out);
            // The bytes of the timed-out call are kept: the next reads get
            // every byte sent, in order.
            const auto kept = std::make_unique_for_overwrite<char[]>(sent);
            EXPECT_EQ(qel::test::ReadBackCounting(*stream_, 0, {kept.get(), static_cast<std::size_t>(sent)}), "");
        }
        ExpectNextQueryAnswered();
    }
}

TEST_F(TcpReplyLimits, ReadOfMoreThanComesEndsAtItsTimeOutAndHandsNothingOn)
{
    for (const Call how : {Call::Sync, Call::Async, Call::AsyncFirst}) {
        ExpectReadEndsAtItsTimeOutAndHandsNothingOn(*stream_, device_.Fd(), how, "TCP");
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

// A pipe read through a handle stream; its write end never blocks the
// test.
class HandleStreamReplyLimits : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        ASSERT_EQ(::fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
        ASSERT_TRUE(stream->Open(fds[0]));
    }

    void TearDown() override
    {
        stream->Close();
        if (fds[1] >= 0)
            ::close(fds[1]);
    }

    qel::test::QelContextScope context;
    int fds[2] = {-1, -1};
    std::shared_ptr<qel::HandleStream> stream = qel::HandleStream::Create();
};

TEST_F(HandleStreamReplyLimits, ReadOfMoreThanComesEndsAtItsTimeOutAndHandsNothingOn)
{
    ExpectReadEndsAtItsTimeOutAndHandsNothingOn(*stream, fds[1], Call::Sync, "pipe");
    // Nothing else was kept.
    qel::test::WriteAll(fds[1], "Z");
    char next = 0;
    ASSERT_EQ(stream->Read(&next, 1).value(), 1u);
    EXPECT_EQ(next, 'Z');
}

TEST_F(HandleStreamReplyLimits, ReadUntilOfASenderWithoutEndEndsAtItsTimeOutAndLosesNothing)
{
    constexpr auto TimeOut = 250ms;
    for (const Call how : {Call::Sync, Call::Async, Call::AsyncFirst}) {
        SCOPED_TRACE(Named(how));
        stream->SetTimeout(0.25f);
        std::optional<StreamingSender> sender;
        const auto start = Clock::now();
        auto reply = CallWhileSending(how, sender, fds[1], {65536, 0ms, 0, {}, true}, [&](bool async) {
            if (async)
                return stream->ReadUntilAsync('\n');
            std::promise<qel::Result<std::string>> done;
            done.set_value(stream->ReadUntil('\n'));
            return done.get_future();
        });
        const auto took = Clock::now() - start;
        const std::uint64_t sent = sender->Stop();
        qel::test::NoteTook(std::string("pipe ReadUntil, ") + Named(how), took, TimeOut);
        ASSERT_FALSE(reply);
        EXPECT_TRUE(reply.error() == errc::timed_out || reply.error() == errc::message_size)
            << reply.error().message();
        EXPECT_GE(took, TimeOut);
        EXPECT_LT(took, TimeOut + Overrun);
        stream->SetTimeout(30.0f);
        if (reply.error() == errc::timed_out) {
            // Kept: the next reads get every byte sent, in order.
            const auto kept = std::make_unique_for_overwrite<char[]>(sent);
            EXPECT_EQ(qel::test::ReadBackCounting(*stream, 0, {kept.get(), static_cast<std::size_t>(sent)}), "");
            continue;
        }
        // Dropped up to the deadline past the cap: the stream goes on in
        // order up to where the device stopped.
        ExpectTheRestFollowsInOrder(*stream, sent, [&] { qel::test::WriteAll(fds[1], "\n"); });
    }
}

// /dev/zero through a HandleStream: a device that always has bytes, with no
// thread of the test's feeding it, so that nothing but the call's own
// deadline checks can end it, on the caller's thread or on its strand. A
// call that never looks at its deadline reads as long as its buffer lasts
// or for ever; the stream is closed under a call that has overrun by far,
// so that a failing run ends too.
class EndlessDevice : public testing::Test {
protected:
    void SetUp() override { Reopen(); }

    // A fresh stream for each case: nothing kept by the last one.
    void Reopen()
    {
        stream_->Close();
        auto opened = stream_->Open("/dev/zero");
        ASSERT_TRUE(opened) << opened.error().message();
    }

    // The result of `call`, which the watch closes the stream under should
    // it not have returned `Margin` after its time-out, and how long it took.
    template <class Call>
    auto Watched(std::chrono::milliseconds timeout, Call call)
    {
        std::mutex lock;
        std::condition_variable changed;
        bool returned = false;
        std::thread watch([&] {
            std::unique_lock held(lock);
            if (!changed.wait_for(held, timeout + 3 * Margin, [&] { return returned; }))
                stream_->Close();
        });
        const auto start = Clock::now();
        auto result = call();
        const auto took = Clock::now() - start;
        {
            std::lock_guard held(lock);
            returned = true;
        }
        changed.notify_one();
        watch.join();
        return std::pair(std::move(result), took);
    }

    // Synchronous or asynchronous, with the stream's time-out.
    struct Case {
        bool async;
        std::chrono::milliseconds timeout;
    };

    static std::string Named(const char* call, const Case& c)
    {
        return std::string("/dev/zero ") + call + (c.async ? ", asynchronous" : ", synchronous") + ", time-out " +
               std::to_string(c.timeout.count()) + " ms";
    }

    qel::test::QelContextScope context_;
    std::shared_ptr<qel::HandleStream> stream_ = qel::HandleStream::Create();
};

TEST_F(EndlessDevice, ReadEndsAtItsTimeOutHoweverFastBytesCome)
{
    // Far more than comes by any of these time-outs, yet only touched where
    // bytes land: a read that ends on time costs a few megabytes at most.
    const qel::test::SparseBuffer buffer(std::size_t{2} << 30);
    const Case cases[] = {{false, 0ms}, {false, 10ms}, {true, 0ms}, {true, 10ms}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Named("Read", c));
        Reopen();
        stream_->SetTimeout(static_cast<float>(c.timeout.count()) / 1000.0f);
        auto [read, took] = Watched(c.timeout, [&] {
            return c.async ? stream_->ReadAsync(buffer.Data(), buffer.Size()).get()
                           : stream_->Read(buffer.Data(), buffer.Size());
        });
        qel::test::NoteTook(Named("Read", c), took, c.timeout);
        EXPECT_FALSE(read) << "all " << *read << " bytes came";
        if (!read) {
            EXPECT_EQ(read.error(), errc::timed_out) << read.error().message();
        }
        EXPECT_LT(took, c.timeout + Overrun);
    }
}

TEST_F(EndlessDevice, ReadUntilEndsAtItsTimeOutHoweverFastBytesCome)
{
    // No line feed ever comes: the reply grows to the cap and is drained.
    const Case cases[] = {{false, 0ms}, {false, 250ms}, {true, 0ms}, {true, 250ms}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Named("ReadUntil", c));
        Reopen();
        stream_->SetTimeout(static_cast<float>(c.timeout.count()) / 1000.0f);
        auto [reply, took] = Watched(c.timeout, [&] {
            return c.async ? stream_->ReadUntilAsync('\n').get() : stream_->ReadUntil('\n');
        });
        qel::test::NoteTook(Named("ReadUntil", c), took, c.timeout);
        EXPECT_FALSE(reply) << "a reply of " << reply->size() << " bytes";
        if (!reply) {
            EXPECT_TRUE(reply.error() == errc::timed_out || reply.error() == errc::message_size)
                << reply.error().message();
        }
        EXPECT_LT(took, c.timeout + Overrun);
    }
}

} // namespace
