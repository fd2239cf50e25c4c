/*
 * Gives tests real TCP endpoints on loopback: one that accepts clients, one that leaves them
 * hanging, and a port number for refused connections. Listen and Loopback do the shared socket
 * setup. Accept passes the descriptor to a TcpPeerConnection, which owns it from then on, while
 * each peer object keeps its listener until it is destroyed.
 */
#include "support/LoopbackTcpPeer.h"

#include <cerrno>
#include <stdexcept>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "support/Fd.h"

namespace qel::test {
namespace {

sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A listening socket on 127.0.0.1 at a free port.
int Listen(int backlog, std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error(fmt::format("socket failed: errno {}", errno));
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    // With port 0 bound, getsockname is what tells which port the system chose.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error(fmt::format("listening on loopback failed: errno {}", errno));
    }
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

TcpPeerConnection::~TcpPeerConnection()
{
    Close();
}

// The source is left with -1, so its destructor does not close the descriptor that moved here.
TcpPeerConnection::TcpPeerConnection(TcpPeerConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TcpPeerConnection& TcpPeerConnection::operator=(TcpPeerConnection&& other) noexcept
{
    // Without this check a self-move would close the connection it is meant to keep.
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void TcpPeerConnection::Send(std::string_view bytes)
{
    WriteAll(fd_, bytes);
}

std::string TcpPeerConnection::Receive(std::size_t count, std::chrono::milliseconds timeout)
{
    return ReadFor(fd_, count, timeout);
}

void TcpPeerConnection::Close()
{
    // The member becomes -1 as the descriptor is closed, so a second Close or the destructor does
    // nothing.
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
}

LoopbackTcpPeer::LoopbackTcpPeer()
{
    listener_ = Listen(16, port_);
}

LoopbackTcpPeer::~LoopbackTcpPeer()
{
    ::close(listener_);
}

TcpPeerConnection LoopbackTcpPeer::Accept(std::chrono::milliseconds timeout)
{
    pollfd p{listener_, POLLIN, 0};
    // A timeout (0) and a failed poll (-1) both yield the invalid connection.
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
        return TcpPeerConnection();
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // TCP_NODELAY sends small writes at once instead of holding them back to be merged with later
    // ones.
    if (fd >= 0) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    // A failed accept4 passes -1 on, which IsValid reports as no connection.
    return TcpPeerConnection(fd);
}

BlackHoleTcpPeer::BlackHoleTcpPeer()
{
    // Even with a backlog of 0 the kernel may queue a connection, so the queue has to be filled by
    // trying.
    listener_ = Listen(0, port_);
    // Fill the queue until a connection request goes unanswered.
    for (int i = 0; i < 16; ++i) {
        // Non-blocking, because the connect that finally hangs would otherwise block this
        // constructor.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // Stored before connecting, so the destructor also closes the one left hanging.
        fillers_.push_back(fd);
        sockaddr_in address = Loopback(port_);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            continue;
        pollfd p{fd, POLLOUT, 0};
        // A result of 0 means that 200 ms passed with the connect neither completed nor failed.
        // Other results lead to the next filler, up to 16 in all.
        if (::poll(&p, 1, 200) == 0)
            return; // this one hangs: the queue is full
    }
    throw std::runtime_error("could not fill the accept queue of a loopback listener");
}

BlackHoleTcpPeer::~BlackHoleTcpPeer()
{
    for (int fd : fillers_)
        ::close(fd);
    ::close(listener_);
}

std::uint16_t UnusedLoopbackPort()
{
    std::uint16_t port = 0;
    // Bound but not listening: connections to it are refused while we hold it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 asks the system for a free port, and getsockname reads back which one it gave.
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

} // namespace qel::test
