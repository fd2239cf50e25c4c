#include "RVL/Device/Scanner/Dobot/DobotE6Feedback.h"

#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <system_error>
#include <vector>

#include <boost/system/errc.hpp>

#include "RVL/Base/Log.h"
#include "RVL/Device/Scanner/Dobot/DobotFeedbackAssembler.h"
#include "qel/TCPStream.h"

namespace qel {

namespace {

// How often a reader waiting for its connection looks for a stop.
constexpr std::chrono::milliseconds OpenSlice{10};

std::int64_t SteadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void CloseQuietly(TCPStream& stream)
{
    try {
        stream.Close();
    } catch (const std::exception&) {
        // The socket counts as closed all the same.
    }
}

} // namespace

DobotE6Feedback::DobotE6Feedback(const DobotE6Settings& settings)
    : m_host(settings.host), m_port(settings.feedbackPort),
      m_readTimeoutSeconds(settings.feedbackReadTimeoutSeconds), m_retryPause(settings.feedbackRetryPause),
      m_errorPause(settings.feedbackErrorPause)
{
}

DobotE6Feedback::~DobotE6Feedback()
{
    Stop();
}

void DobotE6Feedback::Start()
{
    Stop();
    m_stop = false;
    m_thread = std::thread([this] { ReaderLoop(); });
}

void DobotE6Feedback::Stop()
{
    {
        std::lock_guard lock(m_pauseMutex);
        m_stop = true;
    }
    m_pauseWake.notify_all();
    {
        // A read waits for the controller up to its time-out: closing the
        // stream ends the wait now.
        std::lock_guard lock(m_streamMutex);
        if (m_stream)
            CloseQuietly(*m_stream);
    }
    if (m_thread.joinable())
        m_thread.join();
}

bool DobotE6Feedback::Publish(std::shared_ptr<TCPStream> stream)
{
    std::lock_guard lock(m_streamMutex);
    m_stream = std::move(stream);
    // Stop sets the flag before it takes the lock: either it sees this
    // stream, or the reader sees the flag.
    return !m_stop;
}

DobotRealtimeFeedback DobotE6Feedback::GetFeedback() const
{
    std::lock_guard lock(m_feedbackMutex);
    return m_latest;
}

std::int32_t DobotE6Feedback::GetRobotMode() const
{
    return GetFeedback().RobotMode();
}

std::array<double, 6> DobotE6Feedback::GetToolPose() const
{
    return GetFeedback().ToolPose();
}

std::array<float, 3> DobotE6Feedback::GetToolPosition() const
{
    const auto pose = GetToolPose();
    return {static_cast<float>(pose[0]) * 0.001f, static_cast<float>(pose[1]) * 0.001f,
            static_cast<float>(pose[2]) * 0.001f};
}

bool DobotE6Feedback::IsFeedbackFresh(std::int32_t milliseconds) const
{
    const std::int64_t last = m_lastFeedbackMs;
    return last != 0 && SteadyMilliseconds() - last <= milliseconds;
}

bool DobotE6Feedback::Pause(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_pauseMutex);
    return !m_pauseWake.wait_for(lock, duration, [this] { return m_stop.load(); });
}

void DobotE6Feedback::Store(const std::uint8_t* packet)
{
    {
        std::lock_guard lock(m_feedbackMutex);
        std::memcpy(m_latest.bytes.data(), packet, DobotRealtimeFeedback::Size);
    }
    m_lastFeedbackMs = SteadyMilliseconds();
    ++m_packetsKept;
}

void DobotE6Feedback::ReaderLoop()
{
    std::vector<std::uint8_t> receive(DobotRealtimeFeedback::Size);
    DobotFeedbackAssembler assembler;
    std::shared_ptr<TCPStream> stream;
    bool firstAttempt = true;
    const auto store = [this](const std::uint8_t* packet) { Store(packet); };

    while (!m_stop) {
        if (!stream) {
            assembler.Clear();
            Result<> opened;
            try {
                stream = TCPStream::Create();
                stream->SetTimeout(m_readTimeoutSeconds);
                if (!Publish(stream))
                    break;
                // A port that accepts nothing holds the open for its whole
                // limit (5 s): wait in slices, and on a stop leave the open to
                // end on its own (the stream closed by Stop ends it early).
                auto pending = stream->OpenAsync(m_host, m_port);
                while (pending.wait_for(OpenSlice) != std::future_status::ready)
                    if (m_stop)
                        break;
                if (m_stop)
                    break;
                opened = pending.get();
            } catch (const std::exception& e) {
                opened = Fail(boost::system::errc::make_error_code(boost::system::errc::not_connected));
                LogError("[Dobot E6] Feedback stream unavailable: {}", e.what());
            }
            if (!opened) {
                // A stream that tried once counts as open: start afresh next time.
                Publish(nullptr);
                stream.reset();
                if (firstAttempt)
                    LogWarning("[Dobot E6] Could not connect to RTF port {}. Retrying in background...", m_port);
                firstAttempt = false;
                Pause(m_retryPause);
                continue;
            }
            firstAttempt = false;
            LogInfo("[Dobot E6] Connected to RTF telemetry stream on port {}.", m_port);
        }

        const auto read = stream->Read(receive.data(), receive.size());
        if (read && *read > 0) {
            assembler.Feed(std::span(receive.data(), static_cast<std::size_t>(*read)), store);
            continue;
        }
        if (m_stop)
            break;
        // A time-out cuts a packet: what arrived of it is worthless.
        assembler.Clear();
        if (!read && read.error() == boost::system::errc::timed_out)
            continue;
        // The controller closed the connection or it broke: reconnect, but
        // not faster than the pause allows, so a dead peer is not hammered.
        CloseQuietly(*stream);
        Publish(nullptr);
        stream.reset();
        Pause(m_errorPause);
    }
    Publish(nullptr);
    if (stream)
        CloseQuietly(*stream);
}

} // namespace qel
