#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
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

// One connection of a server that serves many in turn, with the bytes it
// sent that make no whole request yet.
struct LoopbackPeer
{
    int fd;
    std::string pending;
};

// Throws std::runtime_error starting with `owner` when either cannot be had.
// `reuseAddress` lets a restarted peer bind while old connections linger.
LoopbackListener OpenLoopbackListener(std::string_view owner, bool reuseAddress = false);

// Wakes the serving thread, joins it and closes the listening socket (set to
// -1); the wake descriptor stays open. Does nothing when the thread has ended.
void StopLoopbackServer(std::thread& thread, int wake, int& listen);

// The serving thread's loop, until `wake` is written: accepts a connection
// while `accepting(open connections)` agrees, reports each one to
// `accepted`, and after each read hands the peer to `consume`, which takes
// the whole requests off its pending bytes and returns false to close it.
// Every connection is closed on return.
void ServeLoopbackPeers(int listen, int wake, const std::function<bool(std::size_t)>& accepting,
                        const std::function<void()>& accepted, const std::function<bool(LoopbackPeer&)>& consume);

// False when the peer is gone; never raises SIGPIPE.
bool SendAll(int fd, std::string_view bytes);

} // namespace qel::test
