/*
 * Tests Ping and PingHost against loopback, silent and unreachable addresses, and checks that
 * repeated calls leave no descriptor open. Cases that need special network settings run inside a
 * temporary network namespace through Within, so the machine's own settings stay as they are;
 * where a namespace cannot be made, those tests are skipped. One of them reads the request off the
 * wire with a raw socket, and another allows unprivileged ICMP sockets first.
 */
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/HostNames.h"

#include <gtest/gtest.h>

#include "RVL/System/Net.h"
#include "support/NetNamespace.h"
#include "support/QelContextScope.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Gives the IPv4 address in network byte order. Text that does not parse fails the test but still
// returns 0, since EXPECT does not stop it.
std::uint32_t Address(const char* text)
{
    in_addr a{};
    EXPECT_EQ(::inet_pton(AF_INET, text, &a), 1);
    return a.s_addr;
}

// The count includes the descriptor that the directory iterator itself holds. It is there in every
// count, so comparing two counts stays exact.
std::size_t OpenDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST(Ping, LoopbackAnswersAndNoSocketIsLeft)
{
    ASSERT_TRUE(qel::Ping(Address("127.0.0.1"), 2000));
    // Taken after a first ping, so anything opened once and kept does not look like a leak.
    const std::size_t before = OpenDescriptors();
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(qel::Ping(Address("127.0.0.1"), 2000)) << i;
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(Ping, HostByNameOrAddress)
{
    qel::test::QelContextScope context;
    EXPECT_TRUE(qel::PingHost("127.0.0.1", 2000));
    if (qel::test::SystemResolvesLocalhost())
        EXPECT_TRUE(qel::PingHost("localhost", 2000));
    // An IPv6-only answer has no IPv4 address to ping: false, nothing sent.
    EXPECT_FALSE(qel::PingHost("::1", 2000));
    EXPECT_FALSE(qel::PingHost("", 2000));
}

// What goes on the wire, seen by a raw socket inside a namespace of the
// test's own: an echo request whose 32 bytes of data are "QEL TECHNOLOGIES"
// and 16 zero bytes.
TEST(Ping, RequestCarriesTheProductPayload)
{
    std::optional<qel::test::NetNamespace> ns;
    try {
        ns.emplace("payload");
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no network namespaces here: " << e.what();
    }
    ns->Within([] {
        // Opened before the ping, so the request is already queued when the loop below starts to
        // read.
        const int sniffer = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        ASSERT_GE(sniffer, 0);
        ASSERT_TRUE(qel::Ping(Address("127.0.0.1"), 2000));
        std::string request;
        std::array<char, 1500> packet{};
        pollfd wait{sniffer, POLLIN, 0};
        // Loopback shows this socket both the request and the reply, so packets are read until one
        // has ICMP type 8, an echo request.
        while (request.empty() && ::poll(&wait, 1, 2000) > 0) {
            const auto n = ::recv(sniffer, packet.data(), packet.size(), 0);
            // The low four bits of the first byte give the IP header length in 32-bit words: 0x45
            // gives 5 * 4 = 20 bytes, so the ICMP type is at offset 20.
            const std::size_t ipHeader = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
            if (n > 0 && static_cast<std::size_t>(n) > ipHeader && packet[ipHeader] == 8)
                request.assign(packet.data() + ipHeader, static_cast<std::size_t>(n) - ipHeader);
        }
        ::close(sniffer);
        // Eight bytes of ICMP header come before the 32 bytes of data.
        ASSERT_EQ(request.size(), 8u + 32u);
        EXPECT_EQ(request.substr(8), std::string("QEL TECHNOLOGIES") + std::string(16, '\0'));
    });
}

// Silence and unreachable networks, inside a namespace of the test's own
// whose loopback ignores echo requests and which has no route anywhere.
TEST(Ping, SilentOrUnreachableHostIsFalse)
{
    std::optional<qel::test::NetNamespace> quiet;
    try {
        quiet.emplace("ping");
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no network namespaces here: " << e.what();
    }
    if (!qel::test::RunProgram({"ip", "netns", "exec", quiet->Name(), "sysctl", "-q", "-w",
                                "net.ipv4.icmp_echo_ignore_all=1"}))
        GTEST_SKIP() << "cannot silence the namespace's echo replies";
    quiet->Within([] {
        const auto start = Clock::now();
        EXPECT_FALSE(qel::Ping(Address("127.0.0.1"), 300));
        // Silence must use up the time-out; 250 ms against 300 leaves room for timer rounding.
        EXPECT_GE(Clock::now() - start, 250ms);
        EXPECT_FALSE(qel::Ping(Address("10.231.9.9"), 300));
        const std::size_t before = OpenDescriptors();
        // Failed pings must also give back their sockets, so the results are ignored and only the
        // descriptors counted.
        for (int i = 0; i < 20; ++i)
            qel::Ping(Address("10.231.9.9"), 10);
        EXPECT_EQ(OpenDescriptors(), before);
    });
}

// Where the unprivileged ICMP socket is allowed (a per-namespace setting),
// Ping goes through it rather than a raw socket.
TEST(Ping, UnprivilegedEchoSocket)
{
    std::optional<qel::test::NetNamespace> ns;
    try {
        ns.emplace("dgram");
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no network namespaces here: " << e.what();
    }
    auto sysctl = [&](const char* setting) {
        return qel::test::RunProgram({"ip", "netns", "exec", ns->Name(), "sysctl", "-q", "-w", setting});
    };
    if (!sysctl("net.ipv4.ping_group_range=0 2147483647"))
        GTEST_SKIP() << "cannot allow ICMP sockets in the namespace";
    ns->Within([] {
        // Proves that the setting took effect, as otherwise the pings below could pass by way of a
        // raw socket.
        const int probe = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
        ASSERT_GE(probe, 0) << "ICMP sockets are still refused";
        ::close(probe);
        const std::size_t before = OpenDescriptors();
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(qel::Ping(Address("127.0.0.1"), 2000)) << i;
        EXPECT_EQ(OpenDescriptors(), before);
    });
    ASSERT_TRUE(sysctl("net.ipv4.icmp_echo_ignore_all=1"));
    // Loopback is silent now, so a true result here could not come from a real reply.
    ns->Within([] { EXPECT_FALSE(qel::Ping(Address("127.0.0.1"), 200)); });
}

} // namespace
