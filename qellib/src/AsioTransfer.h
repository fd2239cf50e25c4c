#pragma once

// The one mechanism by which the handle, serial and TCP streams move bytes.
// A transfer is first tried on the caller's thread without waiting: a device
// that has already answered costs one system call and no thread hop. A
// synchronous call then waits on its own thread for a moment (CallerWait)
// for a device that is about to answer. Only when the transfer would still
// block does the rest of it run on its own strand,
// racing a timer armed at the call. That timer never delivers a result
// itself: it cancels the transfer and the transfer's own completion then
// delivers errc::timed_out. So the result is handed over only after the I/O
// object has let go of the caller's buffer, and every call yields exactly
// one result.
//
// The caller's thread looks at the deadline after every step: a device that
// always has more bytes would otherwise keep the call there past its
// time-out. A call whose deadline passes there ends there with
// errc::timed_out, as nothing else is pending for it. On the strand, steps
// that complete at once are queued behind the timer's handler once it is
// due, so it takes its turn however fast the device sends. A read that
// times out keeps what it received for the next read (Leftover), whichever
// thread saw the deadline.
//
// Transfers on their strands, their timers, the attempts on callers' threads
// and the caller's Close, Open and port operations all reach the one
// Boost.Asio object of a stream, which must not be used by two threads at
// once: every call into it is made under the stream's I/O lock (GuardedIo).
// None of those calls runs a completion handler or waits, so the lock is
// never taken twice by one thread nor held for long.
//
// A descriptor that stays registered with the I/O context's reactor wakes
// one of its threads whenever bytes arrive, even when the caller's thread
// takes them without waiting: a thread hop on every transfer after all. So
// descriptors (handle and serial streams) are registered only while an
// asynchronous transfer needs them, and otherwise kept aside (parked).

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include "qel/Context.h"
#include "qel/Result.h"
#include "qel/Stream.h"

namespace qel::detail {

using SteadyClock = std::chrono::steady_clock;
using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;

// Bytes one system call moves at most.
constexpr std::size_t MaxStepBytes = 65536;

// How long a synchronous call waits on its own thread for a device that is
// about to answer before it hands the transfer to the I/O context: a reply
// that comes within it costs no thread hop, yet the wait is short enough
// that a Close or a time-out of another transfer meanwhile is noticed at
// once by the next attempt.
constexpr std::chrono::microseconds CallerWait{1000};

// The present time plus a time-out in seconds, saturating at the clock's
// range; zero, negative and NaN time-outs have already expired.
SteadyClock::time_point DeadlineAfter(float seconds);

// Bytes received and not handed out, served first by the next read: what
// followed a ReadUntil delimiter, or what a read that timed out had taken.
class Leftover {
public:
    std::size_t Take(void* destination, std::size_t maximum);
    std::string TakeAll();
    void PutBack(std::string_view bytes); // in front of what is kept
    void PutBack(std::string&& bytes);    // the same, without a copy when nothing is kept
    void Clear();

private:
    std::mutex lock_;
    std::string bytes_;
};

template <class IoObject>
concept HasNonBlockingMode = requires(IoObject& io) { io.non_blocking(); };

// I/O objects whose descriptor is parked between asynchronous transfers.
template <class IoObject>
constexpr bool Parks = std::is_same_v<IoObject, boost::asio::posix::stream_descriptor>;

// The I/O object as a transfer reaches it: each call under the stream's lock.
// Composed reads and writes start their later steps from their own strand,
// so the lock is taken per step rather than around the whole transfer.
template <class IoObject>
class GuardedIo {
public:
    using executor_type = typename IoObject::executor_type;

    GuardedIo(IoObject& io, std::mutex& lock) : io_(io), lock_(lock) {}
    GuardedIo(const GuardedIo&) = delete;
    GuardedIo& operator=(const GuardedIo&) = delete;
    ~GuardedIo()
    {
        if (parked_ >= 0)
            ::close(parked_);
    }

    // The calls ending in Locked expect the caller to hold the lock.
    bool IsOpenLocked() const { return parked_ >= 0 || io_.is_open(); }
    // The descriptor, parked or registered; -1 when closed.
    int HandleLocked() const { return parked_ >= 0 ? parked_ : io_.is_open() ? io_.native_handle() : -1; }

    // Takes over the descriptor just assigned to or opened by the I/O
    // object: it is parked unless a transfer from before a Close still
    // needs the object registered, and it never blocks a caller's attempt.
    void AdoptLocked()
    {
        if constexpr (Parks<IoObject>) {
            const int fd = io_.native_handle();
            const int flags = ::fcntl(fd, F_GETFL);
            nonBlocking_ = flags >= 0 && ((flags & O_NONBLOCK) != 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0);
            if (asyncUsers_ == 0)
                parked_ = io_.release();
        }
    }

    // Closes the descriptor, parked or registered; pending transfers end.
    void CloseLocked(boost::system::error_code& ec)
    {
        if (parked_ >= 0) {
            if (::close(std::exchange(parked_, -1)) != 0 && errno != EINTR)
                ec.assign(errno, boost::system::system_category());
            return;
        }
        io_.close(ec);
    }

    // An asynchronous transfer is about to start: the descriptor goes back
    // to the reactor for as long as any transfer needs it.
    void BeginAsync()
    {
        if constexpr (Parks<IoObject>) {
            std::lock_guard guard(lock_);
            ++asyncUsers_;
            if (parked_ >= 0) {
                boost::system::error_code ec;
                io_.assign(parked_, ec);
                if (!ec)
                    parked_ = -1; // otherwise the transfer fails on the closed object; the stream stays open
            }
        }
    }

    // An asynchronous transfer has ended; called before its result is
    // handed over, since the stream may go right after.
    void EndAsync()
    {
        if constexpr (Parks<IoObject>) {
            std::lock_guard guard(lock_);
            if (--asyncUsers_ == 0 && io_.is_open())
                parked_ = io_.release();
        }
    }

    executor_type get_executor() { return io_.get_executor(); }

    template <class Buffers, class Handler>
    void async_read_some(const Buffers& buffers, Handler&& handler)
    {
        std::lock_guard guard(lock_);
        io_.async_read_some(buffers, std::forward<Handler>(handler));
    }

    template <class Buffers, class Handler>
    void async_write_some(const Buffers& buffers, Handler&& handler)
    {
        std::lock_guard guard(lock_);
        io_.async_write_some(buffers, std::forward<Handler>(handler));
    }

    // One attempt that never waits, on the caller's thread: the bytes moved,
    // 0 when the object would block, and -1 when the asynchronous transfer
    // is to find out what is wrong (closed, end of file, an error), so that
    // errors keep the one form that path gives them.
    std::ptrdiff_t TryReadSome(void* buffer, std::size_t size)
    {
        std::lock_guard guard(lock_);
        if constexpr (Parks<IoObject>) {
            const int fd = HandleLocked();
            if (fd < 0 || !nonBlocking_)
                return -1;
            return Outcome(::read(fd, buffer, size));
        } else if (!io_.is_open()) {
            return -1;
        } else if constexpr (HasNonBlockingMode<IoObject>) {
            boost::system::error_code ec;
            if (!io_.non_blocking()) {
                io_.non_blocking(true, ec);
                if (ec)
                    return -1;
            }
            const std::size_t n = io_.read_some(boost::asio::buffer(buffer, size), ec);
            return Outcome(n, ec);
        } else {
            // Boost.Asio opens serial ports in non-blocking mode.
            return Outcome(::read(io_.native_handle(), buffer, size));
        }
    }

    std::ptrdiff_t TryWriteSome(const void* data, std::size_t size)
    {
        std::lock_guard guard(lock_);
        if constexpr (Parks<IoObject>) {
            const int fd = HandleLocked();
            if (fd < 0 || !nonBlocking_)
                return -1;
            return Outcome(::write(fd, data, size));
        } else if (!io_.is_open()) {
            return -1;
        } else if constexpr (HasNonBlockingMode<IoObject>) {
            boost::system::error_code ec;
            if (!io_.non_blocking()) {
                io_.non_blocking(true, ec);
                if (ec)
                    return -1;
            }
            const std::size_t n = io_.write_some(boost::asio::buffer(data, size), ec);
            return Outcome(n, ec);
        } else {
            return Outcome(::write(io_.native_handle(), data, size));
        }
    }

    // Waits on the caller's thread until the object is ready to read (or to
    // write) or `until` has come; false when it is not open. The wait is
    // outside the lock: a Close meanwhile is noticed by the next attempt.
    bool WaitBriefly(bool forWriting, SteadyClock::time_point until)
    {
        int fd = -1;
        {
            std::lock_guard guard(lock_);
            fd = HandleLocked();
            if (fd < 0)
                return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - SteadyClock::now());
        if (left.count() <= 0)
            return true;
        pollfd p{fd, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
        const timespec wait{static_cast<time_t>(left.count() / 1'000'000'000), static_cast<long>(left.count() % 1'000'000'000)};
        ::ppoll(&p, 1, &wait, nullptr);
        return true;
    }

    // Ends every transfer pending on the object. The signal also stops a
    // composed transfer between two of its steps, where cancelling the
    // object finds nothing pending.
    void Cancel(boost::asio::cancellation_signal& signal)
    {
        std::lock_guard guard(lock_);
        signal.emit(boost::asio::cancellation_type::all);
        boost::system::error_code ignored;
        io_.cancel(ignored);
    }

private:
    static std::ptrdiff_t Outcome(std::size_t n, const boost::system::error_code& ec)
    {
        if (!ec)
            return n > 0 ? static_cast<std::ptrdiff_t>(n) : -1;
        if (ec == boost::asio::error::would_block || ec == boost::asio::error::try_again)
            return 0;
        return -1;
    }

    static std::ptrdiff_t Outcome(ssize_t n)
    {
        if (n > 0)
            return n;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return 0;
        return -1;
    }

    IoObject& io_;
    std::mutex& lock_;
    int parked_ = -1;      // the descriptor while no asynchronous transfer needs the reactor
    int asyncUsers_ = 0;   // asynchronous transfers started and not yet ended
    bool nonBlocking_ = false; // whether the descriptor is in non-blocking mode
};

// The reply of one ReadUntil as it grows. It is held up to
// Stream::MaxReplySize bytes; a reply that grows past that without its
// delimiter is drained instead: read on to its delimiter and dropped, so
// that the next call starts at the next reply.
class ReplyAssembly {
public:
    ReplyAssembly(char delimiter, std::string start);

    // Where the next read puts its bytes: the free end of the reply, or,
    // while draining, a scratch block.
    std::span<char> Room();
    // Takes the `n` bytes that the last read put into Room(); true once the
    // delimiter has come. Called after every read, also one that failed.
    bool Commit(std::size_t n);

    bool Complete() const { return end_ != std::string::npos; }
    bool Overflowed() const { return scratch_ != nullptr; }

    // The result of a call that ends now. A complete reply is handed out
    // and what came after its delimiter is kept for the next read. A reply
    // cut short by `ec` keeps every byte it received for the next read, so
    // that nothing that arrived is lost. An overflowed reply is the overflow
    // error, whatever else happened.
    Result<std::string> Finish(const boost::system::error_code& ec, Leftover* leftover);

private:
    static constexpr std::size_t Cap = Stream::MaxReplySize;

    std::string bytes_;
    std::size_t filled_ = 0;   // bytes_ beyond this is room handed out by Room()
    std::size_t searched_ = 0; // bytes already searched for the delimiter
    std::size_t end_ = std::string::npos;
    std::unique_ptr<char[]> scratch_;
    std::string afterDelimiter_; // what followed the delimiter of a drained reply
    char delimiter_;
};

inline boost::system::error_code TimedOut()
{
    return boost::system::errc::make_error_code(boost::system::errc::timed_out);
}

inline boost::system::error_code InvalidArgument()
{
    return boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
}

inline boost::system::error_code ReplyTooLong()
{
    return boost::system::errc::make_error_code(boost::system::errc::message_size);
}

struct TransferState {
    TransferState(boost::asio::io_context& context, SteadyClock::time_point expiry)
        : strand(boost::asio::make_strand(context)), timer(strand, expiry)
    {
    }
    Strand strand;
    boost::asio::steady_timer timer;
    boost::asio::cancellation_signal cancel;
    // Taken by whichever of completion and timer comes first.
    std::atomic<bool> done{false};
};

struct AsioWriteData : TransferState {
    using TransferState::TransferState;
    std::promise<Result<std::uint64_t>> promise;
    // Moved on the caller's thread before the asynchronous part began.
    std::uint64_t alreadyMoved = 0;
    // A read's buffer and the stream's leftover, which keeps what a read
    // that times out took; null for writes.
    const char* readInto = nullptr;
    Leftover* leftover = nullptr;
};

struct AsioReadUntilData : TransferState {
    AsioReadUntilData(boost::asio::io_context& context, SteadyClock::time_point expiry, ReplyAssembly assembly,
                      Leftover* kept)
        : TransferState(context, expiry), reply(std::move(assembly)), leftover(kept)
    {
    }
    ReplyAssembly reply;
    Leftover* leftover;
    std::promise<Result<std::string>> promise;
};

// A call's result: ready at once when the transfer finished on the caller's
// thread, otherwise the future of its asynchronous part.
template <class T>
struct Started {
    std::optional<Result<T>> now;
    FutureResult<T> later;

    Result<T> Get() { return now ? std::move(*now) : later.get(); }
    FutureResult<T> AsFuture()
    {
        if (!now)
            return std::move(later);
        std::promise<Result<T>> ready;
        ready.set_value(std::move(*now));
        return ready.get_future();
    }
};

template <class IoObject, class State>
void StartTimer(IoObject& io, const std::shared_ptr<State>& state)
{
    state->timer.async_wait([&io, state](const boost::system::error_code& ec) {
        if (ec || state->done.exchange(true))
            return; // the transfer completed first
        io.Cancel(state->cancel);
    });
}

template <class State, class Handler>
auto OnStrand(const std::shared_ptr<State>& state, Handler&& handler)
{
    return boost::asio::bind_cancellation_slot(
        state->cancel.slot(), boost::asio::bind_executor(state->strand, std::forward<Handler>(handler)));
}

// A read that ends on its time-out puts the bytes it took back into the
// stream, in front of anything kept meanwhile, so that the next read gets them.
inline void KeepTaken(Leftover* leftover, const char* bytes, std::uint64_t taken)
{
    if (leftover && taken > 0)
        leftover->PutBack(std::string_view(bytes, static_cast<std::size_t>(taken)));
}

template <class IoObject>
void CompleteByteTransfer(GuardedIo<IoObject>& io, AsioWriteData& state, const boost::system::error_code& ec,
                          std::size_t moved)
{
    io.EndAsync();
    if (state.done.exchange(true)) {
        // The transfer has let go of the buffer, and the caller, waiting for
        // this result, has not touched it yet.
        KeepTaken(state.leftover, state.readInto, state.alreadyMoved + moved);
        state.promise.set_value(Fail(TimedOut()));
        return;
    }
    state.timer.cancel();
    if (ec)
        state.promise.set_value(Fail(ec));
    else
        state.promise.set_value(state.alreadyMoved + moved);
}

// Reads on the caller's thread, without waiting, for as long as bytes are
// there and the deadline has not passed; returns how far the buffer is
// filled. The first attempt is made whatever the time.
template <class IoObject>
std::uint64_t ReadNow(GuardedIo<IoObject>& io, char* bytes, std::uint64_t size, std::uint64_t moved,
                      SteadyClock::time_point deadline)
{
    while (moved < size) {
        const auto n = io.TryReadSome(bytes + moved, static_cast<std::size_t>(std::min<std::uint64_t>(size - moved, MaxStepBytes)));
        if (n <= 0)
            break;
        moved += static_cast<std::uint64_t>(n);
        if (SteadyClock::now() >= deadline)
            break;
    }
    return moved;
}

template <class IoObject>
std::uint64_t WriteNow(GuardedIo<IoObject>& io, const char* bytes, std::uint64_t size, std::uint64_t moved,
                       SteadyClock::time_point deadline)
{
    while (moved < size) {
        const auto n = io.TryWriteSome(bytes + moved, static_cast<std::size_t>(std::min<std::uint64_t>(size - moved, MaxStepBytes)));
        if (n <= 0)
            break;
        moved += static_cast<std::uint64_t>(n);
        if (SteadyClock::now() >= deadline)
            break;
    }
    return moved;
}

// The end of a synchronous call's wait on its own thread.
inline SteadyClock::time_point CallerWaitEnd(bool mayWait, SteadyClock::time_point deadline)
{
    if (!mayWait)
        return SteadyClock::time_point::min();
    const auto now = SteadyClock::now();
    return deadline - now < CallerWait ? deadline : now + CallerWait;
}

// Moves what the descriptor takes at once, waits in the caller while allowed, and hands the rest
// to the strand; `moved` counts bytes already moved by the caller, and a read's `leftover` keeps
// what it took should it time out.
template <bool Write, class IoObject, class Byte>
Started<std::uint64_t> TransferBytes(boost::asio::io_context& context, GuardedIo<IoObject>& io, Byte* bytes,
                                     std::uint64_t size, std::uint64_t moved, SteadyClock::time_point deadline,
                                     bool mayWait, Leftover* leftover)
{
    const auto moveNow = [&io, bytes, size, deadline](std::uint64_t from) {
        if constexpr (Write)
            return WriteNow(io, bytes, size, from, deadline);
        else
            return ReadNow(io, bytes, size, from, deadline);
    };
    moved = moveNow(moved);
    for (const auto waitEnd = CallerWaitEnd(mayWait, deadline); moved < size && SteadyClock::now() < waitEnd;) {
        if (!io.WaitBriefly(Write, waitEnd))
            break;
        moved = moveNow(moved);
    }
    if (moved == size)
        return {size, {}};
    if (SteadyClock::now() >= deadline) {
        if constexpr (!Write)
            KeepTaken(leftover, bytes, moved);
        return {Fail(TimedOut()), {}};
    }

    auto state = std::make_shared<AsioWriteData>(context, deadline);
    state->alreadyMoved = moved;
    if constexpr (!Write) {
        state->readInto = bytes;
        state->leftover = leftover;
    }
    auto future = state->promise.get_future();
    io.BeginAsync();
    boost::asio::post(state->strand, [&io, bytes, size, state] {
        const std::uint64_t from = state->alreadyMoved;
        auto done = OnStrand(state, [&io, state](const boost::system::error_code& ec, std::size_t n) {
            CompleteByteTransfer(io, *state, ec, n);
        });
        if constexpr (Write)
            boost::asio::async_write(io, boost::asio::buffer(bytes + from, size - from), std::move(done));
        else
            boost::asio::async_read(io, boost::asio::buffer(bytes + from, size - from), std::move(done));
        StartTimer(io, state);
    });
    return {std::nullopt, std::move(future)};
}

template <class IoObject>
Started<std::uint64_t> AsioRead(GuardedIo<IoObject>& io, void* buffer, std::uint64_t size, float timeout,
                                Leftover* leftover, bool mayWait)
{
    boost::asio::io_context& context = GetContext();
    const auto deadline = DeadlineAfter(timeout); // counts from the call
    if (buffer == nullptr || size == 0)
        return {Fail(InvalidArgument()), {}};
    auto* bytes = static_cast<char*>(buffer);
    const std::uint64_t moved =
        leftover ? leftover->Take(bytes, static_cast<std::size_t>(std::min<std::uint64_t>(size, SIZE_MAX))) : 0;
    return TransferBytes<false>(context, io, bytes, size, moved, deadline, mayWait, leftover);
}

template <class IoObject>
Started<std::uint64_t> AsioWrite(GuardedIo<IoObject>& io, const void* data, std::uint64_t size, float timeout,
                                 bool mayWait)
{
    boost::asio::io_context& context = GetContext();
    const auto deadline = DeadlineAfter(timeout);
    if (data == nullptr || size == 0)
        return {Fail(InvalidArgument()), {}};
    return TransferBytes<true>(context, io, static_cast<const char*>(data), size, 0, deadline, mayWait, nullptr);
}

// One read of a ReadUntil's asynchronous part. The reads and the timer's
// handler share the transfer's strand, so a read that finds the done flag
// clear may start the next one: the timer cannot cancel in between.
template <class IoObject>
void ReadUntilStep(GuardedIo<IoObject>& io, const std::shared_ptr<AsioReadUntilData>& state)
{
    const std::span<char> room = state->reply.Room();
    io.async_read_some(
        boost::asio::buffer(room.data(), room.size()),
        OnStrand(state, [&io, state](const boost::system::error_code& ec, std::size_t n) {
            // Bytes that came with the cancellation still count.
            const bool complete = state->reply.Commit(n);
            if (state->done.load()) {
                io.EndAsync();
                state->promise.set_value(state->reply.Finish(TimedOut(), state->leftover));
                return; // the timer came first
            }
            if (!ec && !complete && n > 0) {
                ReadUntilStep(io, state);
                return;
            }
            state->done = true;
            state->timer.cancel();
            io.EndAsync();
            // A read of nothing without an error ends the transfer with what came.
            state->promise.set_value(state->reply.Finish(ec, state->leftover));
        }));
}

// Reads into the reply on the caller's thread, without waiting, for as long
// as bytes are there, the delimiter has not come and the deadline has not
// passed; a reply being drained past the cap too.
template <class IoObject>
void ReadUntilNow(GuardedIo<IoObject>& io, ReplyAssembly& reply, SteadyClock::time_point deadline)
{
    while (!reply.Complete()) {
        const std::span<char> room = reply.Room();
        const auto n = io.TryReadSome(room.data(), room.size());
        reply.Commit(n > 0 ? static_cast<std::size_t>(n) : 0);
        if (n <= 0 || SteadyClock::now() >= deadline)
            break;
    }
}

template <class IoObject>
Started<std::string> AsioReadUntil(GuardedIo<IoObject>& io, char delimiter, float timeout, Leftover* leftover,
                                   bool mayWait)
{
    boost::asio::io_context& context = GetContext();
    const auto deadline = DeadlineAfter(timeout);
    ReplyAssembly reply(delimiter, leftover ? leftover->TakeAll() : std::string());
    ReadUntilNow(io, reply, deadline);
    for (const auto waitEnd = CallerWaitEnd(mayWait, deadline); !reply.Complete() && SteadyClock::now() < waitEnd;) {
        if (!io.WaitBriefly(false, waitEnd))
            break;
        ReadUntilNow(io, reply, deadline);
    }
    if (reply.Complete())
        return {reply.Finish({}, leftover), {}};
    if (SteadyClock::now() >= deadline)
        return {reply.Finish(TimedOut(), leftover), {}};

    auto state = std::make_shared<AsioReadUntilData>(context, deadline, std::move(reply), leftover);
    auto future = state->promise.get_future();
    io.BeginAsync();
    boost::asio::post(state->strand, [&io, state] {
        ReadUntilStep(io, state);
        StartTimer(io, state);
    });
    return {std::nullopt, std::move(future)};
}

// The state and the operations that the handle, serial and TCP streams share.
// Whoever uses `io` directly holds `ioLock` meanwhile.
template <class IoObject>
class AsioStream {
public:
    explicit AsioStream(boost::asio::io_context& context) : io(context) {}

    bool IsOpen() const
    {
        std::lock_guard guard(ioLock);
        return guarded.IsOpenLocked();
    }
    float GetTimeout() const { return timeout.load(); }
    void SetTimeout(float seconds) { timeout.store(seconds); }

    // Closes the object; the stream counts as closed even when the system
    // refuses, and the refusal is thrown.
    void Close()
    {
        boost::system::error_code ec;
        {
            std::lock_guard guard(ioLock);
            if (!guarded.IsOpenLocked())
                return;
            leftover.Clear();
            guarded.CloseLocked(ec);
        }
        if (ec)
            throw boost::system::system_error(ec, "close");
    }

    Result<std::uint64_t> Write(const void* data, std::uint64_t size)
    {
        return AsioWrite(guarded, data, size, timeout.load(), true).Get();
    }
    Result<std::uint64_t> Read(void* buffer, std::uint64_t size)
    {
        return AsioRead(guarded, buffer, size, timeout.load(), &leftover, true).Get();
    }
    Result<std::string> ReadUntil(char delimiter)
    {
        return AsioReadUntil(guarded, delimiter, timeout.load(), &leftover, true).Get();
    }
    FutureResult<std::uint64_t> WriteAsync(const void* data, std::uint64_t size)
    {
        return AsioWrite(guarded, data, size, timeout.load(), false).AsFuture();
    }
    FutureResult<std::uint64_t> ReadAsync(void* buffer, std::uint64_t size)
    {
        return AsioRead(guarded, buffer, size, timeout.load(), &leftover, false).AsFuture();
    }
    FutureResult<std::string> ReadUntilAsync(char delimiter)
    {
        return AsioReadUntil(guarded, delimiter, timeout.load(), &leftover, false).AsFuture();
    }

    IoObject io;
    mutable std::mutex ioLock;
    GuardedIo<IoObject> guarded{io, ioLock};
    std::atomic<float> timeout{2.0f};
    Leftover leftover;
};

} // namespace qel::detail
