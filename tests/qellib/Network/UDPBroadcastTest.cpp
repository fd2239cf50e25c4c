/*
 * Checks that a broadcast goes out through each given interface and that replies are gathered
 * until a time limit. Most tests redirect the broadcast to the loopback address, where a peer
 * socket run by a second thread plays the device. The route supplies both the target address and
 * the list of interfaces, so no real network is touched. The last test builds two linked network
 * namespaces and uses the default route. The library context must be up for a broadcast, and the
 * device thread is joined before its replies are judged.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include "UdpPeer.h"
#include "qel/UDPBroadcast.h"
#include "support/NetNamespace.h"
#include "support/QelContextScope.h"

namespace {

using namespace std::chrono_literals;
using qel::test::UdpPeer;
using Clock = std::chrono::steady_clock;

// A device that answers every request with `reply`, and after `lateDelay`
// once more with "late", until `requests` requests have come.
void Answer(const UdpPeer& device, int requests, std::string reply, std::chrono::milliseconds lateDelay = 0ms)
{
    // Kept so that the late reply can go to each socket that asked, after the prompt replies are
    // out.
    std::vector<sockaddr_in> senders;
    for (int i = 0; i < requests; ++i) {
        // The time limit ends the loop when requests are missing, so the join in the test cannot
        // wait forever.
        auto request = device.Receive(5s);
        if (!request)
            break;
        device.SendTo(request->from, reply);
        senders.push_back(request->from);
    }
    if (lateDelay > 0ms) {
        std::this_thread::sleep_for(lateDelay);
        for (const auto& s : senders)
            device.SendTo(s, "late");
    }
}

qel::UDPBroadcastRoute Loopback(std::vector<std::string> interfaces)
{
    // The list is captured by value, because the route may be called long after this function has
    // returned.
    return {"127.0.0.1", [interfaces] { return interfaces; }};
}

class UDPBroadcastTest : public testing::Test {
protected:
    qel::test::QelContextScope context_;
    UdpPeer device_;
};

TEST_F(UDPBroadcastTest, EveryInterfaceHearsTheDeviceAndLongRepliesAreCut)
{
    std::string reply(3000, '\0');
    // The pattern repeats every 251 bytes, out of step with powers of two: byte 256 is 5, not 0. A
    // reply put together from wrongly shifted blocks would not match.
    for (std::size_t i = 0; i < reply.size(); ++i)
        reply[i] = static_cast<char>(i % 251);
    std::thread device([&] { Answer(device_, 2, reply); });
    const std::string request("DISCOVER", 8);
    // The same interface is given twice, which makes two sockets and so two requests, each with
    // its own reply.
    auto replies = qel::UDPBroadcastAll(Loopback({"127.0.0.1", "127.0.0.1"}), device_.Port(), request.data(),
                                        request.size(), 0.5f);
    device.join();
    ASSERT_EQ(replies.size(), 2u);
    for (const auto& r : replies) {
        EXPECT_EQ(r.address, "127.0.0.1");
        // Of the 3000 bytes sent, the first 2048 are kept and the rest is dropped without an
        // error.
        EXPECT_EQ(r.data, reply.substr(0, 2048));
    }
}

TEST_F(UDPBroadcastTest, RepliesAfterTheLimitAreDropped)
{
    // The limit is 0.3 s and the second reply comes 1.2 s after the first, well outside it. The
    // null byte inside the text shows that replies are handled by length.
    std::thread device([&] { Answer(device_, 1, std::string("on\0time", 7), 1200ms); });
    const auto start = Clock::now();
    auto replies = qel::UDPBroadcastAll(Loopback({"127.0.0.1"}), device_.Port(), "?", 1, 0.3f);
    const auto took = Clock::now() - start;
    device.join();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].data, std::string("on\0time", 7));
    EXPECT_GE(took, 250ms); // listened until the limit, not just for the first reply
}

TEST_F(UDPBroadcastTest, NoInterfaceReturnsAtOnce)
{
    const auto start = Clock::now();
    // With no interface there is nobody to listen for, so the 10 s limit must not be waited out;
    // the bound of 5 s tells the two apart.
    EXPECT_TRUE(qel::UDPBroadcastAll(Loopback({}), device_.Port(), "?", 1, 10.0f).empty());
    EXPECT_LT(Clock::now() - start, 5s);
}

TEST_F(UDPBroadcastTest, UnusableInterfaceThrowsAndLeavesNothingBehind)
{
    // The usable interface comes first on purpose: its request must not go out before the others
    // have proved usable.
    EXPECT_THROW(qel::UDPBroadcastAll(Loopback({"127.0.0.1", "no address"}), device_.Port(), "?", 1, 10.0f),
                 boost::system::system_error);
    // An address of no local interface cannot be bound.
    EXPECT_THROW(qel::UDPBroadcastAll(Loopback({"127.0.0.1", "192.0.2.1"}), device_.Port(), "?", 1, 10.0f),
                 boost::system::system_error);
    // The first socket was closed with the throw: the device heard nothing.
    EXPECT_FALSE(device_.Receive(200ms));
}

TEST_F(UDPBroadcastTest, ProcessRouteRedirectsTheDefaultForm)
{
    auto previous = qel::SetUDPBroadcastRoute(Loopback({"127.0.0.1"}));
    std::thread device([&] { Answer(device_, 1, "here"); });
    // A null pointer with size 0 still sends an empty datagram, which the device hears and
    // answers.
    auto replies = qel::UDPBroadcastAll(device_.Port(), nullptr, 0, 0.3f);
    device.join();
    // Restored before the assertion, which would leave the function on failure and keep the
    // redirect for later tests.
    qel::SetUDPBroadcastRoute(std::move(previous));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].data, "here");
}

TEST(UDPBroadcastContext, NeedsTheLibraryContext)
{
    EXPECT_THROW(qel::GetNetworkInterfaces(), std::runtime_error);
    // Should the context be up after all, this still reaches no network.
    auto previous = qel::SetUDPBroadcastRoute(Loopback({}));
    EXPECT_THROW(qel::UDPBroadcastAll(9761, "?", 1, 0.1f), std::runtime_error);
    qel::SetUDPBroadcastRoute(std::move(previous));
}

// The real thing: two interfaces in a namespace of the test's own, linked to
// a device in a second namespace; the request goes to 255.255.255.255.
TEST(UDPBroadcastNamespace, DeviceReachableThroughTwoInterfacesAnswersTwice)
{
    // Held as optionals because creation can fail, for example for lack of rights, and the test is
    // then skipped.
    std::optional<qel::test::NetNamespace> host, device;
    try {
        host.emplace("bh");
        device.emplace("bd");
        qel::test::NetNamespace::Link(*host, "10.231.1.1/24", *device, "10.231.1.2/24");
        qel::test::NetNamespace::Link(*host, "10.231.2.1/24", *device, "10.231.2.2/24");
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no network namespaces here: " << e.what();
    }
    qel::test::QelContextScope context;

    // Carries the port out of the device thread, since it is known only once the peer exists
    // there.
    std::promise<std::uint16_t> port;
    auto portReady = port.get_future();
    std::atomic<bool> stop{false};
    std::thread answering([&] {
        device->Within([&] {
            // Bound to the wildcard address, so the peer hears requests from both links, and each
            // answer leaves with the address of the link it goes out on.
            UdpPeer peer("0.0.0.0");
            port.set_value(peer.Port());
            while (!stop) {
                // The short time limit brings the loop back to the stop flag about ten times a
                // second.
                if (auto request = peer.Receive(100ms))
                    peer.SendTo(request->from, std::string(3000, 'r'));
            }
        });
    });
    const std::uint16_t devicePort = portReady.get();

    // A socket belongs to the network namespace it is created in, so both calls run inside the
    // host's.
    const auto [interfaces, replies] = host->Within([&] {
        return std::pair(qel::GetNetworkInterfaces(), qel::UDPBroadcastAll(devicePort, "PING", 4, 1.0f));
    });
    stop = true;
    answering.join();

    EXPECT_EQ(interfaces, (std::vector<std::string>{"10.231.1.1", "10.231.2.1"}));
    ASSERT_EQ(replies.size(), 2u);
    // Replies are expected in the order of the interfaces, one from each link's device address.
    EXPECT_EQ(replies[0].address, "10.231.1.2");
    EXPECT_EQ(replies[1].address, "10.231.2.2");
    EXPECT_EQ(replies[0].data, std::string(2048, 'r'));
}

} // namespace
