#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "qel/Export.h"
#include "qel/Result.h"

namespace qel {

// A byte stream to a device with its own time-out. Every transfer either
// completes within the time-out that was in force when it was started, or
// ends with errc::timed_out soon after it, however fast the device sends;
// each call yields exactly one result, and once a read or write has
// delivered its result the stream no longer touches the caller's buffer. A
// time-out of 0 (or one that has run out) still takes a reply that is
// already there. A peer that has closed reads as boost::asio::error::eof.
// The synchronous calls are the asynchronous ones followed by a wait, so
// they need a free worker of the library context.
//
// Derived classes that override Write or WriteAsync should add
// `using Stream::Write; using Stream::WriteAsync;` to keep the text forms.
class QEL_API Stream : public std::enable_shared_from_this<Stream> {
public:
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    virtual ~Stream();

    // The longest reply ReadUntil holds: far above any real trace, yet a
    // device that sends without end cannot exhaust memory.
    static constexpr std::uint64_t MaxReplySize = std::uint64_t{64} << 20;

    virtual bool IsOpen() const = 0;
    virtual void Close() = 0;
    virtual float GetTimeout() const = 0;
    // Applies to transfers started afterwards; may be called before opening.
    virtual void SetTimeout(float seconds) = 0;

    // Writes all bytes; a null pointer or a size of 0 gives errc::invalid_argument.
    virtual Result<std::uint64_t> Write(const void* data, std::uint64_t size) = 0;
    // Reads exactly `size` bytes; a null pointer or a size of 0 gives errc::invalid_argument.
    // A read that ends without all of them (its time-out, end of file, any
    // other failure) reports none and keeps none: the next read gets what
    // follows whatever this one consumed.
    virtual Result<std::uint64_t> Read(void* buffer, std::uint64_t size) = 0;
    // Returns the bytes up to and including the first delimiter; bytes that
    // arrived after it stay in the stream for the next read. The time-out
    // counts for the whole call, however slowly or fast the reply comes. A
    // reply that grows past MaxReplySize bytes without its delimiter ends the
    // call with errc::message_size once it has been read to its delimiter
    // and dropped (or the time-out has passed), so the next call starts at
    // the next reply. Any other failure (a time-out, end of file) leaves the
    // bytes received in the stream for the next read: none is lost. Kept
    // bytes belong to their connection: Close and Open drop them.
    virtual Result<std::string> ReadUntil(char delimiter) = 0;

    // The buffer must stay valid until the future is ready.
    virtual FutureResult<std::uint64_t> WriteAsync(const void* data, std::uint64_t size) = 0;
    virtual FutureResult<std::uint64_t> ReadAsync(void* buffer, std::uint64_t size) = 0;
    virtual FutureResult<std::string> ReadUntilAsync(char delimiter) = 0;

    Result<std::uint64_t> Write(std::string_view text);
    FutureResult<std::uint64_t> WriteAsync(std::string_view text);
};

} // namespace qel
