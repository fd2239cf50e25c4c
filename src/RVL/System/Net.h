#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

namespace qel {

// One ICMP echo request to an IPv4 address (network byte order, as inet_pton
// gives it): true when the echo came back in time, false on silence or when
// the network reports the host unreachable. A broken network stack (no ICMP
// socket can be had, unexpected errors) throws Error.
bool Ping(std::uint32_t address, std::int32_t timeoutMs,
          std::source_location location = std::source_location::current());

// Ping of a host name or dotted address; false when the name does not
// resolve to an IPv4 address.
bool PingHost(std::string_view host, std::int32_t timeoutMs,
              std::source_location location = std::source_location::current());

} // namespace qel
