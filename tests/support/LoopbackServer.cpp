#include "support/LoopbackServer.h"

#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qel::test {

LoopbackListener OpenLoopbackListener(std::string_view owner, bool reuseAddress)
{
    LoopbackListener out;
    out.listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    out.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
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
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake, &one, sizeof one);
    thread.join();
    ::close(listen);
    listen = -1;
}

bool SendAll(int fd, std::string_view bytes)
{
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
