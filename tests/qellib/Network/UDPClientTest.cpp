/*
 * Drives qel::UDPClient over real sockets and checks its results, error codes and handling of
 * stray datagrams. The fixture pairs a client that starts closed with a UdpPeer on loopback. Tests
 * that receive call Introduce first, because the peer side can only answer an address it has
 * learned from a datagram. Two tests stand outside the fixture: one needs network namespaces, the
 * other needs the library context to be absent.
 */
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/error.hpp>
#include <gtest/gtest.h>

#include "UdpPeer.h"
#include "qel/UDPClient.h"
#include "support/NetNamespace.h"
#include "support/QelContextScope.h"

namespace {

using namespace std::chrono_literals;
namespace errc = boost::system::errc;
using qel::test::UdpPeer;

class UDPClientTest : public testing::Test {
protected:
    // Opens the client and sends one datagram to the peer, which learns the
    // client's address from it.
    sockaddr_in Introduce()
    {
        // These are EXPECTs because a fatal ASSERT cannot be used in a function that returns a
        // value. If no datagram comes, the caller gets a zeroed address and the failure is already
        // recorded.
        EXPECT_TRUE(client_->Open("127.0.0.1", peer_.Port()));
        EXPECT_TRUE(client_->SendTo("127.0.0.1", peer_.Port(), "hello", 5));
        auto hello = peer_.Receive(2s);
        EXPECT_TRUE(hello);
        return hello ? hello->from : sockaddr_in{};
    }

    // Turns a failure into text, so that a comparison with the expected bytes prints the reason.
    // The buffer takes 64 bytes, so longer datagrams do not fit this helper.
    std::string Receive(std::string_view host, int port)
    {
        std::string buffer(64, '\0');
        auto n = client_->ReceiveFrom(host, port, buffer.data(), buffer.size());
        if (!n)
            return "error: " + n.error().message();
        buffer.resize(*n);
        return buffer;
    }

    // Must stay the first member: Create throws without a context, and the client should be gone
    // before the context is.
    qel::test::QelContextScope context_;
    UdpPeer peer_;
    std::shared_ptr<qel::UDPClient> client_ = qel::UDPClient::Create();
};

TEST_F(UDPClientTest, PortTextIsItsLeadingDigits)
{
    struct Case {
        const char* text;
        int error; // 0: opens
    };
    // Parsing stops at the first character that is not a digit, so "9761x" opens. The empty text,
    // "-1" and " 9761" have no leading digit and give EINVAL. 70000 is above 65535, and the twenty
    // nines do not fit even 64 bits, so both give ERANGE.
    for (const Case c : {Case{"09761", 0}, Case{"9761x", 0}, Case{"", EINVAL}, Case{"-1", EINVAL},
                         Case{" 9761", EINVAL}, Case{"70000", ERANGE}, Case{"99999999999999999999", ERANGE}}) {
        // A new client for each case, as one that is already open would refuse the next Open
        // whatever its text.
        auto client = qel::UDPClient::Create();
        auto result = client->Open("127.0.0.1", c.text);
        if (c.error == 0) {
            EXPECT_TRUE(result) << c.text;
            EXPECT_TRUE(client->IsOpen()) << c.text;
        } else {
            ASSERT_FALSE(result) << c.text;
            EXPECT_EQ(result.error(), boost::system::error_code(c.error, boost::system::generic_category()))
                << c.text;
            EXPECT_FALSE(client->IsOpen()) << c.text;
        }
    }
}

TEST_F(UDPClientTest, OpenTakesOnlyDottedAddressesAndOnlyOnce)
{
    auto named = client_->Open("localhost", 9761);
    ASSERT_FALSE(named);
    EXPECT_EQ(named.error(), boost::asio::error::invalid_argument);
    // The refused Open leaves the client closed, which is why the same object can be opened below.
    EXPECT_FALSE(client_->IsOpen());

    ASSERT_TRUE(client_->Open("127.0.0.1", 9761));
    auto again = client_->Open("127.0.0.1", 9761);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), boost::asio::error::already_open);
    // The refused second Open must not have disturbed the first socket: it still sends.
    EXPECT_TRUE(client_->SendTo("127.0.0.1", peer_.Port(), "x", 1));
    EXPECT_TRUE(peer_.Receive(2s));
}

TEST_F(UDPClientTest, ClosedClientReportsABadDescriptor)
{
    EXPECT_FALSE(client_->IsOpen());
    EXPECT_EQ(client_->GetTimeout(), 2.0f);
    auto sent = client_->SendTo("127.0.0.1", peer_.Port(), "x", 1);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), boost::asio::error::bad_descriptor);
    char byte;
    // Bad arguments win over the closed state: a null buffer, or a size of 0 with a good pointer,
    // is invalid even though there is no socket.
    EXPECT_EQ(client_->ReceiveFrom("127.0.0.1", 0, nullptr, 1).error(), errc::invalid_argument);
    EXPECT_EQ(client_->ReceiveFrom("127.0.0.1", 0, &byte, 0).error(), errc::invalid_argument);
    // The host is checked before the socket: no name is looked up.
    EXPECT_EQ(client_->ReceiveFrom("localhost", 0, &byte, 1).error(), boost::asio::error::invalid_argument);
    EXPECT_EQ(client_->ReceiveFrom("127.0.0.1", 0, &byte, 1).error(), boost::asio::error::bad_descriptor);
}

TEST_F(UDPClientTest, ReceiveTakesOnlyTheNamedPeer)
{
    const sockaddr_in client = Introduce();
    // Shares the peer's address and differs only in its port, while otherHost differs in its
    // address. Together they test both halves of the filter.
    UdpPeer otherPort("127.0.0.1");
    UdpPeer otherHost("127.0.0.2");
    // The strangers send ahead of the peer, so a client that took whatever came first would return
    // one of their texts.
    otherHost.SendTo(client, "from another host");
    otherPort.SendTo(client, "from another port");
    peer_.SendTo(client, "from the peer");

    EXPECT_EQ(Receive("127.0.0.1", peer_.Port()), "from the peer");

    // Port 0 takes any port of the host; the other host's datagram was
    // dropped by the first call.
    otherHost.SendTo(client, "from another host again");
    // Sent after the stranger's datagram, so the host must still be compared when the port is 0.
    peer_.SendTo(client, "again");
    EXPECT_EQ(Receive("127.0.0.1", 0), "again");
}

TEST_F(UDPClientTest, LongDatagramIsCutToTheBuffer)
{
    const sockaddr_in client = Introduce();
    std::string datagram(100, '\0');
    // The first 16 bytes are the distinct letters A to P, so a copy from a wrong offset would
    // show.
    for (std::size_t i = 0; i < datagram.size(); ++i)
        datagram[i] = static_cast<char>('A' + i % 26);
    peer_.SendTo(client, datagram);
    char buffer[16];
    auto n = client_->ReceiveFrom("127.0.0.1", peer_.Port(), buffer, sizeof buffer);
    ASSERT_TRUE(n) << n.error().message();
    // The count is what was stored, not the 100 bytes that were sent.
    EXPECT_EQ(*n, 16u);
    EXPECT_EQ(std::string(buffer, 16), datagram.substr(0, 16));

    // The rest of the long datagram is gone, not served to the next call.
    peer_.SendTo(client, "next");
    EXPECT_EQ(Receive("127.0.0.1", peer_.Port()), "next");
}

TEST_F(UDPClientTest, SilenceTimesOutAndTheClientStaysUsable)
{
    const sockaddr_in client = Introduce();
    client_->SetTimeout(0.2f);
    UdpPeer stranger("127.0.0.2");
    // This datagram does reach the socket, but it must not count as an answer: the call still ends
    // as timed out.
    stranger.SendTo(client, "not for us");
    char buffer[8];
    auto n = client_->ReceiveFrom("127.0.0.1", peer_.Port(), buffer, sizeof buffer);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error(), errc::timed_out);
    EXPECT_TRUE(client_->IsOpen());

    client_->SetTimeout(5.0f);
    peer_.SendTo(client, "late");
    EXPECT_EQ(Receive("127.0.0.1", peer_.Port()), "late");
    client_->Close();
    EXPECT_FALSE(client_->IsOpen());
    // Closing a client that is already closed is allowed.
    client_->Close();
}

TEST_F(UDPClientTest, CloseFromAnotherThreadEndsAWaitingReceive)
{
    Introduce();
    client_->SetTimeout(60.0f);
    std::thread closer([&] {
        std::this_thread::sleep_for(300ms); // usually the receive is waiting by then
        client_->Close();
    });
    char buffer[8];
    auto n = client_->ReceiveFrom("127.0.0.1", peer_.Port(), buffer, sizeof buffer);
    // Joined before the assertions, because a failing ASSERT returns at once and destroying a
    // joinable thread terminates the program.
    closer.join();
    ASSERT_FALSE(n);
    // Aborted while it waited, or refused as closed when a busy machine
    // started it only after the Close: never the 60 s time-out.
    EXPECT_TRUE(n.error() == boost::asio::error::operation_aborted || n.error() == boost::asio::error::bad_descriptor)
        << n.error().message();
    EXPECT_FALSE(client_->IsOpen());
}

// The client never switches broadcasting on: where a route to the limited
// broadcast address exists (here, inside namespaces of the test's own), the
// system refuses the datagram.
TEST(UDPClientNamespace, SendToTheBroadcastAddressIsRefused)
{
    // Optionals let the namespaces be built inside the try block and still live until the end of
    // the test.
    std::optional<qel::test::NetNamespace> host, device;
    try {
        host.emplace("uh");
        device.emplace("ud");
        qel::test::NetNamespace::Link(*host, "10.231.3.1/24", *device, "10.231.3.2/24");
        // Without this route the send could fail for want of a way out, and not for the missing
        // broadcast permission.
        host->Ip({"route", "add", "default", "via", "10.231.3.2"});
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no network namespaces here: " << e.what();
    }
    qel::test::QelContextScope context;
    // The client is created and opened in here so that its socket belongs to the host namespace. A
    // failing ASSERT leaves just the lambda.
    host->Within([] {
        auto client = qel::UDPClient::Create();
        ASSERT_TRUE(client->Open("10.231.3.2", 9761));
        auto sent = client->SendTo("255.255.255.255", 9761, "x", 1);
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error(), errc::permission_denied) << sent.error().message();
        // The same client reaches a unicast peer through that route.
        EXPECT_TRUE(client->SendTo("10.231.3.2", 9761, "x", 1));
    });
}

TEST(UDPClientContext, CreateNeedsTheLibraryContext)
{
    // A plain TEST, since the fixture would have set up a context.
    EXPECT_THROW(qel::UDPClient::Create(), std::runtime_error);
}

} // namespace
