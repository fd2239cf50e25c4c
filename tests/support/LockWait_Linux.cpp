#include "support/LockWait.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

namespace qel::test {

int CurrentThreadId()
{
    return static_cast<int>(::gettid());
}

namespace {

// Whether the thread is inside a futex call now: the kernel names the call
// a thread sleeps in first on its "syscall" line ("running" while it runs).
bool InFutexWait(int thread)
{
    std::ifstream line("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long call = -1;
    return static_cast<bool>(line >> call) && call == SYS_futex;
}

} // namespace

bool WaitUntilBlockedOnALock(int thread, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    int inARow = 0;
    while (std::chrono::steady_clock::now() < end) {
        inARow = InFutexWait(thread) ? inARow + 1 : 0;
        if (inARow == 3)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace qel::test
