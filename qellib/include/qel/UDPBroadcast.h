#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qel/Export.h"

namespace qel {

// One reply to a broadcast: who sent it and its bytes as received.
struct QEL_API UDPBroadcastResponse {
    std::string address;
    std::string data;
};

// Where a broadcast goes and from which local addresses. The defaults reach
// the real networks; tests point both at loopback or at a network namespace
// of their own.
struct QEL_API UDPBroadcastRoute {
    std::string destination = "255.255.255.255";
    // Local IPv4 addresses to send from; empty means GetNetworkInterfaces.
    std::function<std::vector<std::string>()> interfaces;
};

// Replaces the route that UDPBroadcastAll without a route uses, for the
// whole process; returns the one it replaces.
QEL_API UDPBroadcastRoute SetUDPBroadcastRoute(UDPBroadcastRoute route);

// Sends one datagram from every local address to the destination on port and
// collects every datagram that comes back within limit seconds (each cut to
// its first 2048 bytes), grouped by local address in list order, each group
// in arrival order. Whoever answers is taken. Throws
// boost::system::system_error when a socket cannot be opened ("open"),
// switched to broadcasting ("set_option") or bound ("bind").
QEL_API std::vector<UDPBroadcastResponse> UDPBroadcastAll(std::uint16_t port, const void* data, std::uint64_t size,
                                                          float limit);
QEL_API std::vector<UDPBroadcastResponse> UDPBroadcastAll(const UDPBroadcastRoute& route, std::uint16_t port,
                                                          const void* data, std::uint64_t size, float limit);

// The local IPv4 addresses that can broadcast (interfaces that are up, not
// loopback, with a broadcast address), in the system's order, without
// 0.0.0.0 and 127.0.0.0/8. Throws boost::system::system_error when the
// system cannot list its interfaces.
QEL_API std::vector<std::string> GetNetworkInterfaces();

} // namespace qel
