#include "RVL/Util/SpinningLock.h"

#include <atomic>
#include <future>
#include <shared_mutex>
#include <thread>

#include <gtest/gtest.h>

namespace qel {
namespace {

// A lock whose tries fail until `freeAfter` of them have been made; it
// notes how it was taken and whether it was let go the same way.
struct ScriptedMutex
{
    int freeAfter = 0;
    int tries = 0;
    bool blocked = false;
    bool heldExclusive = false;
    bool heldShared = false;

    bool Try()
    {
        return ++tries > freeAfter;
    }
    bool try_lock() { return heldExclusive = Try(); }
    bool try_lock_shared() { return heldShared = Try(); }
    void lock()
    {
        blocked = true;
        heldExclusive = true;
    }
    void lock_shared()
    {
        blocked = true;
        heldShared = true;
    }
    void unlock() { heldExclusive = false; }
    void unlock_shared() { heldShared = false; }
};

TEST(SpinningLock, BlocksOnlyWhenTheHolderOutlastsTheSpin)
{
    struct Case
    {
        int freeAfter;
        bool blocks;
    };
    // Free at once, at the first retry, never within the spin.
    for (const Case c : {Case{0, false}, Case{1, false}, Case{1 << 30, true}})
    {
        SCOPED_TRACE(c.freeAfter);
        ScriptedMutex exclusive{.freeAfter = c.freeAfter};
        {
            auto lock = SpinThenLock(exclusive);
            EXPECT_TRUE(lock.owns_lock());
            EXPECT_TRUE(exclusive.heldExclusive);
            EXPECT_EQ(exclusive.blocked, c.blocks);
        }
        EXPECT_FALSE(exclusive.heldExclusive);

        ScriptedMutex shared{.freeAfter = c.freeAfter};
        {
            auto lock = SpinThenLockShared(shared);
            EXPECT_TRUE(lock.owns_lock());
            EXPECT_TRUE(shared.heldShared);
            EXPECT_FALSE(shared.heldExclusive);
            EXPECT_EQ(shared.blocked, c.blocks);
        }
        EXPECT_FALSE(shared.heldShared);
    }
}

// A waiter must not get in beside a holder it conflicts with, whether it
// spins or sleeps until the holder lets go; readers share.
TEST(SpinningLock, WaitsForAConflictingHolderOnly)
{
    struct Case
    {
        bool holderExclusive;
        bool waiterExclusive;
    };
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}})
    {
        SCOPED_TRACE(::testing::Message() << "holder exclusive " << c.holderExclusive << ", waiter exclusive "
                                          << c.waiterExclusive);
        std::shared_mutex mutex;
        if (c.holderExclusive)
            mutex.lock();
        else
            mutex.lock_shared();
        std::atomic<bool> started{false};
        std::atomic<bool> released{false};
        auto waiter = std::async(std::launch::async, [&] {
            started = true;
            if (c.waiterExclusive)
                return SpinThenLock(mutex).owns_lock() && released.load();
            return SpinThenLockShared(mutex).owns_lock() && released.load();
        });
        const bool conflicts = c.holderExclusive || c.waiterExclusive;
        if (!conflicts)
        {
            // Readers share: the waiter gets in while the holder stays.
            EXPECT_FALSE(waiter.get());
        }
        // The waiter may be spinning or asleep by now: either way it must
        // still wait for the release.
        while (!started.load())
            std::this_thread::yield();
        released = true;
        if (c.holderExclusive)
            mutex.unlock();
        else
            mutex.unlock_shared();
        if (conflicts)
        {
            EXPECT_TRUE(waiter.get());
        }
    }
}

} // namespace
} // namespace qel
