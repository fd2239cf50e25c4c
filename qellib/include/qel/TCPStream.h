#pragma once

#include <memory>
#include <string_view>

#include "qel/Stream.h"

namespace qel {

// A TCP client stream. Opening resolves the host and tries its addresses in
// turn within a fixed limit of 5 s, whatever the stream's time-out.
class QEL_API TCPStream final : public Stream {
public:
    // A new, closed stream; throws when the library context is not initialised.
    static std::shared_ptr<TCPStream> Create();
    ~TCPStream() override;

    Result<> Open(std::string_view host, std::string_view port);
    // The future is ready within the open limit in every case. Throws
    // std::bad_weak_ptr for a stream that no shared pointer owns.
    FutureResult<> OpenAsync(std::string_view host, std::string_view port);

    // Whether a short write goes out at once, even while the peer has not yet
    // acknowledged what was written before (TCP_NODELAY), rather than wait
    // for that acknowledgement, which a peer slow to reply may hold back for
    // tens of milliseconds. Off unless set; kept for later connections.
    void SetNoDelay(bool noDelay);

    // True from the first connection attempt (even a failed one) until Close.
    bool IsOpen() const override;
    // Throws boost::system::system_error ("close") when the system refuses;
    // the socket counts as closed all the same.
    void Close() override;
    float GetTimeout() const override;
    void SetTimeout(float seconds) override;

    using Stream::Write;
    using Stream::WriteAsync;
    Result<std::uint64_t> Write(const void* data, std::uint64_t size) override;
    Result<std::uint64_t> Read(void* buffer, std::uint64_t size) override;
    Result<std::string> ReadUntil(char delimiter) override;
    FutureResult<std::uint64_t> WriteAsync(const void* data, std::uint64_t size) override;
    FutureResult<std::uint64_t> ReadAsync(void* buffer, std::uint64_t size) override;
    FutureResult<std::string> ReadUntilAsync(char delimiter) override;

private:
    TCPStream();
    struct Impl;
    std::unique_ptr<Impl> impl_;
    friend struct TCPOpenOperation;
};

} // namespace qel
