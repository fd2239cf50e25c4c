/*
 * Checks the life of the library's shared io_context: starts are counted, the first builds it with
 * four named workers and the last shutdown ends it. The workers are counted from outside, by
 * thread name under /proc, while posted handlers show that the context serves work. The context
 * belongs to the whole process, so a test must release as many uses as it took, or the next one
 * finds it still up. A failed start has to reach the callers waiting for it as an exception and
 * must leave no use behind.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "qel/Context.h"
#include "qel/CpuFeatures.h"

namespace {

// Names of the threads of this process that serve the library context.
std::multiset<std::string> ContextWorkerNames()
{
    // A multiset keeps duplicates, so two workers with the same name, or a second set of four,
    // would show.
    std::multiset<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        // A thread may end between the listing and this open. The name then stays empty and is
        // passed over.
        std::ifstream in(task.path() / "comm");
        std::string name;
        std::getline(in, name);
        if (name.starts_with("ASIO Context "))
            names.insert(name);
    }
    return names;
}

// The kernel takes a joined thread out of /proc/self/task a moment after the
// join returns: the names after a shutdown are waited for, within a bound.
std::multiset<std::string> ContextWorkerNamesOnceThereAre(std::size_t count)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto names = ContextWorkerNames();
    while (names.size() != count && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        names = ContextWorkerNames();
    }
    // Returns the last reading even when the time is up, so that a failed comparison shows the
    // names that were there.
    return names;
}

bool ContextIsUp()
{
    // GetContext reports a missing context by std::runtime_error; any other exception leaves this
    // function and fails the test.
    try {
        qel::GetContext();
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

TEST(LibraryContext, ConcurrentStartsBuildOneContextWithFourNamedWorkers)
{
    constexpr int Callers = 8;
    std::atomic<int> arrived{0};
    std::vector<std::thread> callers;
    std::atomic<int> sawReady{0};
    for (int i = 0; i < Callers; ++i) {
        callers.emplace_back([&] {
            ++arrived;
            // Holds the callers until all eight are running, so that their starts overlap.
            while (arrived.load() < Callers)
                std::this_thread::yield();
            qel::InitializeContext();
            // Every caller returns only once the context serves work.
            std::promise<void> ran;
            boost::asio::post(qel::GetContext(), [&] { ran.set_value(); });
            if (ran.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready)
                ++sawReady;
        });
    }
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(sawReady.load(), Callers);
    EXPECT_EQ(ContextWorkerNamesOnceThereAre(4),
              (std::multiset<std::string>{"ASIO Context 0", "ASIO Context 1", "ASIO Context 2",
                                          "ASIO Context 3"}));

    // Eight starts took eight uses. Seven releases must leave the context up, and only the eighth
    // ends it.
    for (int i = 0; i < Callers - 1; ++i) {
        qel::ShutdownContext();
        EXPECT_TRUE(ContextIsUp()) << "after " << i + 1 << " releases";
    }
    qel::ShutdownContext();
    EXPECT_FALSE(ContextIsUp());
    EXPECT_TRUE(ContextWorkerNamesOnceThereAre(0).empty());
}

TEST(LibraryContext, UnmatchedShutdownChangesNothingAndRestartBuildsAFreshContext)
{
    // A release without a start must not push the count below zero, or the next start would not be
    // seen as the first.
    qel::ShutdownContext();
    EXPECT_FALSE(ContextIsUp());
    EXPECT_THROW(
        {
            try {
                // EXPECT_THROW looks only at the type, so the text is compared here and the
                // exception thrown on.
                qel::GetContext();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "QEL API context has not been initialized.");
                throw;
            }
        },
        std::runtime_error);

    for (int round = 0; round < 2; ++round) {
        qel::InitializeContext();
        std::promise<int> value;
        boost::asio::post(qel::GetContext(), [&] { value.set_value(round); });
        // A stopped io_context runs no handlers, so in the second round this would wait forever if
        // the old context were handed out again.
        EXPECT_EQ(value.get_future().get(), round);
        EXPECT_EQ(ContextWorkerNamesOnceThereAre(4).size(), 4u);
        qel::ShutdownContext();
        EXPECT_FALSE(ContextIsUp());
    }
}

TEST(LibraryContext, ThrowingHandlerIsLoggedAndTheWorkerKeepsServing)
{
    qel::InitializeContext();
    testing::internal::CaptureStdout();
    std::promise<void> thrown;
    boost::asio::post(qel::GetContext(), [&] {
        // Set before the throw, because nothing after the throw would run.
        thrown.set_value();
        throw std::logic_error("probe failure");
    });
    thrown.get_future().wait();
    // More handlers than workers: a worker lost to the exception would leave
    // some of them unserved.
    constexpr int Jobs = 16;
    std::atomic<int> done{0};
    std::promise<void> allDone;
    for (int i = 0; i < Jobs; ++i) {
        boost::asio::post(qel::GetContext(), [&] {
            // The increment is atomic, so exactly one handler sees 16. A second set_value on the
            // promise would throw.
            if (++done == Jobs)
                allDone.set_value();
        });
    }
    EXPECT_EQ(allDone.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Comes before the captured text is read: the shutdown joins the workers, so the message has
    // been written by then.
    qel::ShutdownContext();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "The communications context failed unexpectedly: probe failure\n");
    EXPECT_EQ(ContextWorkerNamesOnceThereAre(0).size(), 0u);
}

// Makes every thread started without attributes unstartable while it lives:
// no address space holds a stack of this size.
class UnstartableThreads {
public:
    UnstartableThreads()
    {
        pthread_getattr_default_np(&previous_);
        pthread_attr_t huge;
        pthread_getattr_default_np(&huge);
        // 2^50 bytes are 1 PiB, against the 128 TiB that an x86-64 process gets by default. Thread
        // creation then fails, which std::thread reports as std::system_error.
        pthread_attr_setstacksize(&huge, std::size_t{1} << 50);
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ~UnstartableThreads()
    {
        pthread_setattr_default_np(&previous_);
        pthread_attr_destroy(&previous_);
    }
    // A copy would restore and destroy the same attributes a second time.
    UnstartableThreads(const UnstartableThreads&) = delete;
    UnstartableThreads& operator=(const UnstartableThreads&) = delete;

private:
    pthread_attr_t previous_;
};

TEST(LibraryContext, CallersJoiningAFailingStartGetItsError)
{
    // Callers released together join the start of the first; a few rounds
    // make sure that some of them wait for it.
    constexpr int Rounds = 5;
    constexpr int Callers = 8;
    for (int round = 0; round < Rounds; ++round) {
        std::atomic<int> arrived{0};
        // The callers wait for this flag because they must be running before thread creation is
        // blocked; they could not be started afterwards.
        std::atomic<bool> go{false};
        std::vector<std::future<std::string>> outcomes;
        std::vector<std::thread> callers;
        for (int i = 0; i < Callers; ++i) {
            std::packaged_task<std::string()> call([&] {
                ++arrived;
                while (!go.load())
                    std::this_thread::yield();
                try {
                    qel::InitializeContext();
                    return std::string("started");
                } catch (const std::system_error&) {
                    return std::string("failed");
                }
            });
            outcomes.push_back(call.get_future());
            callers.emplace_back(std::move(call));
        }
        while (arrived.load() < Callers)
            std::this_thread::yield();
        {
            // Has to live until every outcome is in: a caller that arrived after its end would
            // start the context successfully.
            UnstartableThreads unstartable;
            go = true;
            for (auto& outcome : outcomes) {
                if (outcome.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
                    std::fputs("InitializeContext still waits for a context whose start failed\n", stderr);
                    // Callers stuck in InitializeContext could never be joined, so the process
                    // ends here instead of hanging.
                    std::abort();
                }
            }
        }
        for (auto& caller : callers)
            caller.join();
        for (auto& outcome : outcomes)
            EXPECT_EQ(outcome.get(), "failed") << "round " << round;
        EXPECT_FALSE(ContextIsUp());
    }

    // Every failed start gave its use back: the next start builds afresh
    // and the next shutdown ends it.
    qel::InitializeContext();
    EXPECT_EQ(ContextWorkerNamesOnceThereAre(4).size(), 4u);
    qel::ShutdownContext();
    EXPECT_FALSE(ContextIsUp());
}

TEST(CpuFeatures, OnlyTheSseFamilyBitsAreReported)
{
    // Paired with the shutdown at the end, so that the test leaves no use behind.
    qel::InitializeContext();
    const std::uint64_t allowed = (1ull << 7) | (1ull << 10) | (1ull << 13) | (1ull << 14) |
                                  (1ull << 16) | (1ull << 17);
    std::uint64_t word = qel::GetX86Extensions();
    // A bit outside the mask fails the test, even one for a feature the processor really has.
    EXPECT_EQ(word & ~allowed, 0u);
    EXPECT_EQ(QEL_GetX86Extensions(), word);
    // Every x86-64 processor has SSE and SSE2.
    EXPECT_TRUE(qel::HasX86Extension(QEL_X86Ext_SSE2));
    if (qel::HasX86Extension(QEL_X86Ext_SSE42)) {
        // A processor with SSE4.2 has the older members of the family too, so the whole mask must
        // be set.
        EXPECT_EQ(word, allowed);
    }
    EXPECT_EQ(QEL_HasX86Extension(QEL_X86Ext_SSE42), qel::HasX86Extension(QEL_X86Ext_SSE42));
    // Bit positions are taken modulo 64.
    EXPECT_EQ(qel::HasX86Extension(static_cast<QEL_X86Ext_Bit>(64 + 10)), true);
    qel::ShutdownContext();
}

} // namespace
