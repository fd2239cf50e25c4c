#pragma once

#include <chrono>

namespace qel::test {

// The calling thread's id, as WaitUntilBlockedOnALock takes it.
int CurrentThreadId();

// Waits until the thread of this process sleeps in the kernel on a lock (or
// a condition), as a thread does that wants a mutex another thread holds:
// nothing else shows from outside that a thread has come that far. It must
// be seen there at a few looks in a row, so that a moment's wait for some
// other lock on its way does not count. False when not within `limit`.
bool WaitUntilBlockedOnALock(int thread, std::chrono::milliseconds limit);

} // namespace qel::test
