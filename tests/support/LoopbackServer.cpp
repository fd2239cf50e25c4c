/*
 * Runs a small TCP server for simulators on a single serving thread. The listener and the eventfd
 * from OpenLoopbackListener go into ServeLoopbackPeers, which polls them together with its
 * accepted connections until StopLoopbackServer writes the eventfd. The peers are local to that
 * loop and the callbacks run on its thread, so no lock is taken here.
 */
#include "support/LoopbackServer.h"

#include <algorithm>
#include <stdexcept>
#include <vector>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qel::test {

LoopbackListener OpenLoopbackListener(std::string_view owner, bool reuseAddress)
{
    LoopbackListener out;
    out.listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    out.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Closes whichever descriptors were obtained before throwing, since LoopbackListener has no
    // destructor to do it.
    const auto fail = [&](const char* what) {
        if (out.listen >= 0)
            ::close(out.listen);
        if (out.wake >= 0)
            ::close(out.wake);
        throw std::runtime_error(std::string(owner) + ": " + what);
    };
    if (out.listen < 0 || out.wake < 0)
        fail("no socket");
    if (reuseAddress)
    {
        int one = 1;
        ::setsockopt(out.listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    // The port stays 0, so bind lets the system pick one and getsockname then writes the chosen
    // number into addr.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(out.listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(out.listen, 8) != 0 ||
        ::getsockname(out.listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        fail("cannot listen on 127.0.0.1");
    out.port = ntohs(addr.sin_port);
    return out;
}

void StopLoopbackServer(std::thread& thread, int wake, int& listen)
{
    if (!thread.joinable())
        return;
    // An eventfd takes writes of eight bytes. The loop does not read the value back, so the
    // descriptor stays readable until the loop sees it.
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake, &one, sizeof one);
    // Joining comes before closing, so the thread cannot poll or accept on a descriptor number
    // that has been closed or reused.
    thread.join();
    ::close(listen);
    listen = -1;
}

void ServeLoopbackPeers(int listen, int wake, const std::function<bool(std::size_t)>& accepting,
                        const std::function<void()>& accepted, const std::function<bool(LoopbackPeer&)>& consume)
{
    std::vector<LoopbackPeer> peers;
    for (;;)
    {
        // A negative descriptor is left out by poll().
        std::vector<pollfd> fds{{wake, POLLIN, 0}, {accepting(peers.size()) ? listen : -1, POLLIN, 0}};
        // Peer entries start at index 2, behind the wake and listening descriptors.
        for (const LoopbackPeer& p : peers)
            fds.push_back({p.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        // The wake is looked at first: requests that arrived in the same round are left unread.
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN)
        {
            const int fd = ::accept4(listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
            {
                // The new peer has no entry in fds yet, so its first read happens in the next
                // round.
                peers.push_back({fd, {}});
                accepted();
            }
        }
        std::vector<int> closed;
        for (std::size_t i = 2; i < fds.size(); ++i)
        {
            if (!fds[i].revents)
                continue;
            LoopbackPeer& peer =
                *std::find_if(peers.begin(), peers.end(), [&](auto& p) { return p.fd == fds[i].fd; });
            char buffer[4096];
            const ssize_t n = ::recv(peer.fd, buffer, sizeof buffer, 0);
            // Zero is the end of the stream and a negative result an error; both close the peer
            // and drop its pending bytes.
            bool open = n > 0;
            if (open)
            {
                peer.pending.append(buffer, static_cast<std::size_t>(n));
                open = consume(peer);
            }
            if (!open)
                closed.push_back(peer.fd);
        }
        for (int fd : closed)
        {
            ::close(fd);
            std::erase_if(peers, [&](auto& p) { return p.fd == fd; });
        }
    }
    for (const LoopbackPeer& p : peers)
        ::close(p.fd);
}

bool SendAll(int fd, std::string_view bytes)
{
    // One send may take just part of the bytes, so the view shrinks until nothing is left.
    while (!bytes.empty())
    {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace qel::test
