#include "support/StreamingSender.h"

#include <algorithm>
#include <fstream>
#include <string_view>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qel::test {

StreamingSender::StreamingSender(int fd, Pattern pattern)
    : m_fd(fd), m_pattern(pattern), m_thread([this] { Run(); })
{
}

StreamingSender::~StreamingSender()
{
    Stop();
}

std::uint64_t StreamingSender::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    return m_sent.load();
}

bool StreamingSender::WaitUntilSent(std::chrono::milliseconds limit) const
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!m_finished.load())
    {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return m_pattern.total == 0 || m_sent.load() == m_pattern.total + m_pattern.tail.size();
}

void StreamingSender::Run()
{
    const std::string block(m_pattern.piece, 'x');
    bool tailSent = m_pattern.tail.empty();
    while (!m_stop && (m_pattern.total == 0 || m_sent < m_pattern.total || !tailSent))
    {
        std::string_view piece;
        if (m_pattern.total != 0 && m_sent >= m_pattern.total)
        {
            piece = m_pattern.tail;
            tailSent = true;
        }
        else
        {
            const std::uint64_t left = m_pattern.total == 0 ? block.size() : m_pattern.total - m_sent;
            piece = std::string_view(block.data(), static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), left)));
        }
        while (!piece.empty())
        {
            // Waits for room a little at a time, so that Stop is heard.
            pollfd p{m_fd, POLLOUT, 0};
            if (::poll(&p, 1, 20) < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            {
                m_finished = true;
                return;
            }
            if (!(p.revents & POLLOUT))
            {
                if (m_stop)
                    break;
                continue;
            }
            const ssize_t n = ::send(m_fd, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            {
                m_finished = true;
                return;
            }
            if (n > 0)
            {
                piece.remove_prefix(static_cast<std::size_t>(n));
                m_sent += static_cast<std::uint64_t>(n);
            }
        }
        if (m_pattern.gap.count() > 0)
            std::this_thread::sleep_for(m_pattern.gap);
    }
    m_finished = true;
}

namespace {

std::uint64_t StatusField(std::string_view name)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(name))
            return std::stoull(line.substr(name.size())) * 1024; // given in kB
    return 0;
}

} // namespace

std::uint64_t ResidentMemory()
{
    return StatusField("VmRSS:");
}

std::uint64_t PeakMemory()
{
    return StatusField("VmHWM:");
}

void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace qel::test
