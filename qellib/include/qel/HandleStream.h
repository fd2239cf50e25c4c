#pragma once

#include <memory>

#include "qel/Diagnostics.h"
#include "qel/Stream.h"

namespace qel {

// A stream over a file descriptor: a pipe, a socket, a character device. A
// regular file is read and written from its current position onwards.
class QEL_API HandleStream final : public Stream {
public:
    using NativeHandle = int;

    // A new, closed stream; throws when the library context is not initialised.
    static std::shared_ptr<HandleStream> Create();
    ~HandleStream() override;

    // Opens an existing path for reading and writing and adopts it.
    Result<> Open(os_string_view path);
    // Adopts a descriptor; the stream owns it on success only. Fails with
    // boost::asio::error::already_open while the stream holds one.
    Result<> Open(NativeHandle handle);

    bool IsOpen() const override;
    // Throws boost::system::system_error ("close") when the system refuses;
    // the stream counts as closed all the same.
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
    HandleStream();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace qel
