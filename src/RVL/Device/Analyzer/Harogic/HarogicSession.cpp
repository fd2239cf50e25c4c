/*
 * Supplies what the analyzer objects share: the operating-system functions behind replaceable
 * callbacks, the process-wide session, the configured device address and the closing of the active
 * handle. System fills the environment, Process builds one session from it, and exit callbacks are
 * collected in a list that runs once at program end.
 */
#include "RVL/Device/Analyzer/Harogic/HarogicSession.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "RVL/Filesystem/Locations.h"
#include "RVL/System/Net.h"

namespace qel {

namespace {

std::mutex g_exitMutex;
std::vector<std::function<void()>>& ExitCallbacks()
{
    static std::vector<std::function<void()>> callbacks;
    return callbacks;
}

// The list is swapped out under the lock and run after it is released, so a callback may register
// another without deadlock.
void RunExitCallbacks()
{
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(g_exitMutex);
        callbacks.swap(ExitCallbacks());
    }
    for (auto& callback : callbacks)
        callback();
}

} // namespace

HarogicEnvironment HarogicEnvironment::System()
{
    HarogicEnvironment env;
    env.libraryFile = VendorLibraryFile(kHtraLibraryNames);
    env.ping = [](const std::string& address, std::int32_t timeoutMs) {
        try
        {
            return PingHost(address, timeoutMs);
        }
        catch (const std::exception&)
        {
            return false;
        }
    };
    env.now = [] { return std::chrono::steady_clock::now(); };
    env.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    env.atExit = [](std::function<void()> callback) {
        static std::once_flag registered;
        std::lock_guard lock(g_exitMutex);
        // The push creates the static list before atexit is registered. Exit handling runs in
        // reverse order, so the callbacks run before the list is destroyed.
        ExitCallbacks().push_back(std::move(callback));
        std::call_once(registered, [] { std::atexit(&RunExitCallbacks); });
    };
    env.dataFolder = std::string(GetAppDataDirectory());
    std::error_code ec;
    env.workingFolder = std::filesystem::current_path(ec).string();
    env.programFolder = std::string(GetExecutableDirectory());
    // Without a known program folder, calibration files go to the working folder.
    if (env.programFolder.empty())
        env.programFolder = env.workingFolder;
    return env;
}

// The library is built from the member env, not from the moved-from argument, so env must be
// declared before library.
HarogicSession::HarogicSession(HarogicEnvironment environment)
    : env(std::move(environment)), library(env.libraryFile)
{
}

std::shared_ptr<HarogicSession> HarogicSession::Process()
{
    static const auto session = std::make_shared<HarogicSession>(HarogicEnvironment::System());
    return session;
}

std::string HarogicSession::ReadAddress() const
{
    static constexpr const char* Default = DefaultAddress;
    std::FILE* file = std::fopen(fmt::format("{}/harogic_ip", env.dataFolder).c_str(), "rb");
    if (file == nullptr)
        return Default;
    char buffer[256] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    buffer[n] = '\0';
    // Four decimal integers joined by dots, each after optional white
    // space; what follows the fourth is ignored. A number beyond int32 is
    // refused rather than wrapped.
    long long parts[4] = {};
    const char* at = buffer;
    for (int i = 0; i < 4; ++i)
    {
        // White space after a dot is accepted because strtoll skips it, but white space before a
        // dot fails here and yields the default.
        if (i > 0 && *at++ != '.')
            return Default;
        char* end = nullptr;
        errno = 0;
        const long long v = std::strtoll(at, &end, 10);
        if (end == at || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
            return Default;
        parts[i] = v;
        at = end;
    }
    return fmt::format("{}.{}.{}.{}", parts[0], parts[1], parts[2], parts[3]);
}

// The caller holds the mutex. The generation rises even without an open handle, so copies held by
// analyzer objects become invalid in either case.
void HarogicSession::CloseActive()
{
    if (activeHandle != nullptr)
        library.Api().close(&activeHandle);
    activeHandle = nullptr;
    ++generation;
    connected = false;
}

} // namespace qel
