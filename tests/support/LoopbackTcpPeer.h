#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel::test {

// One accepted connection of a LoopbackTcpPeer, closed when destroyed.
class TcpPeerConnection {
public:
    explicit TcpPeerConnection(int fd = -1) : fd_(fd) {}
    ~TcpPeerConnection();
    TcpPeerConnection(TcpPeerConnection&& other) noexcept;
    TcpPeerConnection& operator=(TcpPeerConnection&& other) noexcept;

    bool IsValid() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    void Send(std::string_view bytes);
    std::string Receive(std::size_t count, std::chrono::milliseconds timeout);
    void Close();

private:
    int fd_;
};

// A TCP server on 127.0.0.1 at a free port, playing the device in tests.
class LoopbackTcpPeer {
public:
    LoopbackTcpPeer();
    ~LoopbackTcpPeer();
    LoopbackTcpPeer(const LoopbackTcpPeer&) = delete;
    LoopbackTcpPeer& operator=(const LoopbackTcpPeer&) = delete;

    std::uint16_t Port() const { return port_; }
    std::string PortText() const { return std::to_string(port_); }
    // Waits at most `timeout` for a client; an invalid connection when none came.
    TcpPeerConnection Accept(std::chrono::milliseconds timeout);

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
};

// A loopback port that answers nothing: its accept queue is filled and never
// served, so the kernel drops further connection requests and a client's
// connect neither succeeds nor is refused.
class BlackHoleTcpPeer {
public:
    BlackHoleTcpPeer();
    ~BlackHoleTcpPeer();
    BlackHoleTcpPeer(const BlackHoleTcpPeer&) = delete;
    BlackHoleTcpPeer& operator=(const BlackHoleTcpPeer&) = delete;

    std::uint16_t Port() const { return port_; }
    std::string PortText() const { return std::to_string(port_); }

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> fillers_;
};

// A loopback port on which nothing listens (connections are refused).
std::uint16_t UnusedLoopbackPort();

} // namespace qel::test
