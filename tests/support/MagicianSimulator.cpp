/*
 * Plays a robot arm's controller at the master end of a pseudo-terminal. The serving thread cuts
 * incoming bytes into frames, and Handle runs each one against the simulated state, answers
 * through Reply and records it for the test. No timer drives the motion: Advance compares the
 * clock with a move's start whenever a frame is handled or a test asks for Pose or Homed. Test
 * threads and the serving thread share the state under m_mutex, and m_changed wakes tests that
 * wait for frames or for a held answer.
 */
#include "support/MagicianSimulator.h"

#include <bit>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "support/Fd.h"

namespace qel::test {
namespace {

// Puts the lowest byte first: 0x0102 in 4 bytes becomes 02 01 00 00.
std::string LittleEndian(std::uint64_t value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

std::string FloatBytes(float value)
{
    return LittleEndian(std::bit_cast<std::uint32_t>(value), 4);
}

// The length byte counts id, control and parameters but not the checksum, so it can describe at
// most 253 parameter bytes. The checksum brings the sum of id, control and parameters to 0 modulo
// 256: id 10 with control 0 and no parameters gives AA AA 02 0A 00 F6.
std::string MakeFrame(std::uint8_t id, std::uint8_t control, const std::string& parameters)
{
    std::string frame = "\xAA\xAA";
    frame.push_back(static_cast<char>(parameters.size() + 2));
    frame.push_back(static_cast<char>(id));
    frame.push_back(static_cast<char>(control));
    frame += parameters;
    std::uint8_t sum = static_cast<std::uint8_t>(id + control);
    for (char c : parameters)
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
    frame.push_back(static_cast<char>(static_cast<std::uint8_t>(0x100 - sum)));
    return frame;
}

// These ids take m_moveDuration to finish; other commands take effect as soon as their turn comes.
bool IsMove(std::uint8_t id)
{
    return id == 84 || id == 86 || id == 31;
}

} // namespace

// Reads from the highest byte down, so 00 00 80 3F becomes 0x3F800000, which is 1.0. Parameters
// that end too early make at() throw std::out_of_range.
float MagicianSimulator::Frame::FloatAt(std::size_t offset) const
{
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i)
        bits = (bits << 8) | static_cast<std::uint8_t>(parameters.at(offset + static_cast<std::size_t>(i)));
    return std::bit_cast<float>(bits);
}

MagicianSimulator::MagicianSimulator()
{
    // The pipe has to exist before the thread starts, because Serve polls its read end.
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    m_thread = std::thread([this] { Serve(); });
}

MagicianSimulator::~MagicianSimulator()
{
    const char stop = 'x';
    (void)!::write(m_wake[1], &stop, 1);
    // The pipe ends are closed after the join, since the thread polls one of them until it
    // returns.
    m_thread.join();
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

// Also affects a move already under way, because Advance compares its elapsed time with the
// current value.
void MagicianSimulator::SetMoveDuration(std::chrono::milliseconds duration)
{
    std::lock_guard lock(m_mutex);
    m_moveDuration = duration;
}

// A stalled move keeps its start time. Once the stall is lifted, the next Advance finishes it if
// its duration has passed by then.
void MagicianSimulator::StallMoves(bool stall)
{
    std::lock_guard lock(m_mutex);
    m_stall = stall;
}

void MagicianSimulator::SetAlarms(const std::array<std::uint8_t, 8>& alarms)
{
    std::lock_guard lock(m_mutex);
    m_alarms = alarms;
}

void MagicianSimulator::SetIdentity(std::string name, std::string serial)
{
    std::lock_guard lock(m_mutex);
    m_name = std::move(name);
    m_serial = std::move(serial);
}

// Takes effect at once, but a move that finishes later overwrites it.
void MagicianSimulator::SetPose(float x, float y, float z)
{
    std::lock_guard lock(m_mutex);
    m_pose = {x, y, z};
}

void MagicianSimulator::SetRailPosition(float rail)
{
    std::lock_guard lock(m_mutex);
    m_rail = rail;
}

void MagicianSimulator::SetRailEnabled(bool enabled)
{
    std::lock_guard lock(m_mutex);
    m_railEnabled = enabled;
}

// Spoils one reply: Reply removes the entry when it uses it. A second call for the same id before
// that replaces the first.
void MagicianSimulator::Misanswer(std::uint8_t id, Misreply how)
{
    std::lock_guard lock(m_mutex);
    m_misreplies[id] = how;
}

// Unlike Misanswer this stays in force until it is switched off, and it concerns queued requests
// with id 31.
void MagicianSimulator::AnswerHomeWithoutIndex(bool without)
{
    std::lock_guard lock(m_mutex);
    m_homeWithoutIndex = without;
}

// The bytes replace one whole reply, with no frame or checksum added. They go before a Misanswer
// for the same id, which then waits for the next request.
void MagicianSimulator::AnswerRaw(std::uint8_t id, std::string bytes)
{
    std::lock_guard lock(m_mutex);
    m_raw[id] = std::move(bytes);
}

// Catches the next reply to this id and no further one; `later` decides what happens to replies
// that come while it is held.
void MagicianSimulator::HoldAnswer(std::uint8_t id, Later later)
{
    std::lock_guard lock(m_mutex);
    m_holdId = id;
    m_later = later;
}

bool MagicianSimulator::WaitForHeld(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [this] { return m_held.has_value(); });
}

bool MagicianSimulator::Holding() const
{
    std::lock_guard lock(m_mutex);
    return m_held.has_value();
}

// The held reply goes out before those that waited behind it. With `send` false it is dropped, but
// the ones behind it are still written. A hold that has not caught a reply yet is cancelled too.
void MagicianSimulator::ReleaseHeld(bool send)
{
    std::lock_guard lock(m_mutex);
    if (m_held && send && !m_held->empty())
        WriteAll(m_pty.MasterFd(), *m_held);
    if (!m_heldBehind.empty())
        WriteAll(m_pty.MasterFd(), m_heldBehind);
    m_held.reset();
    m_heldBehind.clear();
    m_holdId.reset();
    m_changed.notify_all();
}

std::vector<MagicianSimulator::Frame> MagicianSimulator::Frames() const
{
    std::lock_guard lock(m_mutex);
    return m_frames;
}

// Filters the copy that Frames returns, so the lock is not held during the search.
std::vector<MagicianSimulator::Frame> MagicianSimulator::FramesWithId(std::uint8_t id) const
{
    std::vector<Frame> matching;
    for (auto& frame : Frames())
        if (frame.id == id)
            matching.push_back(frame);
    return matching;
}

std::size_t MagicianSimulator::Count(std::uint8_t id) const
{
    return FramesWithId(id).size();
}

// The condition runs with m_mutex held, so it should judge by the vector it is given and not call
// methods here that lock. A frame it sees has already been through Reply.
bool MagicianSimulator::WaitUntil(const std::function<bool(const std::vector<Frame>&)>& condition,
                                  std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return condition(m_frames); });
}

std::array<float, 3> MagicianSimulator::Pose()
{
    std::lock_guard lock(m_mutex);
    // Finishes moves whose time has passed since the last look; otherwise the pose would be out of
    // date.
    Advance(std::chrono::steady_clock::now());
    return m_pose;
}

std::vector<MagicianSimulator::Frame> MagicianSimulator::CutMoves() const
{
    std::lock_guard lock(m_mutex);
    return m_cut;
}

bool MagicianSimulator::Homed()
{
    std::lock_guard lock(m_mutex);
    Advance(std::chrono::steady_clock::now());
    return m_homed;
}

void MagicianSimulator::Serve()
{
    // Keeps the bytes of an incomplete frame from one read to the next.
    std::string pending;
    for (;;) {
        pollfd fds[2] = {{m_pty.MasterFd(), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents != 0)
            return;
        char buffer[512];
        const auto n = ::read(m_pty.MasterFd(), buffer, sizeof buffer);
        if (n <= 0)
            continue;
        pending.append(buffer, static_cast<std::size_t>(n));
        for (;;) {
            const auto start = pending.find("\xAA\xAA");
            if (start == std::string::npos) {
                pending.clear();
                break;
            }
            // Drops whatever precedes the two header bytes, so that the length is at index 2.
            pending.erase(0, start);
            if (pending.size() < 3)
                break;
            const std::size_t length = static_cast<std::uint8_t>(pending[2]);
            // Two header bytes, the length byte and the checksum make 4 bytes around the counted
            // part: length 2 means a frame of 6 bytes.
            if (pending.size() < 4 + length)
                break;
            Frame frame;
            frame.raw = pending.substr(0, 4 + length);
            frame.id = static_cast<std::uint8_t>(pending[3]);
            // With a length of 1 the byte at index 4 is already the checksum, so control is taken
            // as 0.
            frame.control = length >= 2 ? static_cast<std::uint8_t>(pending[4]) : 0;
            if (length > 2)
                frame.parameters = pending.substr(5, length - 2);
            pending.erase(0, 4 + length);
            Handle(std::move(frame));
        }
    }
}

// Expects m_mutex to be held. Scripted raw bytes come first, then a scripted fault, then the
// regular frame; what results may still be held back below.
void MagicianSimulator::Reply(const Frame& request, const std::string& parameters)
{
    std::string bytes;
    if (auto raw = m_raw.find(request.id); raw != m_raw.end()) {
        bytes = raw->second;
        m_raw.erase(raw);
    }
    else if (auto mis = m_misreplies.find(request.id); mis != m_misreplies.end()) {
        switch (mis->second) {
        case Misreply::Silence: break;
        // Announces a body that never follows, so a reader that trusts the length is left waiting.
        case Misreply::HeaderOnly: bytes = std::string("\xAA\xAA", 2) + static_cast<char>(parameters.size() + 2); break;
        // The frame is well formed, with a matching checksum; just its id is one too high.
        case Misreply::WrongId:
            bytes = MakeFrame(static_cast<std::uint8_t>(request.id + 1), request.control, parameters);
            break;
        case Misreply::NoParameters: bytes = MakeFrame(request.id, request.control, {}); break;
        }
        m_misreplies.erase(mis);
    }
    else {
        bytes = MakeFrame(request.id, request.control, parameters);
    }
    if (m_holdId == request.id) {
        m_holdId.reset();
        // An empty reply from Misreply::Silence is held as well, so WaitForHeld still succeeds and
        // ReleaseHeld then writes nothing for it.
        m_held = std::move(bytes);
        return;
    }
    // With another setting of m_later the reply is written now and overtakes the held one.
    if (m_held && m_later == Later::AnsweredAfterIt) {
        m_heldBehind += bytes;
        return;
    }
    if (!bytes.empty())
        WriteAll(m_pty.MasterFd(), bytes);
}

// The index goes back to the driver as the answer. Advance copies it to m_current when the entry
// starts, and clearing the queue does not restart the numbering.
std::uint64_t MagicianSimulator::Enqueue(const Frame& frame)
{
    const auto index = m_nextIndex++;
    m_queue.push_back({index, frame});
    return index;
}

void MagicianSimulator::Apply(const Frame& frame)
{
    // The coordinates are three floats at offsets 1, 5 and 9, behind one byte that is not used
    // here. The pose jumps to the target when the move ends, with no positions in between.
    if (frame.id == 84) {
        m_pose = {frame.FloatAt(1), frame.FloatAt(5), frame.FloatAt(9)};
    }
    else if (frame.id == 86) {
        m_pose = {frame.FloatAt(1), frame.FloatAt(5), frame.FloatAt(9)};
        // The float at offset 13 is skipped; the rail position is the one after it.
        m_rail = frame.FloatAt(17);
    }
    else if (frame.id == 31) {
        m_pose = {200.0f, 0.0f, 75.0f};
        m_homed = true;
    }
    else if (frame.id == 73 && frame.parameters.size() >= 2 && frame.parameters[0] == 0) {
        // A Cartesian jog start moves the arm one fixed step at once, so that
        // tests see where it went without timing the motion; the idle jog
        // (command 0) that stops a real arm changes nothing here.
        constexpr float step = 5.0f;
        switch (frame.parameters[1]) {
        case 1: m_pose[0] += step; break;
        case 2: m_pose[0] -= step; break;
        case 3: m_pose[1] += step; break;
        case 4: m_pose[1] -= step; break;
        case 5: m_pose[2] += step; break;
        case 6: m_pose[2] -= step; break;
        default: break;
        }
    }
}

// Expects m_mutex to be held. An immediate move and the queue progress independently, so both can
// be under way at once.
void MagicianSimulator::Advance(std::chrono::steady_clock::time_point now)
{
    if (m_immediate && !m_stall && now - m_immediateSince >= m_moveDuration) {
        Apply(*m_immediate);
        m_immediate.reset();
    }
    for (;;) {
        if (m_currentActive) {
            // Queued commands that are not moves finish at once, even while moves are stalled.
            if (IsMove(m_currentFrame.id) && (m_stall || now - m_currentSince < m_moveDuration))
                return;
            Apply(m_currentFrame);
            m_currentActive = false;
        }
        // Stopping the queue keeps the next entry from starting, but the current one was still
        // allowed to finish above.
        if (!m_queueRunning || m_queue.empty())
            return;
        m_current = m_queue.front().index;
        m_currentFrame = std::move(m_queue.front().frame);
        m_queue.pop_front();
        if (m_currentFrame.id == 31)
            m_homed = false;
        // An entry starts when this call notices it, not when the previous one was due to end.
        // With a duration of 100 ms and a call 250 ms after the first move began, the second
        // begins at 250 and is due at 350.
        m_currentSince = now;
        m_currentActive = true;
    }
}

void MagicianSimulator::Handle(Frame frame)
{
    std::lock_guard lock(m_mutex);
    // Moves already due finish before the request is looked at, so reads see their result and a
    // clear does not count them as cut.
    Advance(std::chrono::steady_clock::now());
    std::string answer;
    switch (frame.id) {
    case 0: answer = m_serial + '\0'; break;
    case 1: answer = m_name + '\0'; break;
    case 3:
        // A write leaves the answer without parameters, and one with no parameters turns the rail
        // off.
        if (frame.Write())
            m_railEnabled = !frame.parameters.empty() && frame.parameters[0] != 0;
        else
            answer = std::string(1, m_railEnabled ? '\x01' : '\x00');
        break;
    // The answer has 32 bytes: three pose floats, a zero float and 16 zero bytes.
    case 10:
        answer = FloatBytes(m_pose[0]) + FloatBytes(m_pose[1]) + FloatBytes(m_pose[2]) + FloatBytes(0) +
                 std::string(16, '\0');
        break;
    case 13: answer = FloatBytes(m_rail); break;
    case 20:
        if (frame.Write())
            m_alarms = {};
        else
            answer.assign(m_alarms.begin(), m_alarms.end());
        break;
    case 31:
    case 73:
    case 84:
    case 86:
    case 110:
        if (frame.Queued()) {
            answer = LittleEndian(Enqueue(frame), 8);
            // The command stays queued and will run; just its index is left out of the answer.
            if (frame.id == 31 && m_homeWithoutIndex)
                answer.clear();
        }
        else if (IsMove(frame.id)) {
            if (frame.id == 31)
                m_homed = false;
            // Replaces an immediate move still under way, which is not added to m_cut.
            m_immediate = frame;
            m_immediateSince = std::chrono::steady_clock::now();
        }
        else {
            Apply(frame);
        }
        break;
    case 240: m_queueRunning = true; break;
    case 241: m_queueRunning = false; break;
    // Stops and empties the queue and abandons moves in progress. They go to m_cut and are not
    // applied, so the pose stays where it was before them.
    case 242:
        m_queueRunning = false;
        m_queue.clear();
        if (m_currentActive && IsMove(m_currentFrame.id))
            m_cut.push_back(m_currentFrame);
        m_currentActive = false;
        if (m_immediate)
            m_cut.push_back(*m_immediate);
        m_immediate.reset();
        break;
    // Drops waiting entries only: the current move goes on and the queue keeps its running state.
    case 245: m_queue.clear(); break;
    // The index of the entry started last, which stays the same after that entry has finished.
    case 246: answer = LittleEndian(m_current, 8); break;
    default: break;
    }
    // Starts an entry this frame has just queued or released. The answer is already built and does
    // not reflect it.
    Advance(std::chrono::steady_clock::now());
    // Replying comes before recording: the frame is moved away next, and a test woken by it can
    // count on the answer being written, held or deliberately left out.
    Reply(frame, answer);
    m_frames.push_back(std::move(frame));
    m_changed.notify_all();
}

} // namespace qel::test
