#include "Display.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qel::test {

namespace {

using Clock = std::chrono::steady_clock;

const char* FindServer()
{
    for (const char* path : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
        if (::access(path, X_OK) == 0)
            return path;
    return nullptr;
}

// The last lines the server wrote, to say why it did not start.
std::string Tail(int fd)
{
    std::string text;
    char buffer[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > 600)
        text.erase(0, text.size() - 600);
    return text;
}

// GTK scales every window by GDK_SCALE; the screen grows with it, so that a
// test at 200 % has the same room in logical pixels as one at 100 %.
std::string ScreenGeometry(int width, int height)
{
    int scale = 1;
    if (const char* text = std::getenv("GDK_SCALE"))
        scale = std::clamp(std::atoi(text), 1, 4);
    return std::to_string(width * scale) + "x" + std::to_string(height * scale) + "x24";
}

bool Reaped(pid_t pid, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    for (;;)
    {
        const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD))
            return true;
        if (Clock::now() > end)
            return false;
        ::poll(nullptr, 0, 10);
    }
}

} // namespace

bool Display::Required()
{
    const char* ci = std::getenv("CI");
    return ci && *ci && std::strcmp(ci, "0") != 0 && std::strcmp(ci, "false") != 0;
}

Display::Display(int width, int height)
{
    const char* server = FindServer();
    if (!server)
    {
        m_problem = "Xvfb is not installed";
        return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
    {
        m_problem = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    // The server's own messages go to a file in memory, read only on
    // failure: nothing is left in a temporary folder.
    const int log = ::memfd_create("rvl-xvfb-log", MFD_CLOEXEC);

    const std::string geometry = ScreenGeometry(width, height);
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0)
    {
        // Dies with the thread that started it, however that ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        ::setpgid(0, 0); // a terminal's Ctrl-C goes to the test, which then takes the server down
        if (fds[1] == 3)
            ::fcntl(3, F_SETFD, 0); // dup2 onto itself would keep close-on-exec
        else
            ::dup2(fds[1], 3);
        if (log >= 0)
        {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        ::execl(server, server, "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", geometry.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (m_pid < 0)
    {
        m_problem = std::string("fork: ") + std::strerror(errno);
        ::close(fds[0]);
        if (log >= 0)
            ::close(log);
        return;
    }

    // The server writes its display number once it accepts connections; a
    // loaded machine can take a while.
    std::string number;
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end && (number.empty() || number.back() != '\n'))
    {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) > 0)
        {
            char c = 0;
            if (::read(fds[0], &c, 1) != 1)
                break; // the server ended
            number.push_back(c);
        }
    }
    ::close(fds[0]);
    if (number.empty() || number.back() != '\n')
    {
        Stop();
        m_problem = "Xvfb did not start";
        if (log >= 0)
            m_problem += ": " + Tail(log);
        m_pid = -1;
    }
    else
    {
        number.pop_back();
        m_name = ":" + number;
        ::setenv("DISPLAY", m_name.c_str(), 1);
    }
    if (log >= 0)
        ::close(log);
}

Display::~Display()
{
    Stop();
}

void Display::Stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    if (!Reaped(m_pid, std::chrono::seconds(10)))
    {
        ::kill(m_pid, SIGKILL);
        Reaped(m_pid, std::chrono::seconds(10));
    }
    m_pid = -1;
}

} // namespace qel::test
