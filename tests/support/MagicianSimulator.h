#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/PtyPair.h"

namespace qel::test {

// A Magician arm on the master side of a pseudo-terminal: it answers every
// frame with a frame echoing the id, keeps a command queue whose moves end
// after a scripted delay, and reports pose, rail position and alarms. Moves
// change the pose when they end; the current queue index is that of the
// last command begun, as on the arm, so it passes a move only once a later
// command has begun. A Cartesian jog moves the pose 5 mm in its direction
// as soon as the queue runs it. Stopping (241) or clearing (245) the queue
// lets the move under way run to its end; only the forced stop (242) cuts
// it short, and the arm stays where the move began. A command sent without
// the queued flag runs at once, outside the queue, and its answer carries
// no index: such a move or home does not show in the current index.
class MagicianSimulator
{
public:
    struct Frame
    {
        std::uint8_t id = 0;
        std::uint8_t control = 0;
        std::string parameters;
        std::string raw;

        bool Write() const { return (control & 1) != 0; }
        bool Queued() const { return (control & 2) != 0; }
        float FloatAt(std::size_t offset) const;
    };

    // A way to answer the next request of one id wrongly.
    enum class Misreply
    {
        Silence,    // nothing at all
        HeaderOnly, // AA AA and a length, then nothing
        WrongId,    // a whole frame answering the id one higher
        NoParameters, // a whole frame with L = 2
    };

    MagicianSimulator();
    ~MagicianSimulator();
    MagicianSimulator(const MagicianSimulator&) = delete;
    MagicianSimulator& operator=(const MagicianSimulator&) = delete;

    const std::string& PortPath() const { return m_pty.SlavePath(); }

    void SetMoveDuration(std::chrono::milliseconds duration);
    // Moves begin but never end.
    void StallMoves(bool stall);
    void SetAlarms(const std::array<std::uint8_t, 8>& alarms);
    void SetIdentity(std::string name, std::string serial);
    void SetPose(float x, float y, float z);
    void SetRailPosition(float rail);
    void SetRailEnabled(bool enabled);
    void Misanswer(std::uint8_t id, Misreply how);
    // Every home (31) is answered without its queue index, queued or not.
    void AnswerHomeWithoutIndex(bool without);
    // Bytes sent as they stand in answer to the next request of the id.
    void AnswerRaw(std::uint8_t id, std::string bytes);
    // What the arm does, while it keeps an answer back, with the answers to
    // the requests that follow, which it reads, logs and acts on all the
    // same: sends them at once, or keeps them in their order behind the one
    // it keeps back.
    enum class Later
    {
        AnsweredAtOnce,
        AnsweredAfterIt,
    };

    // The answer to the next request of the id, whatever its form (see
    // Misanswer and AnswerRaw), is kept back until ReleaseHeld: the code
    // under test stays inside that exchange, at a moment the test chose,
    // while the test acts.
    void HoldAnswer(std::uint8_t id, Later later = Later::AnsweredAtOnce);
    // Waits until an answer is being kept back.
    bool WaitForHeld(std::chrono::milliseconds limit) const;
    // Whether an answer is being kept back now.
    bool Holding() const;
    // Sends the answer kept back, or drops it when the code under test has
    // given the exchange up; then the answers kept behind it.
    void ReleaseHeld(bool send = true);

    // Every request so far, in order.
    std::vector<Frame> Frames() const;
    std::vector<Frame> FramesWithId(std::uint8_t id) const;
    std::size_t Count(std::uint8_t id) const;
    // Waits until the predicate over the requests so far holds.
    bool WaitUntil(const std::function<bool(const std::vector<Frame>&)>& condition,
                   std::chrono::milliseconds limit) const;
    // Where the arm is now: a move whose time is up has ended, whether or
    // not anything was sent since.
    std::array<float, 3> Pose();
    // The moves a forced stop cut short, in order.
    std::vector<Frame> CutMoves() const;
    // Whether the last home begun has run to its end.
    bool Homed();

private:
    struct Queued
    {
        std::uint64_t index;
        Frame frame;
    };

    void Serve();
    void Handle(Frame frame);
    void Reply(const Frame& request, const std::string& parameters);
    void Advance(std::chrono::steady_clock::time_point now);
    std::uint64_t Enqueue(const Frame& frame);
    void Apply(const Frame& frame);

    PtyPair m_pty;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Frame> m_frames;
    std::map<std::uint8_t, Misreply> m_misreplies;
    std::map<std::uint8_t, std::string> m_raw;
    std::optional<std::uint8_t> m_holdId;
    Later m_later = Later::AnsweredAtOnce;
    std::optional<std::string> m_held;
    std::string m_heldBehind;

    std::chrono::milliseconds m_moveDuration{0};
    bool m_stall = false;
    std::array<std::uint8_t, 8> m_alarms{};
    std::string m_name = "Magician";
    std::string m_serial = "DM1234567";
    std::array<float, 3> m_pose{200.0f, 0.0f, 75.0f};
    float m_rail = 0.0f;
    bool m_railEnabled = false;

    bool m_queueRunning = false;
    std::deque<Queued> m_queue; // not yet begun
    std::uint64_t m_nextIndex = 1;
    std::uint64_t m_current = 0; // last command begun
    bool m_currentActive = false;
    Frame m_currentFrame;
    std::chrono::steady_clock::time_point m_currentSince{};
    std::vector<Frame> m_cut;
    // A move or home sent without the queued flag, while it runs.
    std::optional<Frame> m_immediate;
    std::chrono::steady_clock::time_point m_immediateSince{};
    bool m_homeWithoutIndex = false;
    bool m_homed = false;
};

} // namespace qel::test
