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

    static Deadline FromMilliseconds(ViUInt32 ms);
    // Milliseconds left for poll(): -1 without deadline, 0 once passed.
    int RemainingForPoll() const;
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
                          std::size_t& returned) = 0;
    virtual ViStatus Write(const unsigned char* buffer, std::size_t count, const Deadline& deadline,
                           std::size_t& returned) = 0;
    virtual ViStatus Clear() = 0;
    virtual ViStatus Flush(ViUInt16 mask) = 0;
    // Makes a blocked Read or Write on another thread return VI_ERROR_ABORT
    // soon; the next transfer starts afresh.
    virtual void Cancel() = 0;
    virtual void ResetCancel() = 0;
};

} // namespace qel::visa
