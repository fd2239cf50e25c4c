#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/LoopbackServer.h"

namespace qel::test {

// How the simulated controller answers one command.
struct DashboardReply
{
    enum class Kind
    {
        Reply,   // "errorId,{values},<command as received>;"
        Raw,     // exactly `text`
        Silence, // nothing
        Close,   // the connection is closed
    } kind = Kind::Reply;
    std::int32_t errorId = 0;
    std::string values; // between the braces, as sent
    std::string text;

    static DashboardReply Ok(std::string values = {}) { return {Kind::Reply, 0, std::move(values), {}}; }
    static DashboardReply Error(std::int32_t id, std::string values = {}) { return {Kind::Reply, id, std::move(values), {}}; }
    static DashboardReply Raw(std::string text) { return {Kind::Raw, 0, {}, std::move(text)}; }
    static DashboardReply Silence() { return {Kind::Silence, 0, {}, {}}; }
    static DashboardReply Close() { return {Kind::Close, 0, {}, {}}; }
};

// The E6 controller's dashboard on 127.0.0.1 (a port the system picks).
// A command ends where the parenthesis after its name closes; every reply
// ends in ";". It answers the commands of the dashboard protocol the way
// the controller does: 0 and empty values for the set-up commands, the
// alarm list for GetErrorID(), the joints for GetAngle() and InverseKin,
// and a new command identifier for every motion. Scripted replies take
// precedence. One thread serves every connection, in turn.
class DobotDashboardSimulator
{
public:
    // What becomes of the replies to the commands that follow one held back.
    enum class AfterHeld
    {
        AnsweredAtOnce, // before the held one, as a controller busy with one command answers others
        Queued,         // behind the held one, in the order they came
    };

    DobotDashboardSimulator();
    ~DobotDashboardSimulator();
    DobotDashboardSimulator(const DobotDashboardSimulator&) = delete;
    DobotDashboardSimulator& operator=(const DobotDashboardSimulator&) = delete;

    std::uint16_t Port() const { return m_port; }
    std::string PortText() const { return std::to_string(m_port); }

    // The reply to the command of that name ("PowerOn", "MovJ"); `times` = 0
    // keeps it for every later call, otherwise it is used that often.
    void On(std::string_view name, DashboardReply reply, unsigned times = 0);
    // What GetErrorID() lists between its braces, e.g. "[[22,0],[22]]".
    void SetErrorIds(std::string values);
    void SetAngles(const std::array<double, 6>& joints);
    // Called on the simulator's thread with every command before it is
    // answered (e.g. to change what a feedback simulator streams).
    void SetCommandHook(std::function<void(const std::string& command)> hook);
    // Which poses InverseKin reaches (X, Y, Z mm, Rx, Ry, Rz degrees); the
    // others are refused with error -1. Without a rule every pose is reached.
    void SetReachability(std::function<bool(const std::array<double, 6>& pose)> rule);
    // Called on the simulator's thread with every accepted motion and the
    // identifier it got, before the reply is sent.
    void SetMotionHandler(std::function<void(const std::string& command, std::uint64_t id)> handler);
    // How long the controller takes before each reply (a real one needs about 1 ms).
    void SetReplyDelay(std::chrono::microseconds delay);
    // The identifier the next accepted motion gets (then counting up).
    void SetNextCommandId(std::uint64_t id);

    // Holds back the reply to the next command of that name ("RelMovJTool"),
    // whatever it is (scripted, a raw text, silence, a closed connection),
    // until ReleaseReply, while the commands that follow are still read,
    // logged and handed to the hooks, and answered as `others` says.
    void HoldNextReply(std::string_view name, AfterHeld others = AfterHeld::AnsweredAtOnce);
    // Whether a reply came to be held within `limit`, and whether one is held now.
    bool WaitReplyHeld(std::chrono::milliseconds limit) const;
    bool ReplyHeld() const;
    // Sends the held reply and those queued behind it, or closes the
    // connection where the held reply was to close it. Also drops a hold
    // that no command has met yet.
    void ReleaseReply();

    // Every command received, as sent.
    std::vector<std::string> Commands() const;
    // How many times `command` (as sent) came.
    std::size_t Count(std::string_view command) const;
    bool WaitForCommands(std::size_t count, std::chrono::milliseconds limit) const;
    // Whether `command` (as sent) has come `count` times in all, each handed
    // to the hooks (a simulated arm has reacted to it), within `limit`. An
    // emergency stop is written, not answered, when the driver's call
    // returns: a test waits here to see it arrive.
    bool WaitForCommand(std::string_view command, std::size_t count, std::chrono::milliseconds limit) const;
    std::size_t Connections() const;

    void Stop();

    // The six numbers after `after` in a command ("InverseKin(", "pose={").
    static std::array<double, 6> ReadPose(const std::string& command, std::string_view after);

private:
    using Peer = LoopbackPeer;
    struct Script
    {
        DashboardReply reply;
        unsigned remaining;
    };

    // A reply as it goes on the wire; none for silence, closed for a close.
    struct Wire
    {
        DashboardReply::Kind kind;
        std::string bytes;
    };
    // The reply held back and those queued behind it, on a duplicate of the
    // peer's descriptor, which stays valid however the serving thread deals
    // with the peer meanwhile.
    struct Hold
    {
        std::string name;
        AfterHeld others = AfterHeld::AnsweredAtOnce;
        bool armed = false;
        int peer = -1; // the descriptor the serving thread knows the peer by
        int fd = -1;
        std::vector<Wire> replies;
    };

    void Serve();
    // False when the connection is to be closed.
    bool Handle(Peer& peer, const std::string& command);
    // Sends the reply now, or keeps it for the hold. False when the
    // connection is to be closed.
    bool Deliver(Peer& peer, const std::string& name, Wire wire);
    // With m_sendMutex held; false when the connection was closed.
    static bool Put(int fd, const Wire& wire);

    int m_listen = -1;
    int m_wake = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::map<std::string, Script, std::less<>> m_scripts;
    std::string m_errorIds = "[]";
    std::array<double, 6> m_angles{0, 0, -90, 0, 0, 0};
    std::function<void(const std::string&)> m_hook;
    std::function<bool(const std::array<double, 6>&)> m_reachable;
    std::chrono::microseconds m_replyDelay{0};
    std::function<void(const std::string&, std::uint64_t)> m_motion;
    std::uint64_t m_nextCommandId = 1;
    std::vector<std::string> m_commands;
    // The commands whose hooks have run, in the order they came.
    std::vector<std::string> m_hooked;
    std::size_t m_connections = 0;
    // Every reply goes out under it, so the held ones keep their order.
    std::mutex m_sendMutex;
    Hold m_hold; // under m_mutex; its descriptor written under m_sendMutex too
};

// A reply held back at the simulated controller for the life of the scope
// (DobotDashboardSimulator::HoldNextReply), or until Release.
class HeldReply
{
public:
    HeldReply(DobotDashboardSimulator& controller, std::string_view name,
              DobotDashboardSimulator::AfterHeld others = DobotDashboardSimulator::AfterHeld::AnsweredAtOnce)
        : m_controller(controller)
    {
        m_controller.HoldNextReply(name, others);
    }
    ~HeldReply() { m_controller.ReleaseReply(); }
    HeldReply(const HeldReply&) = delete;
    HeldReply& operator=(const HeldReply&) = delete;

    bool WaitHeld(std::chrono::milliseconds limit) const { return m_controller.WaitReplyHeld(limit); }
    bool Held() const { return m_controller.ReplyHeld(); }
    void Release() { m_controller.ReleaseReply(); }

private:
    DobotDashboardSimulator& m_controller;
};

} // namespace qel::test
