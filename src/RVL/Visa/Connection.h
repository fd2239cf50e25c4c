#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace qel {

// The byte pipe between a driver and its instrument. Every read gets its
// own time-out; the connection stores none.
class Connection
{
public:
    virtual std::size_t Write(const void* data, std::size_t size) = 0;
    // The bytes read, at most `capacity`. What a read that runs out of time
    // yields depends on the connection: a VISA read the bytes that came
    // by then, a serial read nothing at all (see SerialConnection).
    virtual std::size_t Read(void* buffer, std::size_t capacity, std::chrono::nanoseconds timeout) = 0;
    // The longest reply ReadAll returns: far above any real trace.
    static constexpr std::size_t MaxReplySize = std::size_t{64} << 20;

    // Reads 1024-byte pieces until a read brings nothing, all within the one
    // time-out, so a peer that trickles cannot stretch the call. A reply
    // longer than MaxReplySize is drained within the time-out, logged and
    // read as nothing.
    virtual std::string ReadAll(std::chrono::nanoseconds timeout);
    virtual ~Connection() = default;
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() = 0;
    // Whether the device answers at all; the device loader's periodic check.
    virtual bool IsReachable() = 0;

protected:
    // ReadAll in reads of `piece` bytes.
    std::string ReadPieces(std::size_t piece, std::chrono::nanoseconds timeout);

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

} // namespace qel
