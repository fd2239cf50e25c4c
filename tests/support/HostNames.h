#pragma once

#include <netdb.h>
#include <sys/socket.h>

namespace qel::test {

// Whether this machine's resolver gives "localhost" an IPv4 address. A bare
// root file system without /etc/hosts has no name for it; tests of our own
// name lookups only expect what the system itself can resolve.
inline bool SystemResolvesLocalhost()
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo("localhost", nullptr, &hints, &found) != 0)
        return false;
    ::freeaddrinfo(found);
    return true;
}

} // namespace qel::test
