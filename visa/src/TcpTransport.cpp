#include "TcpTransport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qel::visa {

namespace {

constexpr std::size_t ReceiveChunk = 64 * 1024;

ViStatus ConnectOne(const addrinfo& ai, const Deadline& deadline, int& out)
{
    int s = ::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
    if (s < 0)
        return VI_ERROR_SYSTEM_ERROR;
    if (::connect(s, ai.ai_addr, ai.ai_addrlen) != 0)
    {
        if (errno != EINPROGRESS)
        {
            ::close(s);
            return VI_ERROR_RSRC_NFOUND;
        }
        pollfd p{s, POLLOUT, 0};
        int r;
        do
            r = ::poll(&p, 1, deadline.RemainingForPoll());
        while (r < 0 && errno == EINTR);
        int err = 0;
        socklen_t len = sizeof err;
        if (r == 0)
        {
            ::close(s);
            return VI_ERROR_TMO;
        }
        if (r < 0 || ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
        {
            ::close(s);
            return VI_ERROR_RSRC_NFOUND;
        }
    }
    int one = 1;
    // SCPI traffic is short queries and answers: never hold them back.
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Blocking from now on: a read may wait inside the kernel's receive,
    // and every transfer that must not block asks so per call.
    int flags = ::fcntl(s, F_GETFL);
    if (flags < 0 || ::fcntl(s, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        ::close(s);
        return VI_ERROR_SYSTEM_ERROR;
    }
    out = s;
    return VI_SUCCESS;
}

} // namespace

ViStatus TcpTransport::Connect(const std::string& host, const std::string& port, const Deadline& deadline,
                               std::unique_ptr<Transport>& out)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0 || !list)
        return VI_ERROR_RSRC_NFOUND;
    ViStatus status = VI_ERROR_RSRC_NFOUND;
    int s = -1;
    for (addrinfo* ai = list; ai && s < 0; ai = ai->ai_next)
    {
        status = ConnectOne(*ai, deadline, s);
        if (status == VI_ERROR_TMO)
            break;
    }
    ::freeaddrinfo(list);
    if (s < 0)
        return status;
    int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0)
    {
        ::close(s);
        return VI_ERROR_SYSTEM_ERROR;
    }
    out.reset(new TcpTransport(s, wake));
    return VI_SUCCESS;
}

TcpTransport::TcpTransport(int socket, int wake)
    : m_socket(socket), m_wake(wake), m_chunk(std::make_unique_for_overwrite<unsigned char[]>(ReceiveChunk))
{
}

TcpTransport::~TcpTransport()
{
    ::close(m_socket);
    ::close(m_wake);
}

ViStatus TcpTransport::WaitFor(short events, const Deadline& deadline)
{
    for (;;)
    {
        if (m_cancelled)
            return VI_ERROR_ABORT;
        pollfd p[2] = {{m_socket, events, 0}, {m_wake, POLLIN, 0}};
        int r = ::poll(p, 2, deadline.RemainingForPoll());
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return VI_ERROR_SYSTEM_ERROR;
        if (p[1].revents)
        {
            if (m_cancelled)
                return VI_ERROR_ABORT;
            // The signal of a cancel that was already reset: drop it.
            std::uint64_t value;
            [[maybe_unused]] auto n = ::read(m_wake, &value, sizeof value);
            continue;
        }
        if (r == 0)
            return VI_ERROR_TMO;
        return VI_SUCCESS;
    }
}

bool TcpTransport::TakePending(unsigned char* buffer, std::size_t count, const ReadEnd& end, std::size_t& returned,
                               ViStatus& status)
{
    if (m_pendingBegin == m_pendingEnd)
        return false;
    const unsigned char* from = m_chunk.get() + m_pendingBegin;
    std::size_t take = std::min(count - returned, m_pendingEnd - m_pendingBegin);
    bool atTerm = false;
    if (end.termCharEnabled)
    {
        if (auto* hit = static_cast<const unsigned char*>(std::memchr(from, end.termChar, take)))
        {
            take = static_cast<std::size_t>(hit - from) + 1;
            atTerm = true;
        }
    }
    std::memcpy(buffer + returned, from, take);
    returned += take;
    m_pendingBegin += take;
    if (m_pendingBegin == m_pendingEnd)
        m_pendingBegin = m_pendingEnd = 0;
    if (atTerm)
        status = VI_SUCCESS_TERM_CHAR;
    else if (returned == count)
        status = VI_SUCCESS_MAX_CNT;
    else
        return false;
    return true;
}

int TcpTransport::ReceiveFlags(Waiting waiting, const Deadline& deadline)
{
    // The kernel's receive time-out runs on the coarse timer wheel and may
    // end up to an eighth late, while poll() ends on time. So the kernel
    // waits only a quarter of the time-out, and only while at least half of
    // it is left; poll() takes the rest. A reply that comes in time thus
    // costs a single receive.
    constexpr std::chrono::milliseconds ShortestKernelWait{100};
    if (waiting != Waiting::InKernel)
        return MSG_DONTWAIT;
    long long ms = 0;
    if (deadline.at)
    {
        if (deadline.length < ShortestKernelWait || *deadline.at - Clock::now() < deadline.length / 2)
            return MSG_DONTWAIT;
        ms = deadline.length.count() / 4;
    }
    if (m_kernelTimeoutMs != ms)
    {
        timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
        if (::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
            return MSG_DONTWAIT;
        m_kernelTimeoutMs = ms;
    }
    return 0;
}

ViStatus TcpTransport::Read(unsigned char* buffer, std::size_t count, const ReadEnd& end, const Deadline& deadline,
                            Waiting waiting, std::size_t& returned)
{
    returned = 0;
    if (count == 0)
        return VI_SUCCESS_MAX_CNT;
    for (;;)
    {
        ViStatus done;
        if (TakePending(buffer, count, end, returned, done))
            return done;
        if (m_cancelled)
            return VI_ERROR_ABORT;
        if (m_closedByPeer)
            return VI_ERROR_CONN_LOST;
        // Nothing is buffered now. Without a termination character nothing
        // can be left over, so large reads land in the caller's buffer at once.
        const std::size_t room = count - returned;
        const bool direct = !end.termCharEnabled && room >= ReceiveChunk;
        ssize_t n = direct ? ::recv(m_socket, buffer + returned, room, ReceiveFlags(waiting, deadline))
                           : ::recv(m_socket, m_chunk.get(), ReceiveChunk, ReceiveFlags(waiting, deadline));
        if (n > 0)
        {
            if (direct)
                returned += static_cast<std::size_t>(n);
            else
                m_pendingEnd = static_cast<std::size_t>(n);
            if (direct && returned == count)
                return VI_SUCCESS_MAX_CNT;
            continue;
        }
        if (m_cancelled)
            return VI_ERROR_ABORT;
        if (n == 0)
        {
            m_closedByPeer = true;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return VI_ERROR_CONN_LOST;
        // No bytes yet, or the kernel's share of the wait is over.
        if (ViStatus s = WaitFor(POLLIN, deadline); s != VI_SUCCESS)
            return s;
    }
}

ViStatus TcpTransport::Write(const unsigned char* buffer, std::size_t count, const Deadline& deadline,
                             std::size_t& returned)
{
    returned = 0;
    while (returned < count)
    {
        ssize_t n = ::send(m_socket, buffer + returned, count - returned, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
        {
            returned += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            if (ViStatus s = WaitFor(POLLOUT, deadline); s != VI_SUCCESS)
                return s;
            continue;
        }
        return m_cancelled ? VI_ERROR_ABORT : VI_ERROR_CONN_LOST;
    }
    return VI_SUCCESS;
}

void TcpTransport::DiscardInput()
{
    m_pendingBegin = m_pendingEnd = 0;
    char chunk[4096];
    while (::recv(m_socket, chunk, sizeof chunk, MSG_DONTWAIT) > 0)
    {
    }
}

ViStatus TcpTransport::Clear()
{
    // A socket has no device clear: drop what the instrument already sent.
    DiscardInput();
    return VI_SUCCESS;
}

ViStatus TcpTransport::Flush(ViUInt16 mask)
{
    if (mask & (VI_READ_BUF | VI_READ_BUF_DISCARD))
        DiscardInput();
    return VI_SUCCESS;
}

void TcpTransport::Cancel()
{
    // The flag is what transfers check; the signal only wakes a poll().
    m_cancelled = true;
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(m_wake, &one, sizeof one);
}

void TcpTransport::ResetCancel()
{
    if (m_shut || !m_cancelled.exchange(false))
        return;
    // A signal still on its way is dropped by WaitFor when it comes.
    std::uint64_t value;
    [[maybe_unused]] auto n = ::read(m_wake, &value, sizeof value);
}

void TcpTransport::Shutdown()
{
    if (m_shut.exchange(true))
        return;
    Cancel();
    // Wakes a receive that waits inside the kernel.
    ::shutdown(m_socket, SHUT_RDWR);
}

} // namespace qel::visa
