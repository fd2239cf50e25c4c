#pragma once

// The built application as a benchmark starts it: its own asset folder
// (the repository's assets and a compensation folder), data and lock
// folders, all in one temporary folder under TMPDIR that goes with the
// object.

#include "RVL/Core/GlobalTables.h"
#include "support/TempDir.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qel::bench {

#ifdef RVL_RAVELIN_GUI
inline constexpr const char* kRavelinProgram = RVL_RAVELIN_GUI;
inline constexpr const char* kRavelinAssets = RVL_ASSETS_DIR;
#else
inline constexpr const char* kRavelinProgram = "";
inline constexpr const char* kRavelinAssets = "";
#endif

inline void WriteText(const std::string& path, std::string_view text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct RavelinInstallation
{
    RavelinInstallation()
    {
        std::filesystem::create_directories(AppFolder() + "/compensation");
        std::filesystem::create_directories(temp / "run");
        std::filesystem::create_symlink(kRavelinAssets, AppFolder() + "/assets");
        // The notice of a new version is already read, so no box waits
        // beside the window.
        WriteText(DataFolder() + "/changelog", GetUpdateNotice());
    }

    std::string AppFolder() const { return temp / "app"; }
    std::string DataFolder() const { return temp / "data/QEL Technologies/Ravelin2"; }

    test::TempDir temp;
    test::ScopedEnv data{"XDG_DATA_HOME", temp / "data"};
    test::ScopedEnv runtime{"XDG_RUNTIME_DIR", temp / "run"};
    test::ScopedEnv backend{"GDK_BACKEND", "x11"};
    test::ScopedEnv accessibility{"NO_AT_BRIDGE", "1"};
};

// The application as a child that the kernel kills when the thread that
// started it ends; what it prints goes to a file.
class LaunchedRavelin
{
public:
    LaunchedRavelin(const std::string& assetFolder, const std::string& output)
    {
        std::vector<std::string> argv{kRavelinProgram, "--ad", assetFolder};
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0)
        {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            if (out >= 0)
            {
                ::dup2(out, STDOUT_FILENO);
                ::dup2(out, STDERR_FILENO);
            }
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        if (out >= 0)
            ::close(out);
        if (m_pid > 0)
            m_exited = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
    }
    ~LaunchedRavelin()
    {
        Kill();
        if (m_exited >= 0)
            ::close(m_exited);
    }
    LaunchedRavelin(const LaunchedRavelin&) = delete;
    LaunchedRavelin& operator=(const LaunchedRavelin&) = delete;

    bool Started() const { return m_pid > 0; }

    // Waits at most `limit` for the program to end; true once it has.
    bool WaitExit(std::chrono::milliseconds limit)
    {
        if (m_pid <= 0)
            return true;
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;)
        {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
            {
                m_pid = -1;
                m_status = status;
                return true;
            }
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return false;
            // The process descriptor wakes us the moment it ends; a kernel
            // without one is asked again every millisecond.
            pollfd p{m_exited, POLLIN, 0};
            ::poll(&p, m_exited >= 0 ? 1 : 0, m_exited >= 0 ? static_cast<int>(left) : 1);
        }
    }

    // The exit status once ended by itself with one; none after a signal.
    std::optional<int> ExitCode() const
    {
        if (m_pid > 0 || !m_status || !WIFEXITED(*m_status))
            return std::nullopt;
        return WEXITSTATUS(*m_status);
    }

    void Kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        m_pid = -1;
        m_status = status;
    }

private:
    pid_t m_pid = -1;
    int m_exited = -1;
    std::optional<int> m_status;
};

} // namespace qel::bench
