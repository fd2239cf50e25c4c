/*
 * Streams feedback packets to one loopback client from a background thread. Test threads change
 * only shared state under the mutex: a frame script, bytes to inject and fault requests. The
 * thread waits in poll for a stop, a new connection or the next due packet, builds the bytes under
 * the lock and sends them after releasing it, so a slow client does not block the setters.
 * Counters raised under the same lock wake the callers waiting for connections or packets.
 */
#include "support/DobotFeedbackSimulator.h"
#include "support/LoopbackServer.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace qel::test {

namespace {

// The caller keeps offset plus the size of T within the packet. The value lands in host byte
// order, and memcpy needs no alignment.
template <class T>
void Put(std::string& packet, std::size_t offset, T value)
{
    std::memcpy(packet.data() + offset, &value, sizeof value);
}

} // namespace

std::string MakeDobotFeedbackPacket(const DobotFeedbackFrame& frame)
{
    // The zero fill matters: every field not written below reads as zero.
    std::string packet(1440, '\0');
    Put<std::uint16_t>(packet, 0, 1440);
    // Going through uint32_t stops sign extension: mode -1 fills the eight bytes as
    // 0x00000000FFFFFFFF.
    Put<std::uint64_t>(packet, 24, static_cast<std::uint32_t>(frame.mode));
    Put<std::uint64_t>(packet, 48, 0x0123456789ABCDEFull);
    // Six doubles each: the joints fill bytes 432 to 479, the pose bytes 624 to 671.
    for (std::size_t i = 0; i < 6; ++i) {
        Put(packet, 432 + 8 * i, frame.joints[i]);
        Put(packet, 624 + 8 * i, frame.pose[i]);
    }
    Put(packet, 1112, frame.commandId);
    return packet;
}

DobotFeedbackSimulator::DobotFeedbackSimulator(std::chrono::microseconds period) : m_period(period)
{
    const LoopbackListener listener = OpenLoopbackListener("feedback simulator");
    m_listen = listener.listen;
    m_wake = listener.wake;
    m_port = listener.port;
    // Started last, because Serve reads the descriptors without the lock.
    m_thread = std::thread([this] { Serve(); });
}

DobotFeedbackSimulator::~DobotFeedbackSimulator()
{
    // Serve polls m_wake, so it is closed only after Stop.
    Stop();
    ::close(m_wake);
}

void DobotFeedbackSimulator::Stop()
{
    StopLoopbackServer(m_thread, m_wake, m_listen);
}

void DobotFeedbackSimulator::Play(std::deque<DobotFeedbackFrame> frames)
{
    std::lock_guard lock(m_mutex);
    // An empty script does not silence the stream: the frame sent last goes on repeating.
    m_script = std::move(frames);
}

void DobotFeedbackSimulator::Inject(std::string bytes)
{
    std::lock_guard lock(m_mutex);
    m_inject += bytes;
}

void DobotFeedbackSimulator::TearNextPacket(std::size_t keep)
{
    std::lock_guard lock(m_mutex);
    m_tear = keep;
}

void DobotFeedbackSimulator::StartConnectionsMidPacket(std::size_t offset)
{
    std::lock_guard lock(m_mutex);
    m_midPacket = offset;
}

void DobotFeedbackSimulator::SetGarbagePerPacket(std::size_t count)
{
    std::lock_guard lock(m_mutex);
    m_garbage = count;
}

void DobotFeedbackSimulator::DropConnection()
{
    std::lock_guard lock(m_mutex);
    // Without a client the request stays pending and closes the next one when its first packet is
    // due.
    m_drop = true;
}

std::size_t DobotFeedbackSimulator::Connections() const
{
    std::lock_guard lock(m_mutex);
    return m_connections;
}

bool DobotFeedbackSimulator::WaitForConnections(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    // Counts connections since construction, not open ones, so a count already reached returns at
    // once.
    return m_changed.wait_for(lock, limit, [&] { return m_connections >= count; });
}

std::uint64_t DobotFeedbackSimulator::PacketsSent() const
{
    std::lock_guard lock(m_mutex);
    return m_sent;
}

bool DobotFeedbackSimulator::WaitForPackets(std::uint64_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_sent >= count; });
}

std::chrono::nanoseconds DobotFeedbackSimulator::CpuTime() const
{
    clockid_t clock;
    timespec t{};
    if (::pthread_getcpuclockid(const_cast<std::thread&>(m_thread).native_handle(), &clock) != 0 ||
        ::clock_gettime(clock, &t) != 0)
        return {};
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// What goes on the wire for the next packet, under the lock.
std::string DobotFeedbackSimulator::NextBytes(bool fresh)
{
    std::string bytes = std::exchange(m_inject, {});
    for (std::size_t i = 0; i < m_garbage; ++i) {
        // Unsigned wrap-around is intended, and the fixed seed gives the same noise in every run.
        // 0xEF is the lowest byte of the check value at offset 48.
        m_noise = m_noise * 1664525u + 1013904223u;
        // 0xEF never appears, so no check value can form.
        bytes += static_cast<char>((m_noise >> 24) % 0xEF);
    }
    if (!m_script.empty()) {
        m_current = m_script.front();
        // The last frame stays in the script: A, B is sent as A, B, B and so on.
        if (m_script.size() > 1)
            m_script.pop_front();
    }
    std::string packet = MakeDobotFeedbackPacket(m_current);
    if (m_tear) {
        // Without the minimum, a length above 1440 would pad the packet with zeros.
        packet.resize(std::min(m_tear, packet.size()));
        m_tear = 0;
    }
    // Applied after a tear: keeping 1000 bytes and starting at 400 sends bytes 400 to 999.
    if (fresh && m_midPacket)
        packet.erase(0, std::min(m_midPacket, packet.size()));
    return bytes + packet;
}

void DobotFeedbackSimulator::Serve()
{
    int client = -1;
    bool fresh = false;
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        // Rounds down to whole milliseconds, so poll can return early; the check against `next`
        // below holds the packet back until it is due.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
        pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_listen, POLLIN, 0}};
        // With no client there is nothing to time, so poll waits without limit and uses no CPU.
        if (::poll(fds, 2, client < 0 ? -1 : static_cast<int>(std::max<long long>(wait, 0))) < 0)
            continue;
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                // A client that stops reading is dropped rather than blocking Stop.
                const timeval limit{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
                if (client >= 0)
                    ::close(client);
                client = fd;
                fresh = true;
                // Restarts the schedule, so the first packet goes out at once and idle time leaves
                // no backlog.
                next = std::chrono::steady_clock::now();
                std::lock_guard lock(m_mutex);
                ++m_connections;
                m_changed.notify_all();
            }
        }
        if (client < 0 || std::chrono::steady_clock::now() < next)
            continue;
        // Steps from the planned time, not from now, so delays do not add up; a late thread
        // catches up with packets sent back to back.
        next += m_period;
        std::string bytes;
        {
            std::lock_guard lock(m_mutex);
            if (std::exchange(m_drop, false)) {
                ::close(std::exchange(client, -1));
                continue;
            }
            bytes = NextBytes(std::exchange(fresh, false));
        }
        // A packet that fails here is not counted, though its frame has already left the script.
        if (!SendAll(client, bytes)) {
            ::close(std::exchange(client, -1));
            continue;
        }
        std::lock_guard lock(m_mutex);
        ++m_sent;
        m_changed.notify_all();
    }
    if (client >= 0)
        ::close(client);
}

} // namespace qel::test
