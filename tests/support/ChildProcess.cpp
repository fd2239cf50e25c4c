#include "support/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qel::test {

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point end)
{
    auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

} // namespace

ChildResult RunChild(const std::vector<std::string>& argv, std::chrono::milliseconds deadline)
{
    if (argv.empty())
        throw std::invalid_argument("RunChild needs a program");
    // Everything the child needs is made before fork: after it, only calls
    // that are safe in a copy of a threaded process.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("RunChild: no pipe");
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
    {
        ::close(out[0]);
        ::close(out[1]);
        throw std::runtime_error("RunChild: cannot fork");
    }
    if (pid == 0)
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before the line above took effect.
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));

    ChildResult result;
    const auto end = Clock::now() + deadline;
    bool outputOpen = true, running = true;
    while (outputOpen || (running && exited >= 0))
    {
        pollfd p[2] = {{outputOpen ? out[0] : -1, POLLIN, 0}, {running ? exited : -1, POLLIN, 0}};
        int r = ::poll(p, 2, RemainingMs(end));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
        {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        if (p[0].revents)
        {
            char chunk[4096];
            ssize_t n = ::read(out[0], chunk, sizeof chunk);
            if (n > 0)
                result.output.append(chunk, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                outputOpen = false;
        }
        if (p[1].revents)
        {
            // Take what it wrote and stop: a program it left behind may
            // hold the pipe open much longer.
            running = false;
            ::fcntl(out[0], F_SETFL, O_NONBLOCK);
            char chunk[4096];
            for (ssize_t n; outputOpen && (n = ::read(out[0], chunk, sizeof chunk)) != 0;)
            {
                if (n > 0)
                    result.output.append(chunk, static_cast<std::size_t>(n));
                else if (errno != EINTR)
                    break;
            }
            outputOpen = false;
        }
    }
    ::close(out[0]);
    if (exited >= 0)
        ::close(exited);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (!result.timedOut && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

} // namespace qel::test
