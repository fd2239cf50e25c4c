#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/system/error_category.hpp>

#include "qel/Export.h"
#include "qel/Stream.h"

namespace qel {

// VISA statuses as error codes: negative values are VISA errors, positive
// ones completion codes; the message is the VISA library's own text.
class QEL_API VisaErrorCategory final : public boost::system::error_category {
public:
    const char* name() const noexcept override;
    std::string message(int value) const override;
    static const VisaErrorCategory& Get();
};

// Chooses the VISA library file that VisaStream binds, instead of looking
// for libqelvisa.so beside this library and then the system's VISA
// libraries. Takes effect if no VisaStream has bound a library yet.
QEL_API void SetVisaStreamLibrary(std::string_view path);

// A stream to an instrument through a VISA library. Every call runs on the
// caller's thread with VISA's asynchronous transfers and waits for their
// completion within the stream's time-out; the library's I/O context is not
// used. One thread at a time per stream.
class QEL_API VisaStream final : public Stream {
public:
    VisaStream();
    ~VisaStream() override;

    // True when the session is open; a failure is only ever false.
    Result<bool> Open(std::string_view resource);
    std::optional<std::uint32_t> GetSession() const;

    bool IsOpen() const override;
    void Close() override;
    float GetTimeout() const override;
    void SetTimeout(float seconds) override;

    using Stream::Write;
    using Stream::WriteAsync;
    // One transfer each, within one time-out; the count may be less than
    // the size. A transfer that fails (the VISA time-out error included)
    // reports nothing and keeps nothing; its job is ended and waited for
    // no longer than a short grace past the time-out. A Read first hands
    // out what a failed ReadUntil kept, and only that.
    Result<std::uint64_t> Write(const void* data, std::uint64_t size) override;
    Result<std::uint64_t> Read(void* buffer, std::uint64_t size) override;
    // Reads in pieces until a piece ends with the delimiter, all within one
    // time-out: no piece is asked for once it has passed, however fast the
    // instrument sends. A failed call (the VISA time-out error included)
    // keeps what it received for the next read; a reply longer than
    // MaxReplySize is drained to its delimiter and ends with
    // errc::message_size. Close and Open drop what was kept.
    Result<std::string> ReadUntil(char delimiter) override;
    // Not offered on VISA: ready at once with address_not_available.
    FutureResult<std::uint64_t> WriteAsync(const void* data, std::uint64_t size) override;
    FutureResult<std::uint64_t> ReadAsync(void* buffer, std::uint64_t size) override;
    FutureResult<std::string> ReadUntilAsync(char delimiter) override;

private:
    void UpdateDelimiter(std::int32_t delimiter);
    Result<std::uint64_t> Transfer(bool read, void* buffer, std::uint64_t size);

    struct Record;
    std::unique_ptr<Record> record_;
};

} // namespace qel
