/*
 * Gives tests a small blocking IPv4 UDP socket to act as the far end. The constructor binds it and
 * records its port, SendTo answers an address taken from a received Datagram, and Receive waits a
 * bounded time for one datagram. The object owns its descriptor.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qel::test {

// A plain UDP socket on a local address, playing a device or a stranger.
class UdpPeer {
public:
    struct Datagram {
        std::string bytes;
        sockaddr_in from{};
    };

    // Port 0 lets the system choose a free port, so several peers can coexist. Throws if the
    // socket cannot be made or bound.
    explicit UdpPeer(const char* address = "127.0.0.1", std::uint16_t port = 0)
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &local.sin_addr);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            throw std::runtime_error("cannot bind a UDP peer");
        // Reads the address back, because with port 0 the real number is known only after the
        // bind.
        socklen_t size = sizeof local;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size);
        port_ = ntohs(local.sin_port);
    }
    ~UdpPeer() { ::close(fd_); }
    // A copy would close the same descriptor twice.
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    std::uint16_t Port() const { return port_; }

    void SendTo(const sockaddr_in& to, std::string_view bytes) const
    {
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    std::optional<Datagram> Receive(std::chrono::milliseconds timeout) const
    {
        pollfd wait{fd_, POLLIN, 0};
        if (::poll(&wait, 1, static_cast<int>(timeout.count())) <= 0)
            return std::nullopt;
        Datagram d;
        // More than the largest UDP payload over IPv4, 65507 bytes, so nothing is cut.
        d.bytes.resize(65536);
        socklen_t size = sizeof d.from;
        const auto n = ::recvfrom(fd_, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&d.from), &size);
        if (n < 0)
            return std::nullopt;
        d.bytes.resize(static_cast<std::size_t>(n));
        return d;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace qel::test
