/*
 * Transfers bytes through a descriptor with poll as the wait, carrying on after interrupted,
 * partial and would-block calls. Writing has no overall time limit, while reading ends at a
 * deadline.
 */
#include "support/Fd.h"

#include <cerrno>
#include <stdexcept>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

namespace qel::test {

void WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // A peer that has gone must give an error, not SIGPIPE.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // Pipes and other descriptors that are not sockets refuse send, so they are written with
        // write.
        if (n < 0 && errno == ENOTSOCK)
            n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // The result is not needed: after at most 100 ms the write is simply tried again.
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        if (n <= 0)
            throw std::runtime_error(fmt::format("write failed: errno {}", errno));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string ReadFor(int fd, std::size_t count, std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    // One fixed deadline, so bytes trickling in do not extend the wait.
    const auto end = Clock::now() + timeout;
    std::string out;
    while (out.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[4096];
        // Never takes more than was asked for; with 10 bytes wanted and 4 held, it reads at most 6
        // and leaves the rest for the next call.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - out.size()));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

} // namespace qel::test
