#pragma once

#include "Transport.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace qel::visa {

// A raw TCP socket resource. Bytes that arrive after a termination
// character stay buffered for the next read.
class TcpTransport final : public Transport
{
public:
    // Connects within the deadline; returns the VISA status of the attempt.
    static ViStatus Connect(const std::string& host, const std::string& port, const Deadline& deadline,
                            std::unique_ptr<Transport>& out);
    ~TcpTransport() override;

    ViStatus Read(unsigned char* buffer, std::size_t count, const ReadEnd& end, const Deadline& deadline,
                  Waiting waiting, std::size_t& returned) override;
    ViStatus Write(const unsigned char* buffer, std::size_t count, const Deadline& deadline,
                   std::size_t& returned) override;
    ViStatus Clear() override;
    ViStatus Flush(ViUInt16 mask) override;
    void Cancel() override;
    void ResetCancel() override;
    void Shutdown() override;

private:
    TcpTransport(int socket, int wake);
    // Waits until the socket is ready for the events, the deadline passes or
    // a cancel arrives.
    ViStatus WaitFor(short events, const Deadline& deadline);
    // Moves buffered bytes to the caller, up to the count or the
    // termination character; true when the read is complete.
    bool TakePending(unsigned char* buffer, std::size_t count, const ReadEnd& end, std::size_t& returned,
                     ViStatus& status);
    // Flags for the next receive: blocking, under the kernel's receive
    // time-out, while that cannot overrun the deadline.
    int ReceiveFlags(Waiting waiting, const Deadline& deadline);
    void DiscardInput();

    const int m_socket;
    const int m_wake; // eventfd signalled by Cancel
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_shut{false};
    // Bytes received beyond what a read took: m_chunk[m_pendingBegin, m_pendingEnd).
    std::unique_ptr<unsigned char[]> m_chunk;
    std::size_t m_pendingBegin = 0;
    std::size_t m_pendingEnd = 0;
    bool m_closedByPeer = false;
    // The receive time-out the socket has now, in milliseconds (0: none).
    std::optional<long long> m_kernelTimeoutMs;
};

} // namespace qel::visa
