#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <memory>
#include <thread>

#include "RVL/Device/Scanner/Dobot/DobotE6Settings.h"
#include "RVL/Device/Scanner/Dobot/DobotRealtimeFeedback.h"

namespace qel {

// Keeps the E6 controller's feedback stream open on a thread of its own and
// holds the last valid packet. Everything the driver knows about the arm's
// state (mode, joints, tool pose, command progress) comes from here.
class TCPStream;

class DobotE6Feedback
{
public:
    explicit DobotE6Feedback(const DobotE6Settings& settings);
    ~DobotE6Feedback();
    DobotE6Feedback(const DobotE6Feedback&) = delete;
    DobotE6Feedback& operator=(const DobotE6Feedback&) = delete;

    // Stops a running reader and starts a new one. Called from the reader
    // itself it throws std::system_error (resource deadlock).
    void Start();
    // Ends the reader within a few milliseconds, whatever the controller
    // does meanwhile; the last packet stays readable.
    void Stop();

    DobotRealtimeFeedback GetFeedback() const;
    std::int32_t GetRobotMode() const;
    std::array<double, 6> GetToolPose() const;
    // X, Y, Z of the tool in metres.
    std::array<float, 3> GetToolPosition() const;
    // Whether a valid packet arrived within the last `milliseconds`.
    bool IsFeedbackFresh(std::int32_t milliseconds) const;
    // Valid packets stored since construction (how well the stream is kept).
    std::uint64_t PacketsKept() const { return m_packetsKept; }

private:
    void ReaderLoop();
    // Waits unless a stop is asked for; false when it was.
    bool Pause(std::chrono::milliseconds duration);
    void Store(const std::uint8_t* packet);
    // The stream a Stop closes to end a wait on the controller at once;
    // false when the stop has come already.
    bool Publish(std::shared_ptr<TCPStream> stream);

    const std::string m_host;
    const std::string m_port;
    const float m_readTimeoutSeconds;
    const std::chrono::milliseconds m_retryPause;
    const std::chrono::milliseconds m_errorPause;

    mutable std::mutex m_feedbackMutex;
    DobotRealtimeFeedback m_latest;
    std::atomic<bool> m_stop{false};
    std::atomic<std::int64_t> m_lastFeedbackMs{0};
    std::atomic<std::uint64_t> m_packetsKept{0};

    std::mutex m_pauseMutex;
    std::condition_variable m_pauseWake;
    std::mutex m_streamMutex;
    std::shared_ptr<TCPStream> m_stream;
    std::thread m_thread;
};

} // namespace qel
