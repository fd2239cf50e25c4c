#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace qel::test {

// A device that misbehaves while it answers: from a thread of its own it
// sends 'x' bytes in pieces of `piece` bytes with `gap` between them, until
// `total` bytes are out (0: without end) and then its tail, or until it is
// stopped. No piece holds a
// line feed, so a reader waiting for one waits in vain. It never holds more
// than one piece in memory, and a full socket does not keep it from
// stopping.
class StreamingSender
{
public:
    struct Pattern
    {
        std::size_t piece = 65536;
        std::chrono::milliseconds gap{0};
        std::uint64_t total = 0;
        std::string tail; // sent once `total` bytes are out
    };

    StreamingSender(int fd, Pattern pattern);
    ~StreamingSender();
    StreamingSender(const StreamingSender&) = delete;
    StreamingSender& operator=(const StreamingSender&) = delete;

    // Stops sending and returns the bytes sent.
    std::uint64_t Stop();
    // Waits until `total` bytes are out; false when `limit` passes first.
    bool WaitUntilSent(std::chrono::milliseconds limit) const;
    std::uint64_t Sent() const { return m_sent.load(); }

private:
    void Run();

    int m_fd;
    Pattern m_pattern;
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint64_t> m_sent{0};
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

// The process's resident memory now and the most it has held since
// ResetPeakMemory, in bytes (0 when the system does not tell).
std::uint64_t ResidentMemory();
std::uint64_t PeakMemory();
void ResetPeakMemory();

} // namespace qel::test
