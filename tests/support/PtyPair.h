#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace qel::test {

// A pseudo-terminal standing in for a serial device: the code under test
// opens SlavePath() as its port, the test plays the device on the master side.
// Both sides are in raw mode. Throws std::runtime_error when no pty is available.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    int MasterFd() const { return master_; }

    // What the device sends to the port.
    void DeviceSend(std::string_view bytes);
    // What the port sent to the device: up to `count` bytes, waiting at most
    // `timeout` for them to arrive.
    std::string DeviceReceive(std::size_t count, std::chrono::milliseconds timeout);

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

} // namespace qel::test
