#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace qel::test {

// What one feedback packet reports.
struct DobotFeedbackFrame
{
    std::int32_t mode = 5;
    std::uint64_t commandId = 0;
    std::array<double, 6> joints{};
    std::array<double, 6> pose{};
};

// A valid 1440-byte feedback packet for the frame, as the controller sends it.
std::string MakeDobotFeedbackPacket(const DobotFeedbackFrame& frame);

// The E6 controller's feedback port on 127.0.0.1 (a port the system picks):
// streams one packet per period to the client connected last. The frames
// come from a script, one packet each, and the last one repeats; garbage,
// torn packets and dropped connections are sent on request.
class DobotFeedbackSimulator
{
public:
    explicit DobotFeedbackSimulator(std::chrono::microseconds period = std::chrono::milliseconds(8));
    ~DobotFeedbackSimulator();
    DobotFeedbackSimulator(const DobotFeedbackSimulator&) = delete;
    DobotFeedbackSimulator& operator=(const DobotFeedbackSimulator&) = delete;

    std::uint16_t Port() const { return m_port; }
    std::string PortText() const { return std::to_string(m_port); }

    // From the next packet on, the frames in order; the last then repeats.
    void Play(std::deque<DobotFeedbackFrame> frames);
    void Set(const DobotFeedbackFrame& frame) { Play({frame}); }
    // Bytes sent once, before the next packet.
    void Inject(std::string bytes);
    // Only the first `keep` bytes of the next packet are sent.
    void TearNextPacket(std::size_t keep);
    // A new connection starts this far into its first packet.
    void StartConnectionsMidPacket(std::size_t offset);
    // `count` garbage bytes (never holding a check value) before every packet.
    void SetGarbagePerPacket(std::size_t count);
    // Closes the connected client; the next one is accepted as usual.
    void DropConnection();

    std::size_t Connections() const;
    bool WaitForConnections(std::size_t count, std::chrono::milliseconds limit) const;
    std::uint64_t PacketsSent() const;
    bool WaitForPackets(std::uint64_t count, std::chrono::milliseconds limit) const;
    // CPU time the simulator's own thread has used.
    std::chrono::nanoseconds CpuTime() const;

    void Stop();

private:
    void Serve();
    std::string NextBytes(bool fresh);

    const std::chrono::microseconds m_period;
    int m_listen = -1;
    int m_wake = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<DobotFeedbackFrame> m_script;
    DobotFeedbackFrame m_current;
    std::string m_inject;
    std::size_t m_tear = 0;
    std::size_t m_midPacket = 0;
    std::size_t m_garbage = 0;
    std::uint32_t m_noise = 0x12345678;
    bool m_drop = false;
    std::size_t m_connections = 0;
    std::uint64_t m_sent = 0;
};

} // namespace qel::test
