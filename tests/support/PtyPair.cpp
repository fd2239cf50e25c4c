#include "support/PtyPair.h"

#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <fmt/format.h>

#include "support/Fd.h"

namespace qel::test {

PtyPair::PtyPair()
{
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (::openpty(&master_, &slave_, name, &raw, nullptr) != 0)
        throw std::runtime_error(fmt::format("openpty failed: errno {}", errno));
    // The slave stays open here as well, so the master never reads EIO while
    // the code under test has the port closed.
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    slavePath_ = name;
}

PtyPair::~PtyPair()
{
    ::close(master_);
    ::close(slave_);
}

void PtyPair::DeviceSend(std::string_view bytes)
{
    WriteAll(master_, bytes);
}

std::string PtyPair::DeviceReceive(std::size_t count, std::chrono::milliseconds timeout)
{
    return ReadFor(master_, count, timeout);
}

} // namespace qel::test
