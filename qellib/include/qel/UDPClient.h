#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "qel/Export.h"
#include "qel/Result.h"

namespace qel {

// A datagram client: one IPv4 UDP socket with a time-out for receiving.
// Sending names its destination per call; broadcast is never enabled.
class QEL_API UDPClient final {
public:
    // A new, closed client; throws when the library context is not initialised.
    static std::shared_ptr<UDPClient> Create();
    ~UDPClient();
    UDPClient(const UDPClient&) = delete;
    UDPClient& operator=(const UDPClient&) = delete;

    // Opens the socket. asio::error::already_open on an open client, which
    // stays as it was.
    Result<> Open();
    // Checks that address is dotted IPv4 text (otherwise EINVAL, nothing
    // changes), then opens the socket. The socket is neither bound nor
    // connected: SendTo names the destination of every datagram.
    Result<> Open(std::string_view address, std::uint16_t port);
    // The port is the number of the text's leading decimal digits ("09761"
    // and "9761x" are 9761); no leading digit gives errc::invalid_argument,
    // a number above 65535 errc::result_out_of_range.
    Result<> Open(std::string_view address, std::string_view port);

    // Resolves host and port and sends size bytes as one datagram to the
    // first address found. No time-out applies.
    Result<std::uint64_t> SendTo(std::string_view host, int port, const void* data, std::uint64_t size);

    // Waits up to the time-out for one datagram from host (dotted IPv4) and,
    // when port is not 0, from that port; datagrams from anyone else are
    // dropped. A datagram longer than the buffer fills it and the rest is
    // lost. errc::timed_out when nothing came; the client stays open.
    Result<std::uint64_t> ReceiveFrom(std::string_view host, int port, void* buffer, std::uint64_t size);

    // A pending ReceiveFrom ends with operation_aborted. Throws
    // boost::system::system_error ("close") when the system refuses; the
    // socket counts as closed all the same.
    void Close();
    bool IsOpen() const;
    float GetTimeout() const;
    // Applies to ReceiveFrom calls made afterwards.
    void SetTimeout(float seconds);

private:
    UDPClient();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace qel
