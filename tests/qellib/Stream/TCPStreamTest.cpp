#include <charconv>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/error.hpp>
#include <gtest/gtest.h>

#include "qel/TCPStream.h"
#include "support/LockWait.h"
#include "support/LoopbackTcpPeer.h"
#include "support/QelContextScope.h"

// Name lookup of two staged hosts on loopback; the library's resolver finds
// this definition before the C library's, and every other name goes to the
// system unchanged.
// - "refuse-then-answer.test": 127.0.0.2, where nothing listens, then 127.0.0.1;
// - "slow-lookup.test": 127.0.0.1, answered half a second after the open limit.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto system = reinterpret_cast<Lookup>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    const std::string_view name = node ? node : "";
    addrinfo numeric = hints ? *hints : addrinfo{};
    numeric.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    numeric.ai_family = AF_INET;
    if (name == "slow-lookup.test") {
        std::this_thread::sleep_for(std::chrono::milliseconds(5500));
        return system("127.0.0.1", service, &numeric, result);
    }
    if (name != "refuse-then-answer.test")
        return system(node, service, hints, result);
    addrinfo* first = nullptr;
    addrinfo* second = nullptr;
    if (const int rc = system("127.0.0.2", service, &numeric, &first); rc != 0)
        return rc;
    if (const int rc = system("127.0.0.1", service, &numeric, &second); rc != 0) {
        ::freeaddrinfo(first);
        return rc;
    }
    addrinfo* last = first;
    while (last->ai_next)
        last = last->ai_next;
    last->ai_next = second; // the C library frees the entries one by one
    *result = first;
    return 0;
}

namespace {

using namespace std::chrono_literals;
namespace errc = boost::system::errc;
using Clock = std::chrono::steady_clock;

// Whether the process's own end of the connection that `device` accepted
// sends short writes at once (TCP_NODELAY); none when it is not found.
std::optional<bool> ClientNoDelay(const qel::test::TcpPeerConnection& device)
{
    sockaddr_in client{};
    socklen_t length = sizeof client;
    if (::getpeername(device.Fd(), reinterpret_cast<sockaddr*>(&client), &length) != 0)
        return std::nullopt;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = -1;
        const std::string name = entry.path().filename().string();
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc() || fd == device.Fd())
            continue;
        sockaddr_in local{};
        socklen_t size = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET ||
            local.sin_port != client.sin_port)
            continue;
        int on = 0;
        socklen_t onSize = sizeof on;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &onSize) != 0)
            return std::nullopt;
        return on != 0;
    }
    return std::nullopt;
}

class TCPStreamTest : public testing::Test {
protected:
    // Opens the stream to the peer and accepts the connection.
    qel::test::TcpPeerConnection Connect()
    {
        auto opened = stream_->Open("127.0.0.1", peer_.PortText());
        EXPECT_TRUE(opened) << opened.error().message();
        return peer_.Accept(2s);
    }

    qel::test::QelContextScope context_;
    qel::test::LoopbackTcpPeer peer_;
    std::shared_ptr<qel::TCPStream> stream_ = qel::TCPStream::Create();
};

TEST_F(TCPStreamTest, RefusedConnectionFailsFastAndLeavesTheSocketOpen)
{
    const auto start = Clock::now();
    auto result = stream_->Open("127.0.0.1", std::to_string(qel::test::UnusedLoopbackPort()));
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(result.error(), errc::connection_refused);
    EXPECT_TRUE(stream_->IsOpen());
    char byte;
    EXPECT_FALSE(stream_->Read(&byte, 1));
    stream_->Close();
    EXPECT_FALSE(stream_->IsOpen());
    EXPECT_NO_THROW(stream_->Close());
}

TEST_F(TCPStreamTest, SecondOpenAfterAFailureConnects)
{
    ASSERT_FALSE(stream_->Open("127.0.0.1", std::to_string(qel::test::UnusedLoopbackPort())));
    auto device = Connect();
    ASSERT_TRUE(device.IsValid());
    ASSERT_TRUE(stream_->Write("hello"));
    EXPECT_EQ(device.Receive(5, 2s), "hello");
    // A connected stream refuses a further Open and stays connected.
    EXPECT_EQ(stream_->Open("127.0.0.1", peer_.PortText()).error(), boost::asio::error::already_connected);
    ASSERT_TRUE(stream_->Write("again"));
    EXPECT_EQ(device.Receive(5, 2s), "again");
}

TEST_F(TCPStreamTest, HostNamesTryEveryAddressInTurn)
{
    // As "localhost" resolving to ::1 first while the device listens on IPv4.
    auto opened = stream_->Open("refuse-then-answer.test", peer_.PortText());
    ASSERT_TRUE(opened) << opened.error().message();
    auto device = peer_.Accept(2s);
    ASSERT_TRUE(device.IsValid());
    ASSERT_TRUE(stream_->Write("up"));
    EXPECT_EQ(device.Receive(2, 2s), "up");
}

TEST_F(TCPStreamTest, SlowLookupEndsAtTheOpenLimitAndItsLateAnswerIsNotUsed)
{
    const auto start = Clock::now();
    EXPECT_EQ(stream_->Open("slow-lookup.test", peer_.PortText()).error(), errc::timed_out);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 5s - 10ms);
    EXPECT_LT(elapsed, 15s); // the limit, not a system time-out of minutes
    // The answer arrives after the caller was told: nothing may connect.
    EXPECT_FALSE(peer_.Accept(1000ms).IsValid());
    EXPECT_FALSE(stream_->IsOpen());
}

TEST_F(TCPStreamTest, ReadTimeOutKeepsTheConnection)
{
    auto device = Connect();
    stream_->SetTimeout(0.3f);
    std::vector<char> record(1440);
    const auto start = Clock::now();
    EXPECT_EQ(stream_->Read(record.data(), record.size()).error(), errc::timed_out);
    EXPECT_GE(Clock::now() - start, 290ms);
    EXPECT_TRUE(stream_->IsOpen());
    device.Send(std::string(1440, 'r'));
    ASSERT_EQ(stream_->Read(record.data(), record.size()).value(), 1440u);
    EXPECT_EQ(record.back(), 'r');
}

TEST_F(TCPStreamTest, ReadUntilReturnsOneAnswerAndKeepsTheNext)
{
    auto device = Connect();
    device.Send("0,{},GetPose();AB");
    EXPECT_EQ(stream_->ReadUntil(';').value(), "0,{},GetPose();");
    device.Send("C;");
    EXPECT_EQ(stream_->ReadUntil(';').value(), "ABC;");
}

// A device slow to answer one request still takes the next: one thread
// writes while another waits in a read on the same stream, and the read
// still gets the reply that comes after.
TEST_F(TCPStreamTest, AWriteGoesOutWhileAnotherThreadWaitsInARead)
{
    auto device = Connect();
    ASSERT_TRUE(device.IsValid());
    stream_->SetTimeout(30.0f);
    std::promise<int> readerThread;
    auto reading = std::async(std::launch::async, [&] {
        readerThread.set_value(qel::test::CurrentThreadId());
        return stream_->ReadUntil(';');
    });
    ASSERT_TRUE(qel::test::WaitUntilBlockedOnALock(readerThread.get_future().get(), 20s)) << "the read never waited";
    ASSERT_TRUE(stream_->Write("EmergencyStop(1)"));
    EXPECT_EQ(device.Receive(16, 20s), "EmergencyStop(1)");
    EXPECT_EQ(reading.wait_for(0s), std::future_status::timeout);
    device.Send("0,{},GetAngle();");
    const auto reply = reading.get();
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_EQ(*reply, "0,{},GetAngle();");
}

// Short writes wait for the peer's acknowledgement of earlier ones, as the
// system does by default, unless the stream is told otherwise, before its
// connection or during it; the choice holds for the next connection.
TEST_F(TCPStreamTest, NoDelayIsOffUnlessSetAndHoldsForLaterConnections)
{
    {
        auto device = Connect();
        ASSERT_TRUE(device.IsValid());
        EXPECT_EQ(ClientNoDelay(device), false);
        stream_->SetNoDelay(true);
        EXPECT_EQ(ClientNoDelay(device), true);
        stream_->Close();
    }
    auto device = Connect();
    ASSERT_TRUE(device.IsValid());
    EXPECT_EQ(ClientNoDelay(device), true);
    ASSERT_TRUE(stream_->Write("up"));
    EXPECT_EQ(device.Receive(2, 2s), "up");
}

TEST_F(TCPStreamTest, PeerCloseMidReadIsEndOfFile)
{
    auto device = Connect();
    device.Send("abc");
    device.Close();
    char buffer[10];
    EXPECT_EQ(stream_->Read(buffer, sizeof buffer).error(), boost::asio::error::eof);
}

TEST_F(TCPStreamTest, TransfersOnAClosedStreamFail)
{
    char byte;
    EXPECT_EQ(stream_->Read(&byte, 1).error(), boost::asio::error::bad_descriptor);
    EXPECT_EQ(stream_->Write("x").error(), boost::asio::error::bad_descriptor);
}

TEST(TCPStream, UnansweredConnectionEndsAtTheOpenLimit)
{
    qel::test::QelContextScope context;
    qel::test::BlackHoleTcpPeer blackHole;
    auto stream = qel::TCPStream::Create();
    stream->SetTimeout(0.1f); // the open limit does not depend on it
    const auto start = Clock::now();
    auto pending = stream->OpenAsync("127.0.0.1", blackHole.PortText());
    ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(pending.get().error(), errc::timed_out);
    EXPECT_GE(elapsed, 5s - 10ms);
    EXPECT_LT(elapsed, 15s); // the limit, not a system time-out of minutes
    EXPECT_TRUE(stream->IsOpen());
    stream->Close();
}

} // namespace
