#include "TcpTransport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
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

TcpTransport::TcpTransport(int socket, int wake) : m_socket(socket), m_wake(wake) {}

TcpTransport::~TcpTransport()
{
    ::close(m_socket);
    ::close(m_wake);
}

ViStatus TcpTransport::WaitFor(short events, const Deadline& deadline)
{
    for (;;)
    {
        pollfd p[2] = {{m_socket, events, 0}, {m_wake, POLLIN, 0}};
        int r = ::poll(p, 2, deadline.RemainingForPoll());
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return VI_ERROR_SYSTEM_ERROR;
        if (p[1].revents)
            return VI_ERROR_ABORT;
        if (r == 0)
            return VI_ERROR_TMO;
        return VI_SUCCESS;
    }
}

ViStatus TcpTransport::Read(unsigned char* buffer, std::size_t count, const ReadEnd& end, const Deadline& deadline,
                            std::size_t& returned)
{
    returned = 0;
    if (count == 0)
        return VI_SUCCESS_MAX_CNT;
    for (;;)
    {
        if (m_pendingOffset < m_pending.size())
        {
            const char* from = m_pending.data() + m_pendingOffset;
            std::size_t take = std::min(count - returned, m_pending.size() - m_pendingOffset);
            bool atTerm = false;
            if (end.termCharEnabled)
            {
                if (auto* hit = static_cast<const char*>(std::memchr(from, end.termChar, take)))
                {
                    take = static_cast<std::size_t>(hit - from) + 1;
                    atTerm = true;
                }
            }
            std::memcpy(buffer + returned, from, take);
            returned += take;
            m_pendingOffset += take;
            if (m_pendingOffset == m_pending.size())
            {
                m_pending.clear();
                m_pendingOffset = 0;
            }
            if (atTerm)
                return VI_SUCCESS_TERM_CHAR;
            if (returned == count)
                return VI_SUCCESS_MAX_CNT;
        }
        if (m_closedByPeer)
            return VI_ERROR_CONN_LOST;
        if (ViStatus s = WaitFor(POLLIN, deadline); s != VI_SUCCESS)
            return s;
        char chunk[ReceiveChunk];
        ssize_t n = ::recv(m_socket, chunk, sizeof chunk, 0);
        if (n < 0)
        {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return VI_ERROR_CONN_LOST;
        }
        if (n == 0)
        {
            m_closedByPeer = true;
            continue;
        }
        m_pending.append(chunk, static_cast<std::size_t>(n));
    }
}

ViStatus TcpTransport::Write(const unsigned char* buffer, std::size_t count, const Deadline& deadline,
                             std::size_t& returned)
{
    returned = 0;
    while (returned < count)
    {
        ssize_t n = ::send(m_socket, buffer + returned, count - returned, MSG_NOSIGNAL);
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
        return VI_ERROR_CONN_LOST;
    }
    return VI_SUCCESS;
}

void TcpTransport::DiscardInput()
{
    m_pending.clear();
    m_pendingOffset = 0;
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
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(m_wake, &one, sizeof one);
}

void TcpTransport::ResetCancel()
{
    std::uint64_t value;
    [[maybe_unused]] auto n = ::read(m_wake, &value, sizeof value);
}

} // namespace qel::visa
