#include "qel/VisaStream.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>

#include "ReplyCapacity.h"
#include "VisaStreamLibrary.h"

namespace qel {

namespace {

using detail::GetVisaStreamFunctions;
using detail::ThreadResourceManager;
using detail::VisaStreamFunctions;

constexpr ViUInt32 ChunkSize = 1024;
// Reads of a reply too long to keep, which is only drained to its end.
constexpr ViUInt32 DrainSize = 65536;

using Clock = std::chrono::steady_clock;

// One deadline for a whole call, whose waits each get what is left of it.
class Deadline {
public:
    explicit Deadline(ViUInt32 timeoutMs)
        : infinite_(timeoutMs == VI_TMO_INFINITE), at_(Clock::now() + std::chrono::milliseconds(timeoutMs))
    {
    }

    ViUInt32 RemainingMs() const
    {
        if (infinite_)
            return VI_TMO_INFINITE;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at_ - Clock::now()).count();
        return left <= 0 ? VI_TMO_IMMEDIATE : static_cast<ViUInt32>(left);
    }

    bool Passed() const { return !infinite_ && Clock::now() >= at_; }

    // The same deadline moved on by `ms`, counted from now once it has passed.
    Deadline Later(ViUInt32 ms) const
    {
        Deadline later = *this;
        later.at_ = std::max(at_, Clock::now()) + std::chrono::milliseconds(ms);
        return later;
    }

private:
    bool infinite_;
    Clock::time_point at_;
};

// How long a call waits past its deadline for the completion event of a job
// it has ended. A terminated job completes at once, so this only covers the
// VISA library's own hand-over; the call must not wait a second time-out.
constexpr ViUInt32 SettleGraceMs = 200;

boost::system::error_code VisaCode(ViStatus status)
{
    return {static_cast<int>(status), VisaErrorCategory::Get()};
}

template <class T>
FutureResult<T> NotOffered()
{
    std::promise<Result<T>> p;
    p.set_value(Fail(boost::system::errc::make_error_code(boost::system::errc::address_not_available)));
    return p.get_future();
}

} // namespace

const char* VisaErrorCategory::name() const noexcept
{
    return "visa";
}

std::string VisaErrorCategory::message(int value) const
{
    if (const VisaStreamFunctions* f = GetVisaStreamFunctions()) {
        ViChar text[256] = {};
        f->StatusDesc(ThreadResourceManager(), static_cast<ViStatus>(value), text);
        if (text[0] != '\0')
            return text;
    }
    return fmt::format("VISA status 0x{:08X}", static_cast<std::uint32_t>(value));
}

const VisaErrorCategory& VisaErrorCategory::Get()
{
    static const VisaErrorCategory category;
    return category;
}

struct VisaStream::Record {
    std::optional<ViSession> session;
    float timeout = 2.0f;
    std::int32_t delimiter = -1;
    // What a ReadUntil that failed received: the next read starts here.
    std::string pending;

    ViUInt32 TimeoutMs() const
    {
        const float ms = timeout * 1000.0f;
        if (!(ms > 0.0f))
            return 0;
        if (ms >= 4294967295.0f)
            return VI_TMO_INFINITE;
        return static_cast<ViUInt32>(ms);
    }
};

VisaStream::VisaStream() : record_(std::make_unique<Record>()) {}

VisaStream::~VisaStream()
{
    Close();
}

Result<bool> VisaStream::Open(std::string_view resource)
{
    // A second open must not leave the earlier session behind, nor what it
    // received.
    Close();
    record_->pending.clear();
    const VisaStreamFunctions* f = GetVisaStreamFunctions();
    if (!f)
        return false;
    const std::string name(resource);
    ViSession session = 0;
    if (f->Open(ThreadResourceManager(), name.c_str(), VI_NULL, record_->TimeoutMs(), &session) != VI_SUCCESS)
        return false;
    if (f->EnableEvent(session, VI_EVENT_IO_COMPLETION, VI_QUEUE, VI_NULL) != VI_SUCCESS) {
        f->Close(session);
        return false;
    }
    record_->session = session;
    // A new session starts without a termination character.
    record_->delimiter = -1;
    SetTimeout(record_->timeout);
    return true;
}

std::optional<std::uint32_t> VisaStream::GetSession() const
{
    return record_->session;
}

bool VisaStream::IsOpen() const
{
    return record_->session.has_value();
}

void VisaStream::Close()
{
    if (!record_->session)
        return;
    if (const VisaStreamFunctions* f = GetVisaStreamFunctions())
        f->Close(*record_->session);
    record_->session.reset();
    record_->pending.clear();
}

float VisaStream::GetTimeout() const
{
    return record_->timeout;
}

void VisaStream::SetTimeout(float seconds)
{
    record_->timeout = seconds;
    if (record_->session)
        GetVisaStreamFunctions()->SetAttribute(*record_->session, VI_ATTR_TMO_VALUE, record_->TimeoutMs());
}

void VisaStream::UpdateDelimiter(std::int32_t delimiter)
{
    if (delimiter == record_->delimiter)
        return;
    record_->delimiter = delimiter;
    const VisaStreamFunctions* f = GetVisaStreamFunctions();
    if (!f)
        return;
    const ViSession session = record_->session.value_or(VI_NULL);
    if (delimiter >= 0 && delimiter <= 255) {
        f->SetAttribute(session, VI_ATTR_TERMCHAR_EN, VI_TRUE);
        f->SetAttribute(session, VI_ATTR_TERMCHAR, static_cast<ViAttrState>(delimiter));
    } else {
        f->SetAttribute(session, VI_ATTR_TERMCHAR_EN, VI_FALSE);
    }
}

namespace {

// The outcome of one completion event: the transfer's own status (negative
// when it failed), the count moved, and the status of reading the count.
struct Completed {
    ViStatus transfer = VI_SUCCESS;
    ViStatus countStatus = VI_SUCCESS;
    std::uint64_t count = 0;
};

Completed TakeEvent(const VisaStreamFunctions& f, ViEvent event)
{
    Completed c;
    c.countStatus = f.GetAttribute(event, VI_ATTR_RET_COUNT_64, &c.count);
    if (f.GetAttribute(event, VI_ATTR_STATUS, &c.transfer) != VI_SUCCESS)
        c.transfer = VI_SUCCESS;
    f.Close(event);
    return c;
}

// Waits until `deadline` for the completion event of `job` and takes it.
// Events of other jobs are closed on the way: a job that an earlier call
// ended may report after that call has given up on it, and its event must
// not pass for this job's. The wait's status: negative when no event of
// the job came.
ViStatus WaitForJob(const VisaStreamFunctions& f, ViSession session, ViJobId job, const Deadline& deadline,
                    Completed& completed)
{
    for (;;) {
        ViEventType type = 0;
        ViEvent event = 0;
        const ViStatus status = f.WaitOnEvent(session, VI_EVENT_IO_COMPLETION, deadline.RemainingMs(), &type, &event);
        if (status < 0)
            return status;
        ViJobId finished = 0;
        if (f.GetAttribute(event, VI_ATTR_JOB_ID, &finished) < 0 || finished == job) {
            completed = TakeEvent(f, event);
            return status;
        }
        f.Close(event);
    }
}

// Ends a job whose wait failed and takes its completion event off the
// queue, so that the job no longer writes into the caller's buffer once
// the call has returned and no later call takes the event for its own.
// Waits no longer than `deadline`; an event that comes later is passed
// over by the next wait (WaitForJob). Returns the count the job moved
// before it ended (0 when unknown).
std::uint64_t Settle(const VisaStreamFunctions& f, ViSession session, ViJobId job, const Deadline& deadline)
{
    // A job that finished between the failed wait and the terminate is
    // refused as unknown, yet its event is already queued: take it without
    // waiting.
    const bool ended = f.Terminate(session, VI_NULL, job) == VI_SUCCESS;
    Completed c;
    if (WaitForJob(f, session, job, ended ? deadline : Deadline(VI_TMO_IMMEDIATE), c) < 0 || c.countStatus != VI_SUCCESS)
        return 0;
    return c.count;
}

} // namespace

Result<std::uint64_t> VisaStream::Transfer(bool read, void* buffer, std::uint64_t size)
{
    if (!record_->session)
        return std::uint64_t{0};
    if (read && !record_->pending.empty() && size > 0) {
        // Kept from a failed ReadUntil: the instrument sent these first.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, record_->pending.size()));
        std::memcpy(buffer, record_->pending.data(), n);
        record_->pending.erase(0, n);
        return std::uint64_t{n};
    }
    UpdateDelimiter(-1);
    const VisaStreamFunctions& f = *GetVisaStreamFunctions();
    const ViSession session = *record_->session;
    const Deadline deadline(record_->TimeoutMs());
    const ViUInt32 count = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<ViUInt32>(size);
    ViJobId job = 0;
    ViStatus status = read ? f.ReadAsync(session, static_cast<ViBuf>(buffer), count, &job)
                           : f.WriteAsync(session, static_cast<ViConstBuf>(buffer), count, &job);
    if (status < 0)
        return Fail(VisaCode(status));
    Completed c;
    status = WaitForJob(f, session, job, deadline, c);
    if (status < 0) {
        // Neither reported nor kept: what a failed read took is gone, as
        // on every stream.
        Settle(f, session, job, deadline.Later(SettleGraceMs));
        return Fail(VisaCode(status));
    }
    f.Terminate(session, VI_NULL, job);
    // A transfer that itself failed (the instrument went away, VISA's own
    // time-out) is an error, not a short count.
    if (status == VI_SUCCESS)
        status = c.transfer < 0 ? c.transfer : c.countStatus;
    if (status != VI_SUCCESS)
        return Fail(VisaCode(status));
    return c.count;
}

Result<std::uint64_t> VisaStream::Write(const void* data, std::uint64_t size)
{
    return Transfer(false, const_cast<void*>(data), size);
}

Result<std::uint64_t> VisaStream::Read(void* buffer, std::uint64_t size)
{
    return Transfer(true, buffer, size);
}

Result<std::string> VisaStream::ReadUntil(char delimiter)
{
    // Bytes 0x80 and above give a negative code: no termination character.
    UpdateDelimiter(static_cast<signed char>(delimiter));
    const VisaStreamFunctions* f = GetVisaStreamFunctions();
    if (!f)
        return Fail(VisaCode(VI_ERROR_INV_OBJECT));
    const ViSession session = record_->session.value_or(VI_NULL);
    // The time-out counts for the whole call: an instrument that trickles
    // its reply cannot stretch it piece by piece.
    const Deadline deadline(record_->TimeoutMs());
    std::string result = std::exchange(record_->pending, {});
    if (const auto end = result.find(delimiter); end != std::string::npos) {
        record_->pending = result.substr(end + 1);
        result.resize(end + 1);
        return result;
    }
    // A reply longer than any real one is read on to its end and dropped,
    // so that the next call starts at the next reply.
    std::unique_ptr<char[]> drain;
    auto failed = [&](boost::system::error_code ec) -> Result<std::string> {
        if (drain)
            return Fail(boost::system::errc::make_error_code(boost::system::errc::message_size));
        record_->pending = std::move(result); // nothing that came is lost
        return Fail(ec);
    };
    char chunk[ChunkSize];
    for (;;) {
        char* into = drain ? drain.get() : chunk;
        const ViUInt32 size = drain ? DrainSize : ChunkSize;
        ViJobId job = 0;
        ViStatus status = f->ReadAsync(session, reinterpret_cast<ViBuf>(into), size, &job);
        if (status < 0)
            return failed(VisaCode(status));
        Completed c;
        status = WaitForJob(*f, session, job, deadline, c);
        if (status < 0) {
            // What the ended job had read still counts.
            const std::uint64_t moved = Settle(*f, session, job, deadline.Later(SettleGraceMs));
            if (!drain)
                result.append(chunk, static_cast<std::size_t>(std::min<std::uint64_t>(moved, size)));
            return failed(VisaCode(status));
        }
        const std::size_t got = c.countStatus == VI_SUCCESS ? static_cast<std::size_t>(std::min<std::uint64_t>(c.count, size)) : 0;
        if (!drain) {
            // The cap and one piece: a reply is drained once past the cap.
            if (result.size() + got > result.capacity())
                result.reserve(detail::GrownReplyCapacity(result.size() + got, result.capacity(),
                                                          MaxReplySize + ChunkSize));
            result.append(chunk, got);
        }
        // Without this a device that never sends the delimiter would be
        // read for ever whenever VISA's own time-out ends the read first.
        if (c.transfer < 0)
            return failed(VisaCode(c.transfer));
        if (got >= 1 && into[got - 1] == delimiter) {
            if (drain)
                return failed({});
            return result;
        }
        if (!drain && result.size() >= MaxReplySize) {
            result = std::string(); // frees it
            drain = std::make_unique_for_overwrite<char[]>(DrainSize);
        }
        f->Terminate(session, VI_NULL, job);
        // An instrument that always has more would otherwise be read past
        // the deadline: a wait with no time left still takes a completion
        // that is already queued.
        if (deadline.Passed())
            return failed(VisaCode(VI_ERROR_TMO));
    }
}

FutureResult<std::uint64_t> VisaStream::WriteAsync(const void*, std::uint64_t)
{
    return NotOffered<std::uint64_t>();
}

FutureResult<std::uint64_t> VisaStream::ReadAsync(void*, std::uint64_t)
{
    return NotOffered<std::uint64_t>();
}

FutureResult<std::string> VisaStream::ReadUntilAsync(char)
{
    return NotOffered<std::string>();
}

} // namespace qel
