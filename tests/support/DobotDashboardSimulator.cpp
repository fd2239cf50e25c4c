/*
 * Answers dashboard commands over loopback TCP from one serving thread, so tests can script, delay
 * or hold back replies. Serve cuts the received bytes into commands, Handle logs each one, picks
 * its reply and runs the callbacks, and Deliver either sends the reply through Put or parks it in
 * m_hold until ReleaseReply. The test's threads and the serving thread share the scripts, logs and
 * hold under m_mutex, and m_changed wakes the waiting calls. Where both locks are needed,
 * m_sendMutex is taken before m_mutex.
 */
#include "support/DobotDashboardSimulator.h"
#include "support/LoopbackServer.h"

#include <cstdio>
#include <thread>

#include <algorithm>
#include <utility>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace qel::test {

namespace {

std::string_view Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    // Blank text has to leave here: substr with a start of npos would throw.
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Where the command at the front of `pending` ends (one past its closing
// parenthesis), or npos while it is incomplete.
std::size_t CommandEnd(const std::string& pending)
{
    int depth = 0;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        // Nested parentheses count, so "A(B(1))" ends at 7, not 6. A stray ")" at depth 0 is
        // skipped and becomes part of the command that follows it.
        if (pending[i] == '(')
            ++depth;
        else if (pending[i] == ')' && depth > 0 && --depth == 0)
            return i + 1;
    }
    return std::string::npos;
}

bool IsMotion(std::string_view name)
{
    return name == "MovJ" || name == "MovL" || name == "RelMovJTool" || name == "RelMovLTool" ||
           name == "RelJointMovJ" || name == "JointMovJ";
}

} // namespace

DobotDashboardSimulator::DobotDashboardSimulator()
{
    const LoopbackListener listener = OpenLoopbackListener("dashboard simulator");
    m_listen = listener.listen;
    m_wake = listener.wake;
    m_port = listener.port;
    // Started last, because Serve reads m_listen and m_wake without a lock.
    m_thread = std::thread([this] { Serve(); });
}

DobotDashboardSimulator::~DobotDashboardSimulator()
{
    // The server is stopped before m_wake is closed, since stopping still uses that descriptor.
    Stop();
    ::close(m_wake);
    // A hold that was never released still owns its duplicate descriptor; its replies are dropped
    // unsent.
    if (m_hold.fd >= 0)
        ::close(m_hold.fd);
}

void DobotDashboardSimulator::Stop()
{
    StopLoopbackServer(m_thread, m_wake, m_listen);
}

void DobotDashboardSimulator::On(std::string_view name, DashboardReply reply, unsigned times)
{
    std::lock_guard lock(m_mutex);
    // Replaces an earlier script of the same name together with what was left of its count.
    m_scripts[std::string(name)] = Script{std::move(reply), times};
}

void DobotDashboardSimulator::SetErrorIds(std::string values)
{
    std::lock_guard lock(m_mutex);
    m_errorIds = std::move(values);
}

void DobotDashboardSimulator::SetAngles(const std::array<double, 6>& joints)
{
    std::lock_guard lock(m_mutex);
    m_angles = joints;
}

void DobotDashboardSimulator::SetCommandHook(std::function<void(const std::string&)> hook)
{
    std::lock_guard lock(m_mutex);
    // Handle copies the hook for each command, so a command already under way may still call the
    // previous one after this returns.
    m_hook = std::move(hook);
}

void DobotDashboardSimulator::SetNextCommandId(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    m_nextCommandId = id;
}

std::vector<std::string> DobotDashboardSimulator::Commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

std::size_t DobotDashboardSimulator::Count(std::string_view command) const
{
    std::lock_guard lock(m_mutex);
    // Compares the whole command text, arguments included, unlike the scripts, which go by name
    // alone.
    return static_cast<std::size_t>(std::count(m_commands.begin(), m_commands.end(), command));
}

bool DobotDashboardSimulator::WaitForCommands(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    // Counts commands as they are logged, before their hooks run, so the effects of the last one
    // may still be pending when this returns true.
    return m_changed.wait_for(lock, limit, [&] { return m_commands.size() >= count; });
}

bool DobotDashboardSimulator::WaitForCommand(std::string_view command, std::size_t count,
                                             std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] {
        // Looks at m_hooked rather than m_commands, so both callbacks have returned for each
        // command counted here.
        return static_cast<std::size_t>(std::count(m_hooked.begin(), m_hooked.end(), command)) >= count;
    });
}

std::size_t DobotDashboardSimulator::Connections() const
{
    std::lock_guard lock(m_mutex);
    return m_connections;
}

void DobotDashboardSimulator::Serve()
{
    ServeLoopbackPeers(
        m_listen, m_wake, [](std::size_t) { return true; },
        [this] {
            std::lock_guard lock(m_mutex);
            ++m_connections;
        },
        [this](Peer& peer) {
            bool open = true;
            std::size_t end;
            // One read may bring several commands or part of one: with "ClearError()Stop()Mov"
            // pending, two are handled and "Mov" waits for more bytes. Once Handle returns false,
            // the commands still pending go unanswered.
            while (open && (end = CommandEnd(peer.pending)) != std::string::npos) {
                // A copy is needed, because the next line erases the bytes the view points into.
                const std::string command(Trim(std::string_view(peer.pending).substr(0, end)));
                peer.pending.erase(0, end);
                open = Handle(peer, command);
            }
            return open;
        });
}

void DobotDashboardSimulator::SetReachability(std::function<bool(const std::array<double, 6>&)> rule)
{
    std::lock_guard lock(m_mutex);
    m_reachable = std::move(rule);
}

void DobotDashboardSimulator::SetReplyDelay(std::chrono::microseconds delay)
{
    std::lock_guard lock(m_mutex);
    m_replyDelay = delay;
}

void DobotDashboardSimulator::SetMotionHandler(std::function<void(const std::string&, std::uint64_t)> handler)
{
    std::lock_guard lock(m_mutex);
    m_motion = std::move(handler);
}

// Parsing ends at the first thing that is not a number, and the remaining values stay 0; without
// `after` in the command all six are 0. "InverseKin(330,0,150,180,0,0)" read after "InverseKin("
// gives 330, 0, 150, 180, 0, 0.
std::array<double, 6> DobotDashboardSimulator::ReadPose(const std::string& command, std::string_view after)
{
    std::array<double, 6> pose{};
    const auto at = command.find(after);
    if (at != std::string::npos)
        std::sscanf(command.c_str() + at + after.size(), "%lf,%lf,%lf,%lf,%lf,%lf", &pose[0], &pose[1], &pose[2],
                    &pose[3], &pose[4], &pose[5]);
    return pose;
}

bool DobotDashboardSimulator::Handle(Peer& peer, const std::string& command)
{
    // CommandEnd lets a command through only with an opening parenthesis, so the name is what
    // stands before it: "MovJ(pose={...})" gives "MovJ".
    const std::string name(Trim(std::string_view(command).substr(0, command.find('('))));
    std::function<void(const std::string&)> hook;
    std::function<void(const std::string&, std::uint64_t)> motion;
    std::uint64_t motionId = 0;
    std::chrono::microseconds delay{0};
    DashboardReply reply;
    {
        std::lock_guard lock(m_mutex);
        m_commands.push_back(command);
        m_changed.notify_all();
        // Copied so that it runs without m_mutex: a hook may call the setters here, which lock
        // that same non-recursive mutex.
        hook = m_hook;
        delay = m_replyDelay;
        // A script set for 2 uses goes from 2 to 1 and is erased on the second; one set with 0
        // matches neither branch and stays. The reply is copied first, as erasing destroys the
        // script.
        if (auto script = m_scripts.find(name); script != m_scripts.end()) {
            reply = script->second.reply;
            if (script->second.remaining == 1)
                m_scripts.erase(script);
            else if (script->second.remaining > 1)
                --script->second.remaining;
        } else if (name == "GetErrorID") {
            // The list is read before the hook runs, so a hook that changes it on GetErrorID()
            // affects the next query, not this one.
            reply = DashboardReply::Ok(m_errorIds);
        } else if (name == "InverseKin" && m_reachable && !m_reachable(ReadPose(command, "InverseKin("))) {
            // The rule runs with m_mutex held, so it must not call back into the simulator's
            // locking methods.
            reply = DashboardReply::Error(-1);
        } else if (name == "GetAngle" || name == "InverseKin") {
            reply = DashboardReply::Ok(fmt::format("{}", fmt::join(m_angles, ",")));
        } else if (IsMotion(name)) {
            // Reached by unscripted motions only: a scripted one takes no identifier and its
            // handler is not called, even if the script reports success.
            motionId = m_nextCommandId++;
            motion = m_motion;
            reply = DashboardReply::Ok(std::to_string(motionId));
        } else {
            reply = DashboardReply::Ok();
        }
    }
    if (hook)
        hook(command);
    if (motion)
        motion(command, motionId);
    {
        // Logged a second time once both callbacks are done, which is what WaitForCommand relies
        // on.
        std::lock_guard lock(m_mutex);
        m_hooked.push_back(command);
        m_changed.notify_all();
    }
    // Sleeps without a lock, but on the only serving thread, so every other connection waits as
    // well.
    if (delay.count() > 0)
        std::this_thread::sleep_for(delay);
    Wire wire{reply.kind, {}};
    // The doubled braces print as literal ones: error 0 with values "7" for "MovJ(...)" goes out
    // as "0,{7},MovJ(...);".
    if (reply.kind == DashboardReply::Kind::Reply)
        wire.bytes = fmt::format("{},{{{}}},{};", reply.errorId, reply.values, command);
    else if (reply.kind == DashboardReply::Kind::Raw)
        wire.bytes = reply.text;
    return Deliver(peer, name, std::move(wire));
}

bool DobotDashboardSimulator::Deliver(Peer& peer, const std::string& name, Wire wire)
{
    // Kept until the reply is sent, so it cannot slip in between the held replies that
    // ReleaseReply is writing.
    std::lock_guard send(m_sendMutex);
    {
        std::lock_guard lock(m_mutex);
        if (m_hold.armed && name == m_hold.name) {
            m_hold.armed = false;
            m_hold.peer = peer.fd;
            m_hold.fd = ::fcntl(peer.fd, F_DUPFD_CLOEXEC, 0);
            m_hold.replies.push_back(std::move(wire));
            m_changed.notify_all();
            // The connection stays open even if the held reply is a close; that takes effect on
            // release.
            return true;
        }
        // Only replies to the same peer queue up; other connections are answered at once in either
        // mode.
        if (m_hold.fd >= 0 && m_hold.peer == peer.fd && m_hold.others == AfterHeld::Queued) {
            m_hold.replies.push_back(std::move(wire));
            return true;
        }
    }
    return Put(peer.fd, wire);
}

bool DobotDashboardSimulator::Put(int fd, const Wire& wire)
{
    switch (wire.kind) {
    case DashboardReply::Kind::Reply:
    case DashboardReply::Kind::Raw: return SendAll(fd, wire.bytes);
    case DashboardReply::Kind::Silence: return true;
    case DashboardReply::Kind::Close:
        // A held reply keeps a second descriptor of the connection open:
        // only a shutdown ends it for the peer.
        ::shutdown(fd, SHUT_RDWR);
        return false;
    }
    return true;
}

void DobotDashboardSimulator::HoldNextReply(std::string_view name, AfterHeld others)
{
    std::lock_guard lock(m_mutex);
    m_hold.name = std::string(name);
    m_hold.others = others;
    m_hold.armed = true;
}

bool DobotDashboardSimulator::WaitReplyHeld(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    // An armed hold is not enough: the descriptor is set only when a matching command has had its
    // reply held back.
    return m_changed.wait_for(lock, limit, [&] { return m_hold.fd >= 0; });
}

bool DobotDashboardSimulator::ReplyHeld() const
{
    std::lock_guard lock(m_mutex);
    return m_hold.fd >= 0;
}

void DobotDashboardSimulator::ReleaseReply()
{
    std::lock_guard send(m_sendMutex);
    Hold hold;
    {
        std::lock_guard lock(m_mutex);
        // Resetting the whole hold also disarms one that no command has met. A second release then
        // finds no descriptor and returns, so HeldReply may release early and again in its
        // destructor.
        hold = std::exchange(m_hold, Hold{});
        m_changed.notify_all();
    }
    if (hold.fd < 0)
        return;
    // After a failed send or a close, the replies queued behind it are dropped.
    for (const Wire& wire : hold.replies)
        if (!Put(hold.fd, wire))
            break;
    ::close(hold.fd);
}

} // namespace qel::test
