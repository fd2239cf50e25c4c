#pragma once

// The one mechanism by which the handle, serial and TCP streams move bytes:
// each transfer runs on its own strand and races a timer armed at the call.
// The timer never delivers a result itself: it cancels the transfer and the
// transfer's own completion then delivers errc::timed_out. So the result is
// handed over only after the I/O object has let go of the caller's buffer,
// and every transfer yields exactly one result.
//
// Transfers on their strands, their timers and the caller's Close, Open and
// port operations all reach the one Boost.Asio object of a stream, which must
// not be used by two threads at once: every call into it is made under the
// stream's I/O lock (GuardedIo). None of those calls runs a completion
// handler, so the lock is never taken twice by one thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include "qel/Context.h"
#include "qel/Result.h"

namespace qel::detail {

using SteadyClock = std::chrono::steady_clock;
using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;

// The present time plus a time-out in seconds, saturating at the clock's
// range; zero, negative and NaN time-outs have already expired.
SteadyClock::time_point DeadlineAfter(float seconds);

// Bytes that arrived after a ReadUntil delimiter, served first by the next read.
class Leftover {
public:
    std::size_t Take(void* destination, std::size_t maximum);
    std::string TakeAll();
    void PutBack(std::string_view bytes); // in front of what is kept
    void Clear();

private:
    std::mutex lock_;
    std::string bytes_;
};

// The I/O object as a transfer reaches it: each call under the stream's lock.
// Composed reads and writes start their later steps from their own strand,
// so the lock is taken per step rather than around the whole transfer.
template <class IoObject>
class GuardedIo {
public:
    using executor_type = typename IoObject::executor_type;

    GuardedIo(IoObject& io, std::mutex& lock) : io_(io), lock_(lock) {}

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
    IoObject& io_;
    std::mutex& lock_;
};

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
    std::uint64_t fromLeftover = 0;
};

struct AsioReadUntilData : TransferState {
    using TransferState::TransferState;
    std::string buffer;
    std::promise<Result<std::string>> promise;
};

inline boost::system::error_code TimedOut()
{
    return boost::system::errc::make_error_code(boost::system::errc::timed_out);
}

inline boost::system::error_code InvalidArgument()
{
    return boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
}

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

// Completion of a transfer: the first to take the flag decides, and
// `succeed` hands over the result of a transfer that beat its timer.
template <class State, class Succeed>
void CompleteTransfer(State& state, const boost::system::error_code& ec, Succeed&& succeed)
{
    if (state.done.exchange(true)) {
        state.promise.set_value(Fail(TimedOut()));
        return;
    }
    state.timer.cancel();
    if (ec)
        state.promise.set_value(Fail(ec));
    else
        succeed();
}

inline void CompleteByteTransfer(AsioWriteData& state, const boost::system::error_code& ec, std::size_t moved)
{
    CompleteTransfer(state, ec, [&] { state.promise.set_value(state.fromLeftover + moved); });
}

template <class IoObject>
FutureResult<std::uint64_t> AsioReadAsync(IoObject& io, void* buffer, std::uint64_t size, float timeout,
                                          Leftover* leftover = nullptr)
{
    auto state = std::make_shared<AsioWriteData>(GetContext(), DeadlineAfter(timeout));
    auto future = state->promise.get_future();
    if (buffer == nullptr || size == 0) {
        state->promise.set_value(Fail(InvalidArgument()));
        return future;
    }
    boost::asio::post(state->strand, [&io, buffer, size, leftover, state] {
        auto* bytes = static_cast<char*>(buffer);
        if (leftover)
            state->fromLeftover = leftover->Take(bytes, size);
        if (state->fromLeftover == size) {
            state->done = true;
            state->promise.set_value(size);
            return;
        }
        boost::asio::async_read(
            io, boost::asio::buffer(bytes + state->fromLeftover, size - state->fromLeftover),
            OnStrand(state, [state](const boost::system::error_code& ec, std::size_t n) {
                CompleteByteTransfer(*state, ec, n);
            }));
        StartTimer(io, state);
    });
    return future;
}

template <class IoObject>
FutureResult<std::uint64_t> AsioWriteAsync(IoObject& io, const void* data, std::uint64_t size, float timeout)
{
    auto state = std::make_shared<AsioWriteData>(GetContext(), DeadlineAfter(timeout));
    auto future = state->promise.get_future();
    if (data == nullptr || size == 0) {
        state->promise.set_value(Fail(InvalidArgument()));
        return future;
    }
    boost::asio::post(state->strand, [&io, data, size, state] {
        boost::asio::async_write(io, boost::asio::buffer(data, size),
                                 OnStrand(state, [state](const boost::system::error_code& ec, std::size_t n) {
                                     CompleteByteTransfer(*state, ec, n);
                                 }));
        StartTimer(io, state);
    });
    return future;
}

template <class IoObject>
FutureResult<std::string> AsioReadUntilAsync(IoObject& io, char delimiter, float timeout,
                                             Leftover* leftover = nullptr)
{
    auto state = std::make_shared<AsioReadUntilData>(GetContext(), DeadlineAfter(timeout));
    auto future = state->promise.get_future();
    boost::asio::post(state->strand, [&io, delimiter, leftover, state] {
        if (leftover)
            state->buffer = leftover->TakeAll();
        state->buffer.reserve(128);
        // Hands out the bytes up to the delimiter and keeps the rest.
        auto deliver = [state, leftover](std::size_t end) {
            if (leftover)
                leftover->PutBack(std::string_view(state->buffer).substr(end));
            state->buffer.resize(end);
            state->promise.set_value(std::move(state->buffer));
        };
        if (auto pos = state->buffer.find(delimiter); pos != std::string::npos) {
            state->done = true;
            deliver(pos + 1);
            return;
        }
        boost::asio::async_read_until(
            io, boost::asio::dynamic_buffer(state->buffer), delimiter,
            OnStrand(state, [state, deliver](const boost::system::error_code& ec, std::size_t n) {
                CompleteTransfer(*state, ec, [&] { deliver(n); });
            }));
        StartTimer(io, state);
    });
    return future;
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
        return io.is_open();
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
            if (!io.is_open())
                return;
            leftover.Clear();
            io.close(ec);
        }
        if (ec)
            throw boost::system::system_error(ec, "close");
    }

    FutureResult<std::uint64_t> WriteAsync(const void* data, std::uint64_t size)
    {
        return AsioWriteAsync(guarded, data, size, timeout.load());
    }
    FutureResult<std::uint64_t> ReadAsync(void* buffer, std::uint64_t size)
    {
        return AsioReadAsync(guarded, buffer, size, timeout.load(), &leftover);
    }
    FutureResult<std::string> ReadUntilAsync(char delimiter)
    {
        return AsioReadUntilAsync(guarded, delimiter, timeout.load(), &leftover);
    }

    IoObject io;
    mutable std::mutex ioLock;
    GuardedIo<IoObject> guarded{io, ioLock};
    std::atomic<float> timeout{2.0f};
    Leftover leftover;
};

} // namespace qel::detail
