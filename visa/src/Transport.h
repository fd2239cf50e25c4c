#pragma once

#include "qelvisa/qelvisa.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>

namespace qel::visa {

using Clock = std::chrono::steady_clock;

// When a transfer must give up: an absolute deadline, or none for
// VI_TMO_INFINITE.
struct Deadline
{
    std::optional<Clock::time_point> at;
    // The whole time the transfer was given (unset without deadline).
    std::chrono::milliseconds length{0};

    static Deadline FromMilliseconds(ViUInt32 ms);
    // Milliseconds left for poll(): -1 without deadline, 0 once passed.
    int RemainingForPoll() const;
};

// Where a read waits for its bytes. A read on the caller's own thread can
// only be ended early by its session closing (Shutdown), so it may wait
// inside the kernel's receive; a job on the session's worker can be
// terminated on its own and waits where Cancel reaches it.
enum class Waiting
{
    InKernel,
    Cancellable
};

// How a read ends besides the count: the termination character, when on.
struct ReadEnd
{
    bool termCharEnabled = false;
    unsigned char termChar = '\n';
};

// The byte channel of one session. Read and Write return a VISA status and
// the count moved so far; a cancelled transfer returns VI_ERROR_ABORT and
// no longer touches the buffer once it has returned.
class Transport
{
public:
    virtual ~Transport() = default;

    virtual ViStatus Read(unsigned char* buffer, std::size_t count, const ReadEnd& end, const Deadline& deadline,
                          Waiting waiting, std::size_t& returned) = 0;
    virtual ViStatus Write(const unsigned char* buffer, std::size_t count, const Deadline& deadline,
                           std::size_t& returned) = 0;
    virtual ViStatus Clear() = 0;
    virtual ViStatus Flush(ViUInt16 mask) = 0;
    // Makes a cancellable Read or a Write on another thread return
    // VI_ERROR_ABORT soon; the next transfer starts afresh. Cheap when there
    // was no cancel: ResetCancel runs before every transfer.
    virtual void Cancel() = 0;
    virtual void ResetCancel() = 0;
    // Ends every transfer for good, reads waiting in the kernel included:
    // the session is closing.
    virtual void Shutdown() = 0;
};

} // namespace qel::visa
