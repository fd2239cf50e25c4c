#include "RVL/Visa/VisaConnection.h"

#include "RVL/Base/Error.h"
#include "RVL/System/Net.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <regex>
#include <vector>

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
    // The time-out counts for the whole reply, so each read gets what is
    // left of it: an instrument that trickles cannot stretch the call.
    const auto deadline = std::chrono::steady_clock::now() + std::max(timeout, std::chrono::nanoseconds(0));
    auto remaining = [&] { return std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now()); };
    std::string all;
    char chunk[1024];
    for (;;)
    {
        Visa::SetTimeout(m_session, ToMilliseconds(remaining()));
        const std::uint64_t n = Visa::Read(m_session, chunk, sizeof chunk);
        const bool more = n == sizeof chunk;
        if (all.size() + n > MaxReplySize)
        {
            // Far longer than any real reply: read it to its end and drop it,
            // so that the next query does not get its tail.
            all = std::string(); // frees it
            std::vector<char> drain(65536);
            while (more && remaining().count() > 0)
            {
                Visa::SetTimeout(m_session, ToMilliseconds(remaining()));
                if (Visa::Read(m_session, drain.data(), drain.size()) != drain.size())
                    break;
            }
            throw Error(fmt::format("The instrument's reply is longer than {} bytes.", MaxReplySize));
        }
        // Doubling from a power of two: the last growth, to the cap, copies
        // half of it at most.
        if (all.size() + n > all.capacity())
            all.reserve(std::bit_ceil(all.size() + n));
        all.append(chunk, n);
        if (!more || remaining().count() <= 0)
            break;
    }
    return all;
}

} // namespace qel
