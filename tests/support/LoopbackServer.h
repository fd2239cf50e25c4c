#pragma once

#include <cstdint>
#include <string_view>
#include <thread>

namespace qel::test {

// The descriptors a simulator's serving thread polls: a TCP socket listening
// on 127.0.0.1 (a port the system picks) and an eventfd that, once written,
// tells the thread to end.
struct LoopbackListener
{
    int listen = -1;
    int wake = -1;
    std::uint16_t port = 0;
};

// Throws std::runtime_error starting with `owner` when either cannot be had.
// `reuseAddress` lets a restarted peer bind while old connections linger.
LoopbackListener OpenLoopbackListener(std::string_view owner, bool reuseAddress = false);

// Wakes the serving thread, joins it and closes the listening socket (set to
// -1); the wake descriptor stays open. Does nothing when the thread has ended.
void StopLoopbackServer(std::thread& thread, int wake, int& listen);

// False when the peer is gone; never raises SIGPIPE.
bool SendAll(int fd, std::string_view bytes);

} // namespace qel::test
