/*
 * Tests a mutex known by name across objects, threads and processes, and the plain mutex beside
 * it. Rivals within the process are second objects or short-lived threads; those outside it are
 * forked children that report through their exit status. Each named test gets a runtime folder of
 * its own through the environment, so names cannot meet those of another run.
 */
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/Mutex.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

// Runs `body` in a child process and returns its exit status.
template <class Body>
int InChild(Body body)
{
    const pid_t pid = ::fork();
    // _exit ends the child without running exit handlers or the destructors of the test's objects,
    // which belong to the parent.
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, which matches neither 0 nor 1 as expected by the
    // callers.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SystemMutexTest : public testing::Test {
protected:
    qel::test::TempDir runtime_;
    // Has to follow runtime_, whose path it uses. Members are destroyed in reverse, so this one
    // goes before the folder does.
    qel::test::ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.Path()};
};

TEST_F(SystemMutexTest, SameNameExcludesAcrossObjectsAndProcesses)
{
    qel::SystemMutex first("Ravelin-test-instance");
    qel::SystemMutex second("Ravelin-test-instance");
    qel::SystemMutex other("Ravelin-test-other");
    ASSERT_TRUE(first.try_lock());
    EXPECT_FALSE(second.try_lock());
    EXPECT_TRUE(other.try_lock());
    other.unlock();
    // The child reports 0 while the parent holds the name, and 1 after the unlock below.
    EXPECT_EQ(InChild([] { return qel::SystemMutex("Ravelin-test-instance").try_lock() ? 1 : 0; }), 0);
    first.unlock();
    EXPECT_EQ(InChild([] { return qel::SystemMutex("Ravelin-test-instance").try_lock() ? 1 : 0; }), 1);
    EXPECT_TRUE(second.try_lock());
    second.unlock();
}

TEST_F(SystemMutexTest, DeadHolderFreesTheName)
{
    // The child takes the mutex and ends without releasing it.
    ASSERT_EQ(InChild([] {
                  qel::SystemMutex held("Ravelin-test-dead");
                  held.lock();
                  return 0;
              }),
              0);
    qel::SystemMutex mutex("Ravelin-test-dead");
    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();
}

// The hold count runs 1, 2 after lock and try_lock. The foreign unlock changes nothing, the first
// own unlock leaves 1, so the waiter stays blocked until the second brings it to 0.
TEST_F(SystemMutexTest, OwnershipIsPerThreadAndRecursive)
{
    qel::SystemMutex mutex("Ravelin-test-threads");
    mutex.lock();
    EXPECT_TRUE(mutex.try_lock()); // recursive for the owner
    // Starts as true, so the check passes only if the thread really stored a refusal.
    bool otherGot = true;
    std::thread([&] { otherGot = mutex.try_lock(); }).join();
    EXPECT_FALSE(otherGot);

    testing::internal::CaptureStdout();
    std::thread([&] { mutex.unlock(); }).join();
    // An unlock by a thread that does not own the mutex is logged, not thrown.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "sys mutex unlock err: Operation not permitted\n");

    mutex.unlock();
    std::atomic<bool> waited{false};
    std::thread waiter([&] {
        mutex.lock();
        waited = true;
        mutex.unlock();
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(waited); // still held once
    mutex.unlock();
    waiter.join();
    EXPECT_TRUE(waited);
}

TEST_F(SystemMutexTest, UnnamedAndMovedFrom)
{
    qel::SystemMutex unnamed;
    EXPECT_TRUE(unnamed.try_lock());
    unnamed.unlock();
    qel::SystemMutex taken = std::move(unnamed);
    // A moved-from mutex refuses try_lock, while lock and unlock on it simply return without
    // blocking.
    EXPECT_FALSE(unnamed.try_lock());
    unnamed.lock();
    unnamed.unlock();
    EXPECT_TRUE(taken.try_lock());
    taken.unlock();
}

TEST(QelMutex, Exclusive)
{
    qel::Mutex mutex;
    std::lock_guard guard(mutex);
    bool got = true;
    // The attempt comes from a second thread, because trying a plain mutex again from its owner is
    // not a valid test of exclusion.
    std::thread([&] { got = mutex.try_lock(); }).join();
    EXPECT_FALSE(got);
}

} // namespace
