#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>

namespace qel {

// Why a transfer on the adapter's pipe moved nothing.
struct LinkoraPipeError
{
    enum class Kind
    {
        TimedOut,
        EndOfFile, // the board went away
        Failed,
    };
    Kind kind = Kind::Failed;
    int code = 0;
    std::string text;
};

using LinkoraTransfer = std::expected<std::size_t, LinkoraPipeError>;

// The adapter board's one bulk pipe. Transfers are synchronous: once a call
// has returned, the system no longer touches the caller's buffer.
class LinkoraPipe
{
public:
    virtual ~LinkoraPipe() = default;
    virtual LinkoraTransfer Read(void* buffer, std::size_t count, std::chrono::nanoseconds timeout) = 0;
    virtual LinkoraTransfer Write(const void* buffer, std::size_t count, std::chrono::nanoseconds timeout) = 0;
};

// Finds the adapter boards and opens their pipes.
class LinkoraUsb
{
public:
    struct OpenResult
    {
        // Whether a board with the index is present at all.
        bool found = false;
        // Null when the board is present but its pipe could not be opened.
        std::unique_ptr<LinkoraPipe> pipe;
    };

    virtual ~LinkoraUsb() = default;
    // The n-th present board, in a stable order.
    virtual OpenResult Open(int deviceIndex) = 0;
};

// The boards on this machine's USB buses.
std::shared_ptr<LinkoraUsb> CreateLinkoraUsb();

} // namespace qel
