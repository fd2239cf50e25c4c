/*
 * Answers UDP datagrams from a thread of its own, so that a test can talk to a scripted peer. The
 * constructor binds the socket and starts the thread; Serve then stores each datagram and sends
 * the whole list of replies to its sender. The destructor wakes the thread through a pipe and
 * joins it before closing the descriptors.
 */
#include "support/UdpResponder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace qel::test {

UdpResponder::UdpResponder(std::vector<std::string> replies, const std::string& bindAddress, std::uint16_t port)
    : m_replies(std::move(replies))
{
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    socklen_t size = sizeof address;
    if (m_socket < 0 || ::inet_pton(AF_INET, bindAddress.c_str(), &address.sin_addr) != 1 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("UDP responder: cannot bind " + bindAddress);
    // With port 0 the system picks a free port, so the real one is read back from the bound
    // socket.
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

UdpResponder::~UdpResponder()
{
    const char stop = 1;
    (void)!::write(m_wake[1], &stop, 1);
    m_thread.join();
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    ::close(m_socket);
}

std::vector<std::string> UdpResponder::Received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

void UdpResponder::Serve()
{
    char buffer[2048];
    while (true)
    {
        pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {m_socket, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents != 0)
            return;
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const auto n = ::recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
        // Only errors are skipped: an empty datagram gives 0 and is recorded and answered too. One
        // longer than the buffer is cut to 2048 bytes.
        if (n < 0)
            continue;
        {
            std::lock_guard lock(m_mutex);
            m_received.emplace_back(buffer, static_cast<std::size_t>(n));
        }
        // Each reply is a datagram of its own. No lock is needed, as m_replies does not change
        // once the thread runs.
        for (const auto& reply : m_replies)
            (void)::sendto(m_socket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
    }
}

} // namespace qel::test
