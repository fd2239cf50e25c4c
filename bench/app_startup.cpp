// LIBS: rvl_gui
// The desktop application's start-up as a user sees it: the time from
// launching the real executable until its main window is shown on a
// private X server, with an empty "compensation" folder and with 200 probe
// tables in it (each file there is read and parsed before the window
// opens). The window is looked for every 5 ms; each started program is
// killed once its window is seen, and dies with the benchmark in any case.
#include "RVL/Core/GlobalTables.h"
#include "RVL/System/Version.h"
#include "XWindows.h"
#include "support/Display.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace {

using namespace qel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fsys = std::filesystem;

#ifdef RVL_RAVELIN_GUI
constexpr const char* kProgram = RVL_RAVELIN_GUI;
constexpr const char* kAssets = RVL_ASSETS_DIR;
#else
constexpr const char* kProgram = "";
constexpr const char* kAssets = "";
#endif

void WriteText(const std::string& path, std::string_view text)
{
    fsys::create_directories(fsys::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A probe table of a four-probe set over 101 frequencies, amplitude and
// phase, as a calibration delivers it.
std::string CompensationTable(int id)
{
    constexpr int kProbes = 4, kPoints = 101;
    std::string frequencies;
    for (int i = 0; i < kPoints; ++i)
        frequencies += fmt::format("{}{}", i ? "," : "", 1 + 10 * i);
    std::string amplitudes;
    for (int p = 0; p < kProbes; ++p)
    {
        amplitudes += p ? ",[" : "[";
        for (int i = 0; i < kPoints; ++i)
            amplitudes += fmt::format("{}{:.2f}", i ? "," : "", 20.0 + 0.05 * i + p);
        amplitudes += "]";
    }
    std::string phases;
    for (int i = 0; i < kPoints; ++i)
    {
        phases += i ? ",[" : "[";
        for (int p = 0; p < kProbes; ++p)
            phases += fmt::format("{}{:.1f}", p ? "," : "", -1.5 * i + 10.0 * p);
        phases += "]";
    }
    return fmt::format(R"({{"compensation_id":"Probe set {}","probe_count":{},)"
                       R"("amplitude":{{"frequencies":[{}],"values":[{}]}},)"
                       R"("phase":{{"frequencies":[{}],"values":[{}]}}}})",
                       id, kProbes, frequencies, amplitudes, frequencies, phases);
}

// The folders the application runs with: its own asset folder (the
// repository's assets and a compensation folder), data and lock folders.
struct Installation
{
    explicit Installation(int tables)
    {
        fsys::create_directories(temp / "app/compensation");
        fsys::create_directories(temp / "run");
        fsys::create_symlink(kAssets, temp / "app/assets");
        for (int i = 0; i < tables; ++i)
            WriteText(temp / fmt::format("app/compensation/probes{:03}.json", i), CompensationTable(i));
        // The notice of a new version is already read, so no box waits
        // beside the window.
        WriteText(temp / "data/QEL Technologies/Ravelin2/changelog", GetUpdateNotice());
    }

    test::TempDir temp;
    test::ScopedEnv data{"XDG_DATA_HOME", temp / "data"};
    test::ScopedEnv runtime{"XDG_RUNTIME_DIR", temp / "run"};
    test::ScopedEnv backend{"GDK_BACKEND", "x11"};
    test::ScopedEnv accessibility{"NO_AT_BRIDGE", "1"};
};

// The application as a child that the kernel kills when the benchmark's
// thread ends; what it prints goes to a file.
class Launched
{
public:
    Launched(const std::string& assetFolder, const std::string& output)
    {
        std::vector<std::string> argv{kProgram, "--ad", assetFolder};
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
    }
    ~Launched() { Kill(); }
    Launched(const Launched&) = delete;
    Launched& operator=(const Launched&) = delete;

    bool Started() const { return m_pid > 0; }

    bool Exited()
    {
        if (m_pid <= 0)
            return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
            m_pid = -1;
        return m_pid <= 0;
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
    }

private:
    pid_t m_pid = -1;
};

enum class Outcome
{
    Shown,
    Ended,
    TimedOut
};

// Starts the program and waits for its main window; the time is the
// launch-to-window interval, the program is killed afterwards.
Outcome LaunchOnce(test::XWindows& windows, const Installation& installation, const std::string& title,
                   Clock::duration* took)
{
    const std::string output = installation.temp / "output.txt";
    Outcome outcome = Outcome::TimedOut;
    {
        const auto start = Clock::now();
        Launched program(installation.temp / "app", output);
        if (!program.Started())
            return Outcome::Ended;
        for (const auto end = start + 120s; Clock::now() < end;)
        {
            if (!windows.Find(title).empty())
            {
                outcome = Outcome::Shown;
                break;
            }
            if (program.Exited())
            {
                outcome = Outcome::Ended;
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        *took = Clock::now() - start;
    }
    // The server drops the window of a killed client on its own time; the
    // next launch must not find this one.
    for (const auto end = Clock::now() + 30s; Clock::now() < end && !windows.Find(title).empty();)
        std::this_thread::sleep_for(5ms);
    return outcome;
}

void LaunchToMainWindow(benchmark::State& state)
{
    static test::Display display;
    if (!display.Ok())
    {
        state.SkipWithError(("no X server: " + display.Problem()).c_str());
        return;
    }
    if (*kProgram == '\0')
    {
        state.SkipWithError("the application is not part of this build");
        return;
    }
    // A window may vanish while the tree is walked (the splash, the
    // program's hidden helpers): Xlib's default answer to that ends the
    // process.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    test::XWindows windows;
    if (!windows.Ok())
    {
        state.SkipWithError("cannot open the X server");
        return;
    }
    const Installation installation(static_cast<int>(state.range(0)));
    const std::string title = GetVersionString();
    Clock::duration took{};

    // The first start after a build fills the file and font caches.
    if (LaunchOnce(windows, installation, title, &took) != Outcome::Shown)
    {
        state.SkipWithError(("no main window:\n" + ReadText(installation.temp / "output.txt")).c_str());
        return;
    }
    for (auto _ : state)
    {
        if (LaunchOnce(windows, installation, title, &took) != Outcome::Shown)
        {
            state.SkipWithError(("no main window:\n" + ReadText(installation.temp / "output.txt")).c_str());
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
}
BENCHMARK(LaunchToMainWindow)
    ->ArgName("compensation_files")
    ->Arg(0)
    ->Arg(200)
    ->UseManualTime()
    ->MinTime(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
