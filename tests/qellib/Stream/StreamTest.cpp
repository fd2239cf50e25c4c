// What every stream kind does alike, each on a device of its own kind: a
// reply already there is taken whole with no time left, a peer that has
// closed reads as end of file, a read that times out hands nothing on, and
// what a connection received never reaches the next one.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "qel/Context.h"
#include "qel/HandleStream.h"
#include "qel/Serial.h"
#include "qel/TCPStream.h"
#include "support/Fd.h"
#include "support/LoopbackTcpPeer.h"
#include "support/PtyPair.h"
#include "support/QelContextScope.h"
#include "support/StreamingSender.h"

namespace {

using namespace std::chrono_literals;
namespace errc = boost::system::errc;
using Clock = std::chrono::steady_clock;

constexpr auto Patience = 10s;

// Waits until `condition` holds; false when `Patience` passes first.
bool WaitFor(const std::function<bool()>& condition)
{
    for (const auto until = Clock::now() + Patience; !condition();) {
        if (Clock::now() >= until)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

template <class T>
boost::system::error_code ErrorOf(const qel::Result<T>& result)
{
    return result ? boost::system::error_code() : result.error();
}

int Queued(int fd, unsigned long request)
{
    int count = -1;
    return ::ioctl(fd, request, &count) == 0 ? count : -1;
}

// A stream and the device at its other end.
class Device {
public:
    virtual ~Device() = default;
    virtual qel::Stream& Stream() = 0;
    virtual void Send(std::string_view bytes) = 0;
    // Returns once all `n` bytes sent so far can be read without waiting.
    virtual bool WaitUntilThere(std::size_t n) = 0;
    // The device closes its side, and the stream can tell without waiting.
    virtual bool HangUp() = 0;
};

class TcpDevice final : public Device {
public:
    TcpDevice()
    {
        auto opened = stream_->Open("127.0.0.1", peer_.PortText());
        EXPECT_TRUE(opened) << opened.error().message();
        device_ = peer_.Accept(Patience);
    }
    qel::Stream& Stream() override { return *stream_; }
    void Send(std::string_view bytes) override { device_.Send(bytes); }
    // Acknowledged bytes are in the stream's receive queue.
    bool WaitUntilThere(std::size_t) override { return WaitFor([&] { return Queued(device_.Fd(), SIOCOUTQ) == 0; }); }
    bool HangUp() override
    {
        // The end of the stream is acknowledged like a byte.
        return ::shutdown(device_.Fd(), SHUT_WR) == 0 && WaitUntilThere(0);
    }

private:
    qel::test::LoopbackTcpPeer peer_;
    std::shared_ptr<qel::TCPStream> stream_ = qel::TCPStream::Create();
    qel::test::TcpPeerConnection device_;
};

// A socket pair or a pipe; either is there for the reader once written.
class HandleDevice final : public Device {
public:
    explicit HandleDevice(bool pipe)
    {
        int fds[2];
        if (pipe) {
            EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
            // Room for the longest reply of these tests.
            EXPECT_GE(::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20), 1 << 20);
        } else {
            EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        }
        device_ = fds[1];
        EXPECT_TRUE(stream_->Open(fds[0]));
    }
    ~HandleDevice() override
    {
        stream_->Close();
        if (device_ >= 0)
            ::close(device_);
    }
    qel::Stream& Stream() override { return *stream_; }
    void Send(std::string_view bytes) override { qel::test::WriteAll(device_, bytes); }
    bool WaitUntilThere(std::size_t) override { return true; }
    bool HangUp() override { return ::close(std::exchange(device_, -1)) == 0; }

private:
    std::shared_ptr<qel::HandleStream> stream_ = qel::HandleStream::Create();
    int device_ = -1;
};

class SerialDevice final : public Device {
public:
    SerialDevice()
    {
        // A second view of the line, opened before the port takes it for
        // itself, shows what has reached the receive buffer.
        watcher_ = ::open(pty_.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(watcher_, 0);
        EXPECT_TRUE(stream_->Open(pty_.SlavePath()));
    }
    ~SerialDevice() override
    {
        stream_->Close();
        ::close(watcher_);
    }
    qel::Stream& Stream() override { return *stream_; }
    void Send(std::string_view bytes) override { pty_.DeviceSend(bytes); }
    bool WaitUntilThere(std::size_t n) override
    {
        return WaitFor([&] { return Queued(watcher_, FIONREAD) >= static_cast<int>(n); });
    }
    // A pseudo-terminal whose other side hangs up reads as an I/O error, not
    // as an end: not a case for these tests.
    bool HangUp() override { return false; }

private:
    qel::test::PtyPair pty_;
    std::shared_ptr<qel::Serial> stream_ = qel::Serial::Create();
    int watcher_ = -1;
};

struct Kind {
    const char* name;
    std::function<std::unique_ptr<Device>()> make;
    std::size_t room; // the most bytes that can wait for the stream
};

const Kind Kinds[] = {
    // A fresh connection's receive window may be smaller than a block.
    {"TCP", [] { return std::make_unique<TcpDevice>(); }, 32 << 10},
    {"socket pair", [] { return std::make_unique<HandleDevice>(false); }, 128 << 10},
    {"pipe", [] { return std::make_unique<HandleDevice>(true); }, 1 << 20},
    {"serial port", [] { return std::make_unique<SerialDevice>(); }, 4000},
};

class StreamKinds : public testing::Test {
protected:
    qel::test::QelContextScope context_;
};

TEST_F(StreamKinds, NoTimeLeftStillTakesAWholeReplyThatIsAlreadyThere)
{
    // A line longer than the first step of a ReadUntil, and a block longer
    // than one system call moves.
    std::string line(2000, 'r');
    line += '\n';
    std::string block(100 << 10, '\0');
    qel::test::CountingBytes(block.data(), 0, block.size());
    for (const Kind& kind : Kinds) {
        for (const bool async : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (async ? ", asynchronous" : ", synchronous"));
            auto device = kind.make();
            qel::Stream& stream = device->Stream();
            stream.SetTimeout(0.0f);
            device->Send(line);
            ASSERT_TRUE(device->WaitUntilThere(line.size()));
            auto reply = async ? stream.ReadUntilAsync('\n').get() : stream.ReadUntil('\n');
            EXPECT_EQ(reply ? *reply : reply.error().message(), line);
            if (!reply || block.size() > kind.room)
                continue;
            device->Send(block);
            ASSERT_TRUE(device->WaitUntilThere(block.size()));
            std::string got(block.size(), '.');
            auto read = async ? stream.ReadAsync(got.data(), got.size()).get() : stream.Read(got.data(), got.size());
            EXPECT_TRUE(read) << read.error().message();
            EXPECT_TRUE(got == block);
        }
    }
}

TEST_F(StreamKinds, PeerThatClosedReadsAsEndOfFileNotAsATimeOut)
{
    for (const Kind& kind : Kinds) {
        for (const float timeout : {0.0f, 5.0f}) {
            for (const bool readUntil : {false, true}) {
                SCOPED_TRACE(std::string(kind.name) + (readUntil ? ", ReadUntil" : ", Read") + ", time-out " +
                             std::to_string(timeout));
                auto device = kind.make();
                qel::Stream& stream = device->Stream();
                stream.SetTimeout(timeout);
                device->Send("abc");
                if (!device->HangUp())
                    break;
                char buffer[10];
                const auto start = Clock::now();
                const auto ec = readUntil ? ErrorOf(stream.ReadUntil('\n')) : ErrorOf(stream.Read(buffer, sizeof buffer));
                EXPECT_EQ(ec, boost::asio::error::eof) << ec.message();
                EXPECT_LT(Clock::now() - start, 2s);
            }
        }
    }
}

TEST_F(StreamKinds, ReadThatTimesOutHandsNothingToTheNextRead)
{
    // With time to wait, and with none: the call then ends on the caller's
    // thread.
    for (const Kind& kind : Kinds) {
        for (const float timeout : {0.2f, 0.0f}) {
            SCOPED_TRACE(std::string(kind.name) + ", time-out " + std::to_string(timeout));
            auto device = kind.make();
            qel::Stream& stream = device->Stream();
            device->Send("abcd");
            ASSERT_TRUE(device->WaitUntilThere(4));
            stream.SetTimeout(timeout);
            std::string buffer(10, '.');
            auto first = stream.Read(buffer.data(), buffer.size());
            ASSERT_FALSE(first);
            EXPECT_EQ(first.error(), errc::timed_out);
            device->Send("EFGHIJKLMN");
            stream.SetTimeout(10.0f);
            std::string next(10, '.');
            auto second = stream.Read(next.data(), next.size());
            ASSERT_TRUE(second) << second.error().message();
            EXPECT_EQ(next, "EFGHIJKLMN");
        }
    }
}

std::string Aborted()
{
    return boost::system::error_code(boost::asio::error::operation_aborted).message();
}

// Holds every worker of the library context in a task of its own until it
// goes, so that no completion runs meanwhile.
class HeldWorkers {
public:
    static constexpr int Workers = 4;

    HeldWorkers()
    {
        for (int i = 0; i < Workers; ++i)
            boost::asio::post(qel::GetContext(), [state = state_] {
                std::unique_lock held(state->lock);
                ++state->holding;
                state->changed.notify_all();
                state->changed.wait(held, [&] { return state->released; });
            });
        std::unique_lock held(state_->lock);
        all_ = state_->changed.wait_for(held, Patience, [this] { return state_->holding == Workers; });
    }
    ~HeldWorkers()
    {
        std::lock_guard held(state_->lock);
        state_->released = true;
        state_->changed.notify_all();
    }
    HeldWorkers(const HeldWorkers&) = delete;
    HeldWorkers& operator=(const HeldWorkers&) = delete;

    bool HoldingAll() const { return all_; }

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        int holding = 0;
        bool released = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    bool all_ = false;
};

TEST_F(StreamKinds, WhatAConnectionReceivedNeverReachesTheNextOne)
{
    // A ReadUntil has begun on the first connection and holds part of a
    // reply when the stream is closed and opened again.
    {
        SCOPED_TRACE("TCP, the ended call completes before the new connection");
        qel::test::LoopbackTcpPeer peer;
        auto stream = qel::TCPStream::Create();
        ASSERT_TRUE(stream->Open("127.0.0.1", peer.PortText()));
        auto first = peer.Accept(Patience);
        stream->SetTimeout(30.0f);
        first.Send("PART");
        ASSERT_TRUE(WaitFor([&] { return Queued(first.Fd(), SIOCOUTQ) == 0; }));
        auto pending = stream->ReadUntilAsync('\n');
        stream->Close();
        auto ended = pending.get();
        EXPECT_EQ(ended ? *ended : ended.error().message(), Aborted());
        ASSERT_TRUE(stream->Open("127.0.0.1", peer.PortText()));
        auto second = peer.Accept(Patience);
        second.Send("NEW\n");
        auto reply = stream->ReadUntil('\n');
        EXPECT_EQ(reply ? *reply : reply.error().message(), "NEW\n");
    }
    // The workers are held from before the call, so that its start comes
    // after the new connection, or from after it, so that the completion of
    // its ending (or, on a busy machine, its start) does.
    for (const bool heldFirst : {true, false}) {
        SCOPED_TRACE(heldFirst ? "socket pair, the call starts after the new connection"
                               : "socket pair, the ended call completes after the new connection");
        int oldPair[2];
        int newPair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, oldPair), 0);
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, newPair), 0);
        auto stream = qel::HandleStream::Create();
        ASSERT_TRUE(stream->Open(oldPair[0]));
        stream->SetTimeout(30.0f);
        qel::test::WriteAll(oldPair[1], "PART");
        std::optional<HeldWorkers> held;
        if (heldFirst)
            held.emplace();
        auto pending = stream->ReadUntilAsync('\n');
        if (!heldFirst)
            held.emplace();
        ASSERT_TRUE(held->HoldingAll());
        stream->Close();
        ASSERT_TRUE(stream->Open(newPair[0]));
        held.reset();
        qel::test::WriteAll(newPair[1], "NEW\n");
        auto ended = pending.get();
        EXPECT_EQ(ended ? *ended : ended.error().message(), Aborted());
        stream->SetTimeout(5.0f);
        auto reply = stream->ReadUntil('\n');
        EXPECT_EQ(reply ? *reply : reply.error().message(), "NEW\n");
        stream->Close();
        ::close(oldPair[1]);
        ::close(newPair[1]);
    }
}

} // namespace
