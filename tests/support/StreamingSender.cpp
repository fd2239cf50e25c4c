#include "support/StreamingSender.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <string_view>

#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qel::test {

namespace {

bool IsSocket(int fd)
{
    struct stat st{};
    return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

} // namespace

StreamingSender::StreamingSender(int fd, Pattern pattern)
    : m_fd(fd), m_socket(IsSocket(fd)), m_pattern(pattern), m_thread([this] { Run(); })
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
    std::string block(m_pattern.piece, 'x');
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
            if (m_pattern.counting)
                CountingBytes(block.data(), m_sent, piece.size());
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
            const ssize_t n = m_socket ? ::send(m_fd, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                                       : ::write(m_fd, piece.data(), piece.size());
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

void CountingBytes(char* out, std::uint64_t offset, std::size_t n)
{
    static constexpr char Digits[] = "0123456789abcdef";
    char record[16];
    for (unsigned digit = 0; digit < 16; ++digit)
        record[digit] = Digits[(offset / 16 >> (4 * (15 - digit))) & 15];
    // The next record's digits by counting up in place: cheap enough that
    // the sender stays faster than any reader.
    for (std::size_t i = 0, skip = offset % 16; i < n; skip = 0)
    {
        const std::size_t take = std::min<std::size_t>(16 - skip, n - i);
        std::memcpy(out + i, record + skip, take);
        i += take;
        for (int digit = 15; digit >= 0; --digit)
        {
            char& d = record[digit];
            d = d == '9' ? 'a' : d == 'f' ? '0' : static_cast<char>(d + 1);
            if (d != '0')
                break;
        }
    }
}

std::size_t FirstNotCounting(std::string_view bytes, std::uint64_t offset)
{
    // Compared a block at a time, so that sanitized builds check hundreds
    // of megabytes in moments.
    std::string expected(65536, '\0');
    for (std::size_t done = 0; done < bytes.size();)
    {
        const std::size_t n = std::min(expected.size(), bytes.size() - done);
        CountingBytes(expected.data(), offset + done, n);
        if (std::memcmp(bytes.data() + done, expected.data(), n) != 0)
            for (std::size_t i = 0;; ++i)
                if (bytes[done + i] != expected[i])
                    return done + i;
        done += n;
    }
    return std::string_view::npos;
}

std::string ReadBackCounting(qel::Stream& stream, std::uint64_t offset, std::span<char> into)
{
    for (std::size_t got = 0; got < into.size();)
    {
        auto n = stream.Read(into.data() + got, into.size() - got);
        if (!n)
            return "the read after " + std::to_string(got) + " bytes failed: " + n.error().message();
        if (*n == 0)
            return "the read after " + std::to_string(got) + " bytes got none";
        got += static_cast<std::size_t>(*n);
    }
    const std::size_t wrong = FirstNotCounting(std::string_view(into.data(), into.size()), offset);
    if (wrong == std::string_view::npos)
        return {};
    return "byte " + std::to_string(wrong) + " of " + std::to_string(into.size()) + " is not the one sent there";
}

SparseBuffer::SparseBuffer(std::size_t size) : m_size(size)
{
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (data == MAP_FAILED)
        throw std::bad_alloc();
    m_data = static_cast<char*>(data);
}

SparseBuffer::~SparseBuffer()
{
    ::munmap(m_data, m_size);
}

void NoteTook(std::string_view what, std::chrono::steady_clock::duration took, std::chrono::duration<double> timeout)
{
    const double seconds = std::chrono::duration<double>(took).count();
    testing::Test::RecordProperty(std::string("took ") + std::string(what), std::to_string(seconds));
    std::printf("took %.*s: %.3f s, time-out %.3f s\n", static_cast<int>(what.size()), what.data(), seconds,
                timeout.count());
    std::fflush(stdout);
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
