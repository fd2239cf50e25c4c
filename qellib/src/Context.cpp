#include "qel/Context.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <pthread.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <fmt/format.h>

#include "CpuFeaturesInternal.h"
#include "qel/Diagnostics.h"

namespace qel {
namespace {

constexpr int WorkerCount = 4;

using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

struct LibraryContext {
    std::atomic<int> users{0};
    bool ready = false;
    // Set when the build failed while others had joined it; they leave with
    // `failure`, and the one that takes the count back to 0 clears it.
    bool failed = false;
    std::exception_ptr failure;
    std::mutex lock;
    std::condition_variable readyCondition;
    // GetContext reads this without the lock: constructors of I/O objects may
    // run inside completion handlers while a shutdown holds the lock.
    std::atomic<boost::asio::io_context*> current{nullptr};
    std::unique_ptr<boost::asio::io_context> io;
    std::unique_ptr<WorkGuard> guard;
    std::array<std::thread, WorkerCount> workers;
};

// Never destroyed: a process that ends without ShutdownContext must not run
// the destructor of joinable threads.
LibraryContext& State()
{
    static LibraryContext* state = new LibraryContext;
    return *state;
}

void WorkerLoop(boost::asio::io_context& io)
{
    // No SIGSEGV handler here: on this platform a handler that returns
    // re-executes the faulting instruction for ever. The default action
    // (core dump) is the useful outcome.
    for (;;) {
        try {
            io.run();
            return;
        } catch (const std::exception& e) {
            LogMessage(fmt::format("The communications context failed unexpectedly: {}", e.what()),
                       LogLevel::Critical);
        }
    }
}

void TearDown(LibraryContext& s)
{
    if (!s.io)
        return;
    s.guard.reset();
    for (auto& worker : s.workers) {
        if (worker.joinable())
            worker.join(); // throws resource_deadlock_would_occur when called on a worker
    }
    s.current.store(nullptr);
    std::unique_ptr<boost::asio::io_context> io = std::move(s.io);
    io.reset();
}

void Build(LibraryContext& s)
{
    s.io = std::make_unique<boost::asio::io_context>();
    s.guard = std::make_unique<WorkGuard>(s.io->get_executor());
    s.current.store(s.io.get());
    for (int i = 0; i < WorkerCount; ++i) {
        s.workers[i] = std::thread(WorkerLoop, std::ref(*s.io));
        // Named here rather than by the worker itself, so that the name is in
        // place when InitializeContext returns.
        pthread_setname_np(s.workers[i].native_handle(), fmt::format("ASIO Context {}", i).c_str());
    }
}

// Gives back the use of a caller whose start failed; the caller holds the
// context lock.
void LeaveFailedStart(LibraryContext& s)
{
    if (s.users.fetch_sub(1) == 1) {
        s.failed = false;
        s.failure = nullptr;
    }
}

} // namespace

void InitializeContext()
{
    LibraryContext& s = State();
    if (s.users.fetch_add(1) != 0) {
        std::unique_lock lock(s.lock);
        s.readyCondition.wait(lock, [&] { return s.ready || s.failed; });
        if (s.ready)
            return;
        // The start this caller joined failed: so does its own.
        const std::exception_ptr failure = s.failure;
        LeaveFailedStart(s);
        std::rethrow_exception(failure);
    }
    {
        std::unique_lock lock(s.lock);
        UpdateX86Extensions();
        try {
            Build(s);
        } catch (...) {
            TearDown(s);
            s.failed = true;
            s.failure = std::current_exception();
            LeaveFailedStart(s);
            lock.unlock();
            s.readyCondition.notify_all();
            throw;
        }
        s.ready = true;
    }
    s.readyCondition.notify_all();
}

void ShutdownContext()
{
    LibraryContext& s = State();
    int before = s.users.load();
    do {
        if (before == 0)
            return; // a shutdown without a matching start changes nothing
    } while (!s.users.compare_exchange_weak(before, before - 1));
    if (before != 1)
        return;
    std::unique_lock lock(s.lock);
    TearDown(s);
    s.ready = false;
}

boost::asio::io_context& GetContext()
{
    boost::asio::io_context* io = State().current.load();
    if (!io)
        throw std::runtime_error("QEL API context has not been initialized.");
    return *io;
}

} // namespace qel
