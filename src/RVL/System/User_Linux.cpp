#include "RVL/System/User.h"

#include <cerrno>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace qel {

std::string GetUserDisplayName()
{
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    passwd entry{};
    passwd* found = nullptr;
    for (;;) {
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found || !found->pw_gecos)
            return {};
        break;
    }
    // The comment field holds the full name first, then office and phone
    // entries separated by commas.
    const std::string gecos = found->pw_gecos;
    return gecos.substr(0, gecos.find(','));
}

} // namespace qel
