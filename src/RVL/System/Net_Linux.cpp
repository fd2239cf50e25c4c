/*
 * Sends one ICMP echo request over IPv4 and waits for the answer that matches it. PingHost turns a
 * name into an address and hands it to Ping, which opens a socket, builds the packet, sends it and
 * polls until a deadline. Each received packet goes through Classify, which decides whether it
 * answers this request, reports its failure or has nothing to do with it. The socket kind chosen
 * at opening travels with the descriptor, because a raw socket delivers the IP header and other
 * processes' ICMP traffic as well. Calls share one atomic sequence counter and nothing else.
 */
#include "RVL/System/Net.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "RVL/Base/Error.h"
#include "qel/ICMP.h"

namespace qel {

namespace {

constexpr std::uint8_t EchoReply = 0;
constexpr std::uint8_t DestinationUnreachable = 3;
constexpr std::uint8_t EchoRequest = 8;
constexpr std::uint8_t TimeExceeded = 11;
constexpr std::size_t HeaderSize = 8;
constexpr std::size_t PayloadSize = 32;
constexpr char PayloadText[] = "QEL TECHNOLOGIES";

// Owns the descriptor and closes it on every way out of Ping, the throws included. Copying is
// deleted because two owners would close the same descriptor twice.
class Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Ones' complement of the ones' complement sum of the big-endian 16-bit words; an odd last byte
// counts as the high half of a word. The bytes FF FF 00 01 sum to 0x10000, fold to 0x0001 and give
// 0xFFFE.
std::uint16_t Checksum(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    if (size % 2)
        sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    // Adding the carry can carry again, hence a loop: 0x1FFFF folds to 0x10000 and then to 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

std::uint16_t Read16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

// The unprivileged ICMP socket first; the raw one needs root (or
// CAP_NET_RAW). Which one it is decides how replies are read.
struct EchoSocket {
    int fd = -1;
    bool raw = false;
};

EchoSocket OpenEchoSocket(std::source_location location)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0)
        return {fd, false};
    fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0)
        return {fd, true};
    // Reached when both attempts failed; errno then holds the failure of the raw one.
    throw MakeLastError(location);
}

enum class Answer { None, Reply, Failure };

// What one received packet says about our request (id, sequence) to address.
Answer Classify(const std::uint8_t* packet, std::size_t size, bool raw, std::uint32_t source, std::uint32_t address,
                std::uint16_t id, std::uint16_t sequence)
{
    const std::uint8_t* icmp = packet;
    if (raw) {
        // 20 bytes is the shortest IPv4 header; below that not even the length field can be relied
        // on.
        if (size < 20)
            return Answer::None;
        // The low nibble counts 32-bit words: a first byte of 0x45 gives 5 * 4 = 20 bytes, and IP
        // options make it longer.
        const std::size_t ipHeader = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
        if (size < ipHeader + HeaderSize)
            return Answer::None;
        icmp = packet + ipHeader;
        size -= ipHeader;
    } else if (size < HeaderSize) {
        return Answer::None;
    }
    const std::uint8_t type = icmp[0];
    if (type == EchoReply) {
        // The kernel puts its own id on ping-socket requests and filters the replies.
        const bool ours = Read16(icmp + 6) == sequence && (!raw || Read16(icmp + 4) == id);
        return ours && source == address ? Answer::Reply : Answer::None;
    }
    // At least 8 + 20 + 8 = 36 bytes: the report's own header, the shortest quoted IP header and
    // the quoted echo header.
    if (raw && (type == DestinationUnreachable || type == TimeExceeded) && size >= HeaderSize + 20 + HeaderSize) {
        // An error report quotes the IP header and the start of our request.
        const std::uint8_t* quoted = icmp + HeaderSize;
        const std::size_t quotedHeader = static_cast<std::size_t>(quoted[0] & 0x0F) * 4;
        // A quoted header with options moves the request further back, so the size is checked
        // again: a nibble of 6 means 24 bytes and needs 40 in all.
        if (size < HeaderSize + quotedHeader + HeaderSize)
            return Answer::None;
        std::uint32_t quotedDestination = 0;
        // Copied bytewise because the position may be unaligned; it stays in network byte order,
        // like address.
        std::memcpy(&quotedDestination, quoted + 16, 4);
        const std::uint8_t* request = quoted + quotedHeader;
        // The sender is not compared here, since a router on the way may have sent the report. The
        // quoted destination, id and sequence tie it to this request instead.
        if (quotedDestination == address && request[0] == EchoRequest && Read16(request + 4) == id &&
            Read16(request + 6) == sequence)
            return Answer::Failure;
    }
    return Answer::None;
}

bool Unreachable(int error)
{
    return error == ENETUNREACH || error == EHOSTUNREACH || error == EHOSTDOWN;
}

} // namespace

bool Ping(std::uint32_t address, std::int32_t timeoutMs, std::source_location location)
{
    static std::atomic<std::uint16_t> nextSequence{1};
    const auto opened = OpenEchoSocket(location);
    const Socket socket(opened.fd);
    const std::uint16_t id = static_cast<std::uint16_t>(::getpid());
    // Taken atomically so that concurrent pings of one process, which share the process id, still
    // tell their replies apart. The counter wraps from 65535 to 0.
    const std::uint16_t sequence = nextSequence.fetch_add(1);

    std::array<std::uint8_t, HeaderSize + PayloadSize> request{};
    request[0] = EchoRequest;
    request[4] = static_cast<std::uint8_t>(id >> 8);
    request[5] = static_cast<std::uint8_t>(id);
    request[6] = static_cast<std::uint8_t>(sequence >> 8);
    request[7] = static_cast<std::uint8_t>(sequence);
    std::memcpy(request.data() + HeaderSize, PayloadText, sizeof PayloadText - 1);
    // Computed while bytes 2 and 3 are still zero, because the sum covers its own field; filling
    // them in earlier would give a wrong result.
    const std::uint16_t sum = Checksum(request.data(), request.size());
    request[2] = static_cast<std::uint8_t>(sum >> 8);
    request[3] = static_cast<std::uint8_t>(sum);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    if (::sendto(socket.Get(), request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) <
        0) {
        if (Unreachable(errno))
            return false;
        throw MakeLastError(location);
    }

    using Clock = std::chrono::steady_clock;
    // Fixed once before the loop, so unrelated packets cannot extend the wait. A negative time-out
    // counts as zero.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::array<std::uint8_t, 1500> reply{};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd wait{socket.Get(), POLLIN, 0};
        // Clamped because a negative value would make poll wait without limit. With zero left it
        // still looks once for a packet that has already arrived.
        const int ready = ::poll(&wait, 1, static_cast<int>(std::max<std::int64_t>(left, 0)));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw MakeLastError(location);
        }
        if (ready == 0)
            return false; // timed out
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t n = ::recvfrom(socket.Get(), reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                     &fromSize);
        if (n < 0) {
            // A packet that poll announced may be gone by the time it is read; the loop then waits
            // out the remaining time.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            if (Unreachable(errno))
                return false;
            throw MakeLastError(location);
        }
        switch (Classify(reply.data(), static_cast<std::size_t>(n), opened.raw, from.sin_addr.s_addr, address, id,
                         sequence)) {
        case Answer::Reply:
            return true;
        case Answer::Failure:
            return false;
        case Answer::None:
            break; // someone else's packet: keep waiting
        }
    }
}

bool PingHost(std::string_view host, std::int32_t timeoutMs, std::source_location location)
{
    const auto resolved = ResolveAddressICMP(host);
    if (!resolved)
        return false;
    in_addr address{};
    if (::inet_pton(AF_INET, resolved->c_str(), &address) != 1)
        return false;
    return Ping(address.s_addr, timeoutMs, location);
}

} // namespace qel
