#pragma once

#include "RVL/Visa/Connection.h"
#include "RVL/Visa/Visa.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// A connection to a VISA resource. Network resources are pinged before
// VISA is asked to open them, so that a switched-off instrument fails fast.
class VisaConnection : public Connection
{
public:
    // (host, time-out in milliseconds) -> whether the host answers.
    using PingFunction = std::function<bool(std::string_view, int)>;

    explicit VisaConnection(std::string resource);
    VisaConnection(std::string resource, PingFunction ping);
    // Leaves the session open: the driver closes it, Visa::Shutdown at exit.
    ~VisaConnection() override;

    std::size_t Write(const void* data, std::size_t size) override;
    std::size_t Read(void* buffer, std::size_t capacity, std::chrono::nanoseconds timeout) override;
    // Reads 1024-byte pieces with the termination character on while a
    // piece comes back full, all within the one time-out; what came by then
    // is the reply. A reply longer than MaxReplySize is read to its end
    // (within the time-out), dropped, and thrown as Error.
    std::string ReadAll(std::chrono::nanoseconds timeout) override;
    bool Open() override;
    void Close() override;
    bool IsOpen() override;
    bool IsReachable() override;

    const std::string& GetResource() const { return m_resource; }
    const std::optional<std::string>& GetHost() const { return m_host; }
    Visa::Handle GetSession() const { return m_session; }

private:
    bool m_open = false;
    std::string m_resource;
    Visa::Handle m_session = 0;
    std::optional<std::string> m_host;
    PingFunction m_ping;
};

} // namespace qel
