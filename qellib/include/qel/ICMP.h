#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qel/Export.h"

namespace qel {

// The first IPv4 address of a host name as dotted text, or nothing when the
// name does not resolve or has IPv6 addresses only. Waits for the system's
// own lookup. Throws when the library context is not initialised.
QEL_API std::optional<std::string> ResolveAddressICMP(std::string_view host);

// Holds an ICMP socket (created closed) and an ICMP resolver on the
// library's context. Throws when the library context is not initialised.
class QEL_API PingClient final {
public:
    PingClient();
    ~PingClient();
    PingClient(const PingClient&) = delete;
    PingClient& operator=(const PingClient&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace qel
