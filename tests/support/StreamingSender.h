#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "qel/Stream.h"

namespace qel::test {

// A device that misbehaves while it answers: from a thread of its own it
// sends 'x' bytes (or counting bytes) in pieces of `piece` bytes with `gap`
// between them, until `total` bytes are out (0: without end) and then its
// tail, or until it is stopped. No piece holds a
// line feed, so a reader waiting for one waits in vain. It never holds more
// than one piece in memory, and a full socket or pipe does not keep it from
// stopping. The descriptor is a socket or the non-blocking end of a pipe.
class StreamingSender
{
public:
    struct Pattern
    {
        std::size_t piece = 65536;
        std::chrono::milliseconds gap{0};
        std::uint64_t total = 0;
        std::string tail; // sent once `total` bytes are out
        bool counting = false; // CountingBytes instead of 'x'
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
    bool m_socket;
    Pattern m_pattern;
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint64_t> m_sent{0};
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

// Bytes that tell where they are in the stream: the 16 bytes from each
// multiple of 16 spell that offset's record number in hex digits. A reader
// that loses or repeats any run of them reads bytes of the wrong place. No
// line feed among them.
void CountingBytes(char* out, std::uint64_t offset, std::size_t n);
// The index of the first of `bytes` that is not the counting byte of its
// place, `bytes` starting at stream offset `offset`; npos when all are.
std::size_t FirstNotCounting(std::string_view bytes, std::uint64_t offset);
// Fills `into` from the stream, in as many reads as it takes, and checks
// that it got the counting bytes from `offset` on: empty when it did,
// otherwise what went wrong.
std::string ReadBackCounting(qel::Stream& stream, std::uint64_t offset, std::span<char> into);

// A buffer of `size` bytes that costs memory only where it is written, for
// reads of far more than a call that ends on time ever receives.
class SparseBuffer
{
public:
    explicit SparseBuffer(std::size_t size);
    ~SparseBuffer();
    SparseBuffer(const SparseBuffer&) = delete;
    SparseBuffer& operator=(const SparseBuffer&) = delete;

    char* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }

private:
    char* m_data;
    std::size_t m_size;
};

// Notes how long a call against a misbehaving device took, beside its
// time-out: as a property of the test and as one line on the output
// ("took <what>: <seconds> s, time-out <seconds> s"), so that runs can be
// gathered.
void NoteTook(std::string_view what, std::chrono::steady_clock::duration took, std::chrono::duration<double> timeout);

// The process's resident memory now and the most it has held since
// ResetPeakMemory, in bytes (0 when the system does not tell).
std::uint64_t ResidentMemory();
std::uint64_t PeakMemory();
void ResetPeakMemory();

} // namespace qel::test
