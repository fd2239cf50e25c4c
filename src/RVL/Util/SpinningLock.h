#pragma once

#include <chrono>
#include <mutex>
#include <shared_mutex>

namespace qel {

// Locks that keep trying for a short while before they sleep. A reader woken
// by a change signal fired under the write lock arrives while the writer
// still holds it, and the writer comes back for the next record while that
// reader still holds it. Both holds are short, but a waiter that sleeps
// through one costs itself a futex wait and the holder a futex wake at
// unlock, which on a virtual machine take many times as long as the hold.
// Past the spin the lock blocks as usual.
namespace detail {

// Long enough to outlast a record's merge and a reader's look, and far below
// a time slice, so that a holder taken off its core costs the spinner little.
inline constexpr std::chrono::microseconds kSpinFor{50};

inline void CpuRelax() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Whether `tryLock` succeeded within the spin; the clock is read once every
// few tries only.
template <class TryLock>
bool TryForAWhile(TryLock tryLock)
{
    if (tryLock())
        return true;
    const auto until = std::chrono::steady_clock::now() + kSpinFor;
    do
    {
        for (int i = 0; i < 16; ++i)
        {
            CpuRelax();
            if (tryLock())
                return true;
        }
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

} // namespace detail

template <class Mutex>
std::unique_lock<Mutex> SpinThenLock(Mutex& mutex)
{
    if (detail::TryForAWhile([&] { return mutex.try_lock(); }))
        return std::unique_lock<Mutex>(mutex, std::adopt_lock);
    return std::unique_lock<Mutex>(mutex);
}

template <class Mutex>
std::shared_lock<Mutex> SpinThenLockShared(Mutex& mutex)
{
    if (detail::TryForAWhile([&] { return mutex.try_lock_shared(); }))
        return std::shared_lock<Mutex>(mutex, std::adopt_lock);
    return std::shared_lock<Mutex>(mutex);
}

} // namespace qel
