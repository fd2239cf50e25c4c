#include "RVL/Visa/VisaConnection.h"

#include "RVL/System/Net.h"

#include <regex>

namespace qel {

namespace {

constexpr int PingTimeoutMs = 500;

bool DefaultPing(std::string_view host, int timeoutMs)
{
    return PingHost(host, timeoutMs);
}

std::uint64_t ToMilliseconds(std::chrono::nanoseconds timeout)
{
    return timeout.count() <= 0 ? 0 : static_cast<std::uint64_t>(timeout.count()) / 1'000'000u;
}

} // namespace

VisaConnection::VisaConnection(std::string resource) : VisaConnection(std::move(resource), DefaultPing) {}

VisaConnection::VisaConnection(std::string resource, PingFunction ping)
    : m_resource(std::move(resource)), m_ping(std::move(ping))
{
}

VisaConnection::~VisaConnection() = default;

bool VisaConnection::Open()
{
    static const std::regex network("TCPIP[0-9]+::([^:]+)(?:::[a-zA-Z0-9]+)?::([A-Z]+)", std::regex::ECMAScript);
    std::smatch match;
    if (std::regex_match(m_resource, match, network))
        m_host = match[1].str();
    if (m_host && !m_ping(*m_host, PingTimeoutMs))
        return false;
    try
    {
        m_session = Visa::Open(m_resource);
    }
    catch (const VisaError&)
    {
        return false;
    }
    m_open = true;
    return true;
}

void VisaConnection::Close()
{
    if (IsOpen())
        Visa::Close(m_session);
    m_open = false;
}

bool VisaConnection::IsOpen()
{
    if (!m_open)
        return false;
    m_open = Visa::IsSessionValid(m_session);
    return m_open;
}

bool VisaConnection::IsReachable()
{
    if (m_host)
        return m_ping(*m_host, PingTimeoutMs);
    try
    {
        Visa::Close(Visa::Open(m_resource));
        return true;
    }
    catch (const VisaError&)
    {
        return false;
    }
}

std::size_t VisaConnection::Write(const void* data, std::size_t size)
{
    return Visa::Write(m_session, std::string_view(static_cast<const char*>(data), size));
}

std::size_t VisaConnection::Read(void* buffer, std::size_t capacity, std::chrono::nanoseconds timeout)
{
    Visa::SetTimeout(m_session, ToMilliseconds(timeout));
    return Visa::ReadBinary(m_session, buffer, capacity);
}

std::string VisaConnection::ReadAll(std::chrono::nanoseconds timeout)
{
    Visa::SetTimeout(m_session, ToMilliseconds(timeout));
    std::string all;
    char chunk[1024];
    for (;;)
    {
        std::uint64_t n = Visa::Read(m_session, chunk, sizeof chunk);
        all.append(chunk, n);
        if (n != sizeof chunk)
            return all;
    }
}

} // namespace qel
