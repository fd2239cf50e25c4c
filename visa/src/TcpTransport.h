#pragma once

#include "Transport.h"

#include <memory>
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
                  std::size_t& returned) override;
    ViStatus Write(const unsigned char* buffer, std::size_t count, const Deadline& deadline,
                   std::size_t& returned) override;
    ViStatus Clear() override;
    ViStatus Flush(ViUInt16 mask) override;
    void Cancel() override;
    void ResetCancel() override;

private:
    TcpTransport(int socket, int wake);
    // Waits until the socket is ready for the events, the deadline passes or
    // a cancel arrives.
    ViStatus WaitFor(short events, const Deadline& deadline);
    void DiscardInput();

    int m_socket;
    int m_wake; // eventfd signalled by Cancel
    std::string m_pending;
    std::size_t m_pendingOffset = 0;
    bool m_closedByPeer = false;
};

} // namespace qel::visa
