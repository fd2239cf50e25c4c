/*
 * Plays a scanner board for tests: one background thread reads request frames from a
 * pseudo-terminal or a loopback TCP connection and answers them. Bytes go from Serve through Feed,
 * which cuts them into whole frames, to Handle, which logs each request, builds the reply and
 * spoils it if the test asked for that. The test's own threads script the answers and read the
 * logs under m_mutex, which the serving thread takes too. Replies are written with the mutex
 * released.
 */
#include "support/TravixBoardSimulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace qel::test {

TravixBoardSimulator::TravixBoardSimulator(Link link) : m_link(link)
{
    // The length is passed because the bytes hold a zero, where a plain C string would end.
    SetIdentity(std::string("#002\3ABC\0\1x\2yz", 14));
    if (link == Link::Pty)
        m_pty = std::make_unique<PtyPair>();
    else
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(m_listener, 4) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("Travix simulator: cannot listen on loopback");
        // The bind asked for port 0, so the system chose a free one, and getsockname wrote it back
        // in network byte order.
        m_port = ntohs(address.sin_port);
    }
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("Travix simulator: pipe failed");
    // Started last, because Serve uses the link and the wake pipe from its first step without a
    // lock.
    m_thread = std::thread([this] { Serve(); });
}

TravixBoardSimulator::~TravixBoardSimulator()
{
    // Serve sleeps in poll without a time-out, so this byte is what wakes it to leave. The
    // descriptors are closed after the join, while no thread polls them any more.
    const char stop = 1;
    (void)!::write(m_wake[1], &stop, 1);
    m_thread.join();
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    if (m_listener >= 0)
        ::close(m_listener);
}

std::string TravixBoardSimulator::PortPath() const
{
    return m_pty ? m_pty->SlavePath() : std::string();
}

std::string TravixBoardSimulator::PortText() const
{
    return std::to_string(m_port);
}

void TravixBoardSimulator::SetHardwareId(std::uint16_t id)
{
    std::lock_guard lock(m_mutex);
    m_hardwareId = id;
}

void TravixBoardSimulator::SetIdentity(std::string bytes)
{
    // Counted before the move, which may leave bytes empty.
    const auto count = static_cast<std::int32_t>(bytes.size());
    SetIdentity(count, std::move(bytes));
}

void TravixBoardSimulator::SetIdentity(std::int32_t count, std::string bytes)
{
    std::lock_guard lock(m_mutex);
    m_identityCount = count;
    m_identity = std::move(bytes);
}

void TravixBoardSimulator::Misanswer(char command, Fault how, int times)
{
    std::lock_guard lock(m_mutex);
    // Each request of the command takes one fault from the front, so calls with different faults
    // add up in order.
    for (int i = 0; i < times; ++i)
        m_faults[command].push_back(how);
}

void TravixBoardSimulator::AnswerRaw(char command, std::string bytes)
{
    std::lock_guard lock(m_mutex);
    // Holds one answer per command: a second call before the request arrives replaces the first.
    m_raw[command] = std::move(bytes);
}

void TravixBoardSimulator::SetSilent(bool silent)
{
    std::lock_guard lock(m_mutex);
    m_silent = silent;
}

std::vector<std::string> TravixBoardSimulator::Requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t TravixBoardSimulator::Count(char command) const
{
    std::lock_guard lock(m_mutex);
    std::size_t count = 0;
    for (const auto& r : m_requests)
        count += r.size() > 3 && r[3] == command ? 1 : 0;
    return count;
}

std::vector<TravixBoardSimulator::Switch> TravixBoardSimulator::Switches() const
{
    std::lock_guard lock(m_mutex);
    return m_switches;
}

bool TravixBoardSimulator::WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] {
        // A condition that calls Requests, Count or Switches locks m_mutex itself, so holding it
        // here would deadlock. wait_for expects it locked again when the predicate returns.
        lock.unlock();
        const bool done = condition();
        lock.lock();
        return done;
    });
}

// Lays out start byte 02, a zero, the length of command plus payload, the command, the payload,
// the checksum and end byte 03. Command 'a' with one zero byte gives 02 00 02 61 00 63 03, as 02 +
// 61 + 00 is 63 in hex. The length is a single byte, so a payload may have at most 254 bytes.
std::string TravixBoardSimulator::Frame(char command, const std::string& payload)
{
    std::string frame{'\x02', '\0', static_cast<char>(payload.size() + 1), command};
    frame += payload;
    unsigned sum = 0;
    for (std::size_t i = 1; i < frame.size(); ++i)
        sum += static_cast<std::uint8_t>(frame[i]);
    frame.push_back(static_cast<char>(sum & 0xFF));
    frame.push_back('\x03');
    return frame;
}

void TravixBoardSimulator::SendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size())
    {
        // A write may take only part of the bytes, so the loop goes on from where it stopped. An
        // error other than an interruption drops the rest quietly.
        const auto n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

void TravixBoardSimulator::Serve()
{
    int connection = m_pty ? m_pty->MasterFd() : -1;
    char buffer[512];
    while (true)
    {
        // Watches the listener only while no client is connected, so TCP clients are served one at
        // a time and a second one waits in the backlog.
        pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {connection >= 0 ? connection : m_listener, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents != 0)
            break;
        if (fds[1].revents == 0)
            continue;
        if (connection < 0)
        {
            connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            // Half a frame left by the previous client must not join the first bytes of this one.
            m_pending.clear();
            continue;
        }
        const auto n = ::read(connection, buffer, sizeof buffer);
        if (n <= 0)
        {
            if (n < 0 && errno == EINTR)
                continue;
            if (!m_pty)
            {
                ::close(connection);
                connection = -1;
                continue;
            }
            break;
        }
        Feed(connection, std::string(buffer, static_cast<std::size_t>(n)));
    }
    if (!m_pty && connection >= 0)
        ::close(connection);
}

void TravixBoardSimulator::Feed(int fd, const std::string& bytes)
{
    // A read can end inside a frame or hold several, so bytes gather here until whole frames can
    // be cut off. Only the serving thread touches m_pending, hence no lock.
    m_pending += bytes;
    while (true)
    {
        const auto start = m_pending.find('\x02');
        if (start == std::string::npos)
        {
            m_pending.clear();
            return;
        }
        m_pending.erase(0, start);
        if (m_pending.size() < 3)
            return;
        // The length byte counts command and payload; the five others are start, zero, length,
        // checksum and end. The cast keeps lengths from 128 up from turning negative where char is
        // signed.
        const std::size_t size = static_cast<std::uint8_t>(m_pending[2]) + 5u;
        if (m_pending.size() < size)
            return;
        const std::string frame = m_pending.substr(0, size);
        m_pending.erase(0, size);
        Handle(fd, frame);
    }
}

void TravixBoardSimulator::Handle(int fd, const std::string& frame)
{
    const char command = frame[3];
    std::string reply;
    {
        std::lock_guard lock(m_mutex);
        // Logged before the reply goes out, so a client that has its answer finds its request in
        // Requests.
        m_requests.push_back(frame);
        if (command == '0' && frame.size() >= 12)
        {
            auto byte = [&](std::size_t i) { return static_cast<int>(static_cast<std::uint8_t>(frame[i])); };
            // The two-byte fields come low byte first: 2C 01 in bytes 6 and 7 is 300.
            m_switches.push_back({byte(4), byte(5), byte(6) | (byte(7) << 8), byte(8) | (byte(9) << 8), byte(10)});
        }
        std::string payload;
        switch (command)
        {
        case 'c':
            // Low byte first as well: the default 5500 is sent as 7C 15.
            payload = {static_cast<char>(m_hardwareId & 0xFF), static_cast<char>(m_hardwareId >> 8)};
            break;
        case '6':
            for (int i = 0; i < 4; ++i)
                payload.push_back(static_cast<char>((static_cast<std::uint32_t>(m_identityCount) >> (8 * i)) & 0xFF));
            payload += m_identity;
            break;
        case 'a': payload = std::string(1, '\0'); break;
        default: break;
        }
        reply = Frame(command, payload);
        // A raw answer goes before a queued fault, which then stays for the next request of the
        // command.
        if (auto raw = m_raw.find(command); raw != m_raw.end())
        {
            reply = raw->second;
            m_raw.erase(raw);
        }
        else if (auto fault = m_faults.find(command); fault != m_faults.end() && !fault->second.empty())
        {
            const Fault how = fault->second.front();
            fault->second.pop_front();
            switch (how)
            {
            case Fault::Silence: reply.clear(); break;
            // The checksum is the last byte but one, before the end byte.
            case Fault::BadChecksum: reply[reply.size() - 2] = static_cast<char>(reply[reply.size() - 2] + 1); break;
            case Fault::WrongEcho: reply = Frame(static_cast<char>(command + 1), payload); break;
            case Fault::Noise: reply = std::string("\x55\x00", 2) + reply; break;
            }
        }
        // Comes last, so a silent board still logs the request and uses up its raw answer or
        // fault.
        if (m_silent)
            reply.clear();
    }
    SendAll(fd, reply);
    m_changed.notify_all();
}

} // namespace qel::test
