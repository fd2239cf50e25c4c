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
// The caller's thread looks at the deadline before every step: a device
// that always has more bytes would otherwise keep the call there past its
// time-out. Once the deadline has passed it still takes what the descriptor
// held when it saw that, or one step where the descriptor cannot tell
// (CallerShare): a reply already there is taken whole even with no time
// left, while a device that always has more holds the call for a bounded
// share. An asynchronous call takes only that share before it returns. A
// call whose deadline passes on the caller's thread ends there with
// errc::timed_out, as nothing else is pending for it. On the strand, steps
// that complete at once are queued behind the timer's handler once it is
// due, so it takes its turn however fast the device sends.
//
// A Read or Write that ends without all its bytes reports none of them and
// keeps none for a later read. What a ReadUntil keeps (Leftover) belongs to
// the connection it came from: a Close or Open drops it, also when a
// transfer started before them completes afterwards.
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
#include <sys/ioctl.h>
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

// Bytes a ReadUntil received and did not hand out, served first by the
// next read: what followed its delimiter, or what came before it failed.
// They belong to one connection: Clear (on Close, Open and a discarded
// input) starts a new generation, and bytes put back for an older one are
// dropped, so that a transfer completing after a reopen cannot hand its
// bytes to the next connection.
class Leftover {
public:
    struct Kept {
        std::string bytes;
        std::uint64_t generation = 0;
    };

    std::size_t Take(void* destination, std::size_t maximum);
    // Everything kept, with the generation it belongs to.
    Kept TakeAll();
    // In front of what is kept, unless the generation has changed since.
    void PutBack(std::string_view bytes, std::uint64_t generation);
    void PutBack(std::string&& bytes, std::uint64_t generation); // without a copy when nothing is kept
    void Clear();

private:
    std::mutex lock_;
    std::string bytes_;
    std::uint64_t generation_ = 0;
};

// What one attempt on the caller's thread came to: `n` bytes moved; or
// none and `ec`, why the stream cannot move any (end of file, closed, a
// system error); or neither, when the object would block.
struct Attempt {
    std::size_t n = 0;
    boost::system::error_code ec;
};

template <class IoObject>
concept HasNonBlockingMode = requires(IoObject& io) { io.non_blocking(); };

// I/O objects whose descriptor is parked between asynchronous transfers.
template <class IoObject>
constexpr bool Parks = std::is_same_v<IoObject, boost::asio::posix::stream_descriptor>;

// The I/O object as a transfer reaches it: each call under the stream's lock.
// Composed reads and writes start their later steps from their own strand,
// so the lock is taken per step rather than around the whole transfer.
//
// Every Close and Open begins a new connection (Connection()). A transfer
// names the connection it began on in each step, and a step meant for an
// earlier one ends with the operation-aborted error without touching the
// object: a transfer whose next step runs only after a Close and Open
// (its start task, or a completion queued before the Close) must not read
// the next connection's bytes, nor write into it.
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

    std::uint64_t Connection() const
    {
        std::lock_guard guard(lock_);
        return connection_;
    }
    // The object has been opened afresh (a connection attempt's new socket).
    void NewConnectionLocked() { ++connection_; }

    // Takes over the descriptor just assigned to or opened by the I/O
    // object: it is parked unless a transfer from before a Close still
    // needs the object registered, and it never blocks a caller's attempt.
    void AdoptLocked()
    {
        NewConnectionLocked();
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
        NewConnectionLocked();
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
    void AsyncReadSome(std::uint64_t connection, const Buffers& buffers, Handler&& handler)
    {
        std::lock_guard guard(lock_);
        if (connection != connection_)
            Abort(std::forward<Handler>(handler));
        else
            io_.async_read_some(buffers, std::forward<Handler>(handler));
    }

    template <class Buffers, class Handler>
    void AsyncWriteSome(std::uint64_t connection, const Buffers& buffers, Handler&& handler)
    {
        std::lock_guard guard(lock_);
        if (connection != connection_)
            Abort(std::forward<Handler>(handler));
        else
            io_.async_write_some(buffers, std::forward<Handler>(handler));
    }

    // One attempt that never waits, on the caller's thread. Its failures
    // are the ones the asynchronous transfer would report: Boost.Asio's
    // bad-descriptor error on a closed stream, its end-of-file error when
    // the peer has closed, otherwise the system's.
    Attempt TryReadSome(std::uint64_t connection, void* buffer, std::size_t size)
    {
        std::lock_guard guard(lock_);
        if (connection != connection_)
            return {0, boost::asio::error::operation_aborted};
        if constexpr (Parks<IoObject>) {
            const int fd = HandleLocked();
            if (fd < 0)
                return {0, boost::asio::error::bad_descriptor};
            if (!nonBlocking_)
                return {}; // would block this thread: left to the asynchronous transfer
            return Outcome(fd, [&](int d) { return ::read(d, buffer, size); }, true);
        } else if (!io_.is_open()) {
            return {0, boost::asio::error::bad_descriptor};
        } else if constexpr (HasNonBlockingMode<IoObject>) {
            boost::system::error_code ec;
            if (!io_.non_blocking()) {
                io_.non_blocking(true, ec);
                if (ec)
                    return {};
            }
            const std::size_t n = io_.read_some(boost::asio::buffer(buffer, size), ec);
            return Outcome(n, ec);
        } else {
            // Boost.Asio opens serial ports in non-blocking mode.
            return Outcome(io_.native_handle(), [&](int d) { return ::read(d, buffer, size); }, true);
        }
    }

    Attempt TryWriteSome(std::uint64_t connection, const void* data, std::size_t size)
    {
        std::lock_guard guard(lock_);
        if (connection != connection_)
            return {0, boost::asio::error::operation_aborted};
        if constexpr (Parks<IoObject>) {
            const int fd = HandleLocked();
            if (fd < 0)
                return {0, boost::asio::error::bad_descriptor};
            if (!nonBlocking_)
                return {};
            return Outcome(fd, [&](int d) { return ::write(d, data, size); }, false);
        } else if (!io_.is_open()) {
            return {0, boost::asio::error::bad_descriptor};
        } else if constexpr (HasNonBlockingMode<IoObject>) {
            boost::system::error_code ec;
            if (!io_.non_blocking()) {
                io_.non_blocking(true, ec);
                if (ec)
                    return {};
            }
            const std::size_t n = io_.write_some(boost::asio::buffer(data, size), ec);
            return Outcome(n, ec);
        } else {
            return Outcome(io_.native_handle(), [&](int d) { return ::write(d, data, size); }, false);
        }
    }

    // The bytes waiting to be read; nothing when the object cannot tell
    // (a device such as /dev/zero) or is closed.
    std::optional<std::size_t> Readable()
    {
        std::lock_guard guard(lock_);
        const int fd = HandleLocked();
        int waiting = 0;
        if (fd < 0 || ::ioctl(fd, FIONREAD, &waiting) != 0 || waiting < 0)
            return std::nullopt;
        return static_cast<std::size_t>(waiting);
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
    // Completes a step that is not started, on its own executor (the
    // transfer's strand), as a step ended by a Close would be.
    template <class Handler>
    void Abort(Handler&& handler)
    {
        const auto executor = boost::asio::get_associated_executor(handler, io_.get_executor());
        boost::asio::post(executor, [h = std::forward<Handler>(handler)]() mutable {
            std::move(h)(boost::asio::error::operation_aborted, std::size_t{0});
        });
    }

    static Attempt Outcome(std::size_t n, const boost::system::error_code& ec)
    {
        if (ec == boost::asio::error::would_block || ec == boost::asio::error::try_again)
            return {};
        if (ec)
            return {0, ec};
        return {n, {}};
    }

    template <class Call>
    static Attempt Outcome(int fd, Call call, bool reading)
    {
        for (;;) {
            const ssize_t n = call(fd);
            if (n > 0)
                return {static_cast<std::size_t>(n), {}};
            if (n == 0)
                return reading ? Attempt{0, boost::asio::error::eof} : Attempt{};
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return {};
            return {0, {errno, boost::system::system_category()}};
        }
    }

    IoObject& io_;
    std::mutex& lock_;
    std::uint64_t connection_ = 0;
    int parked_ = -1;      // the descriptor while no asynchronous transfer needs the reactor
    int asyncUsers_ = 0;   // asynchronous transfers started and not yet ended
    bool nonBlocking_ = false; // whether the descriptor is in non-blocking mode
};

// The I/O object as the composed read or write of one transfer reaches it:
// on the connection the transfer began on only.
template <class IoObject>
class TransferIo {
public:
    using executor_type = typename GuardedIo<IoObject>::executor_type;

    TransferIo(GuardedIo<IoObject>& io, std::uint64_t connection) : io_(io), connection_(connection) {}

    executor_type get_executor() { return io_.get_executor(); }

    template <class Buffers, class Handler>
    void async_read_some(const Buffers& buffers, Handler&& handler)
    {
        io_.AsyncReadSome(connection_, buffers, std::forward<Handler>(handler));
    }

    template <class Buffers, class Handler>
    void async_write_some(const Buffers& buffers, Handler&& handler)
    {
        io_.AsyncWriteSome(connection_, buffers, std::forward<Handler>(handler));
    }

private:
    GuardedIo<IoObject>& io_;
    std::uint64_t connection_;
};

// The reply of one ReadUntil as it grows. It is held up to
// Stream::MaxReplySize bytes; a reply that grows past that without its
// delimiter is drained instead: read on to its delimiter and dropped, so
// that the next call starts at the next reply.
class ReplyAssembly {
public:
    // Starts from what the stream kept, which came before anything read now.
    ReplyAssembly(char delimiter, Leftover::Kept start);

    // Where the next read puts its bytes, at most `most` (> 0) of them: the
    // free end of the reply, or, while draining, a scratch block.
    std::span<char> Room(std::size_t most = MaxStepBytes);
    // Takes the `n` bytes that the last read put into Room(); true once the
    // delimiter has come. Called after every read, also one that failed.
    bool Commit(std::size_t n);

    bool Complete() const { return end_ != std::string::npos; }
    bool Overflowed() const { return scratch_ != nullptr; }

    // The result of a call that ends now. A complete reply is handed out
    // and what came after its delimiter is kept for the next read. A reply
    // cut short by `ec` keeps every byte it received for the next read, so
    // that nothing that arrived is lost. An overflowed reply is the overflow
    // error, whatever else happened. Nothing is kept once the stream has
    // been closed, reopened or emptied since the reply began.
    Result<std::string> Finish(const boost::system::error_code& ec, Leftover& leftover);

private:
    static constexpr std::size_t Cap = Stream::MaxReplySize;

    std::string bytes_;
    std::size_t filled_ = 0;   // bytes_ beyond this is room handed out by Room()
    std::size_t searched_ = 0; // bytes already searched for the delimiter
    std::size_t end_ = std::string::npos;
    std::unique_ptr<char[]> scratch_;
    std::string afterDelimiter_; // what followed the delimiter of a drained reply
    char delimiter_;
    std::uint64_t generation_; // the stream's Leftover generation when the reply began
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
};

// A read's or write's state with the object as its composed transfer
// reaches it, which must live as long as that transfer.
template <class IoObject>
struct ByteTransferData : AsioWriteData {
    ByteTransferData(boost::asio::io_context& context, SteadyClock::time_point expiry, GuardedIo<IoObject>& io,
                     std::uint64_t connection)
        : AsioWriteData(context, expiry), view(io, connection)
    {
    }
    TransferIo<IoObject> view;
};

struct AsioReadUntilData : TransferState {
    AsioReadUntilData(boost::asio::io_context& context, SteadyClock::time_point expiry, ReplyAssembly assembly,
                      Leftover& kept, std::uint64_t begunOn)
        : TransferState(context, expiry), reply(std::move(assembly)), leftover(kept), connection(begunOn)
    {
    }
    ReplyAssembly reply;
    Leftover& leftover;
    std::uint64_t connection;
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

template <class IoObject>
void CompleteByteTransfer(GuardedIo<IoObject>& io, AsioWriteData& state, const boost::system::error_code& ec,
                          std::size_t moved)
{
    io.EndAsync();
    if (state.done.exchange(true)) {
        // The timer came first. The transfer has let go of the buffer; what
        // it moved is neither reported nor kept.
        state.promise.set_value(Fail(TimedOut()));
        return;
    }
    state.timer.cancel();
    if (ec)
        state.promise.set_value(Fail(ec));
    else
        state.promise.set_value(state.alreadyMoved + moved);
}

// How much a call may move on the caller's thread. Until its deadline has
// passed, as much as comes at once. From then on only what the descriptor
// held when that was first seen, or one step where it cannot tell: enough
// for a reply that was already there when the call was made with no time
// left, and for the end of file behind it, but never more however fast a
// device sends. An asynchronous call takes only that share from the start,
// so that it returns at once.
template <class IoObject>
class CallerShare {
public:
    CallerShare(GuardedIo<IoObject>& io, bool reading, SteadyClock::time_point deadline, bool asynchronous)
        : io_(io), reading_(reading), deadline_(deadline)
    {
        if (asynchronous)
            Fix();
    }

    // How much of `wanted` bytes the next step may move; 0 when the call
    // is to stop moving bytes on this thread.
    std::size_t Next(std::size_t wanted)
    {
        if (!fixed_ && SteadyClock::now() >= deadline_)
            Fix();
        return fixed_ ? std::min(wanted, left_) : wanted;
    }

    void Moved(std::size_t n)
    {
        if (fixed_)
            left_ -= std::min(n, left_);
    }

private:
    void Fix()
    {
        fixed_ = true;
        // And one byte more, whose read tells whether the peer has closed
        // behind what it sent.
        const auto readable = reading_ ? io_.Readable() : std::nullopt;
        left_ = readable ? *readable + 1 : MaxStepBytes;
    }

    GuardedIo<IoObject>& io_;
    bool reading_;
    SteadyClock::time_point deadline_;
    bool fixed_ = false;
    std::size_t left_ = 0;
};

// Moves bytes on the caller's thread, without waiting, for as long as they
// go at once and the share allows; `moved` says how far the transfer is and
// is advanced. Returns the error that ends the transfer, if any.
template <bool Write, class IoObject, class Byte>
boost::system::error_code MoveNow(GuardedIo<IoObject>& io, std::uint64_t connection, Byte* bytes, std::uint64_t size,
                                  std::uint64_t& moved, CallerShare<IoObject>& share)
{
    while (moved < size) {
        const std::size_t step =
            share.Next(static_cast<std::size_t>(std::min<std::uint64_t>(size - moved, MaxStepBytes)));
        if (step == 0)
            break;
        Attempt a;
        if constexpr (Write)
            a = io.TryWriteSome(connection, bytes + moved, step);
        else
            a = io.TryReadSome(connection, bytes + moved, step);
        if (a.ec)
            return a.ec;
        if (a.n == 0)
            break;
        moved += a.n;
        share.Moved(a.n);
    }
    return {};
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
// to the strand; `moved` counts bytes already moved by the caller.
template <bool Write, class IoObject, class Byte>
Started<std::uint64_t> TransferBytes(boost::asio::io_context& context, GuardedIo<IoObject>& io, Byte* bytes,
                                     std::uint64_t size, std::uint64_t moved, SteadyClock::time_point deadline,
                                     bool mayWait)
{
    const std::uint64_t connection = io.Connection();
    CallerShare<IoObject> share(io, !Write, deadline, !mayWait);
    auto ec = MoveNow<Write>(io, connection, bytes, size, moved, share);
    for (const auto waitEnd = CallerWaitEnd(mayWait, deadline);
         !ec && moved < size && SteadyClock::now() < waitEnd;) {
        if (!io.WaitBriefly(Write, waitEnd))
            break;
        ec = MoveNow<Write>(io, connection, bytes, size, moved, share);
    }
    if (ec)
        return {Fail(ec), {}};
    if (moved == size)
        return {size, {}};
    if (SteadyClock::now() >= deadline)
        return {Fail(TimedOut()), {}};

    auto state = std::make_shared<ByteTransferData<IoObject>>(context, deadline, io, connection);
    state->alreadyMoved = moved;
    auto future = state->promise.get_future();
    io.BeginAsync();
    boost::asio::post(state->strand, [&io, bytes, size, state] {
        const std::uint64_t from = state->alreadyMoved;
        auto done = OnStrand(state, [&io, state](const boost::system::error_code& ec, std::size_t n) {
            CompleteByteTransfer(io, *state, ec, n);
        });
        if constexpr (Write)
            boost::asio::async_write(state->view, boost::asio::buffer(bytes + from, size - from), std::move(done));
        else
            boost::asio::async_read(state->view, boost::asio::buffer(bytes + from, size - from), std::move(done));
        StartTimer(io, state);
    });
    return {std::nullopt, std::move(future)};
}

template <class IoObject>
Started<std::uint64_t> AsioRead(GuardedIo<IoObject>& io, void* buffer, std::uint64_t size, float timeout,
                                Leftover& leftover, bool mayWait)
{
    boost::asio::io_context& context = GetContext();
    const auto deadline = DeadlineAfter(timeout); // counts from the call
    if (buffer == nullptr || size == 0)
        return {Fail(InvalidArgument()), {}};
    auto* bytes = static_cast<char*>(buffer);
    const std::uint64_t moved = leftover.Take(bytes, static_cast<std::size_t>(std::min<std::uint64_t>(size, SIZE_MAX)));
    return TransferBytes<false>(context, io, bytes, size, moved, deadline, mayWait);
}

template <class IoObject>
Started<std::uint64_t> AsioWrite(GuardedIo<IoObject>& io, const void* data, std::uint64_t size, float timeout,
                                 bool mayWait)
{
    boost::asio::io_context& context = GetContext();
    const auto deadline = DeadlineAfter(timeout);
    if (data == nullptr || size == 0)
        return {Fail(InvalidArgument()), {}};
    return TransferBytes<true>(context, io, static_cast<const char*>(data), size, 0, deadline, mayWait);
}

// One read of a ReadUntil's asynchronous part. The reads and the timer's
// handler share the transfer's strand, so a read that finds the done flag
// clear may start the next one: the timer cannot cancel in between.
template <class IoObject>
void ReadUntilStep(GuardedIo<IoObject>& io, const std::shared_ptr<AsioReadUntilData>& state)
{
    const std::span<char> room = state->reply.Room();
    io.AsyncReadSome(
        state->connection, boost::asio::buffer(room.data(), room.size()),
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
// as bytes come at once, the share allows and the delimiter has not come; a
// reply being drained past the cap too. Returns the error that ends the
// call, if any.
template <class IoObject>
boost::system::error_code ReadUntilNow(GuardedIo<IoObject>& io, std::uint64_t connection, ReplyAssembly& reply,
                                       CallerShare<IoObject>& share)
{
    while (!reply.Complete()) {
        const std::size_t most = share.Next(MaxStepBytes);
        if (most == 0)
            break;
        const std::span<char> room = reply.Room(most);
        const Attempt a = io.TryReadSome(connection, room.data(), room.size());
        reply.Commit(a.n);
        if (a.ec)
            return a.ec;
        if (a.n == 0)
            break;
        share.Moved(a.n);
    }
    return {};
}

template <class IoObject>
Started<std::string> AsioReadUntil(GuardedIo<IoObject>& io, char delimiter, float timeout, Leftover& leftover,
                                   bool mayWait)
{
    boost::asio::io_context& context = GetContext();
    const auto deadline = DeadlineAfter(timeout);
    const std::uint64_t connection = io.Connection();
    ReplyAssembly reply(delimiter, leftover.TakeAll());
    CallerShare<IoObject> share(io, true, deadline, !mayWait);
    auto ec = ReadUntilNow(io, connection, reply, share);
    for (const auto waitEnd = CallerWaitEnd(mayWait, deadline);
         !ec && !reply.Complete() && SteadyClock::now() < waitEnd;) {
        if (!io.WaitBriefly(false, waitEnd))
            break;
        ec = ReadUntilNow(io, connection, reply, share);
    }
    if (reply.Complete())
        return {reply.Finish({}, leftover), {}};
    if (ec)
        return {reply.Finish(ec, leftover), {}};
    if (SteadyClock::now() >= deadline)
        return {reply.Finish(TimedOut(), leftover), {}};

    auto state = std::make_shared<AsioReadUntilData>(context, deadline, std::move(reply), leftover, connection);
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
        return AsioRead(guarded, buffer, size, timeout.load(), leftover, true).Get();
    }
    Result<std::string> ReadUntil(char delimiter)
    {
        return AsioReadUntil(guarded, delimiter, timeout.load(), leftover, true).Get();
    }
    FutureResult<std::uint64_t> WriteAsync(const void* data, std::uint64_t size)
    {
        return AsioWrite(guarded, data, size, timeout.load(), false).AsFuture();
    }
    FutureResult<std::uint64_t> ReadAsync(void* buffer, std::uint64_t size)
    {
        return AsioRead(guarded, buffer, size, timeout.load(), leftover, false).AsFuture();
    }
    FutureResult<std::string> ReadUntilAsync(char delimiter)
    {
        return AsioReadUntil(guarded, delimiter, timeout.load(), leftover, false).AsFuture();
    }

    IoObject io;
    mutable std::mutex ioLock;
    GuardedIo<IoObject> guarded{io, ioLock};
    std::atomic<float> timeout{2.0f};
    Leftover leftover;
};

} // namespace qel::detail
