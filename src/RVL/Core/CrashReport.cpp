#include "RVL/Core/CrashReport.h"

#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Filesystem/File.h"
#include "RVL/Filesystem/Locations.h"
#include "RVL/System/Version.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

#include <boost/stacktrace.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace qel {

namespace {

// The linked back end leaves its own capture frames out; the one frame to
// drop is WriteCrashReport, so the rows start at its caller.
constexpr std::size_t kSkippedFrames = 1;

constexpr std::string_view kClosingSentence =
    "The program has crashed. Send this log to crash-reports@qeltechnologies.com";

std::string ReportText(std::string_view dataFolder, const boost::stacktrace::stacktrace& stack)
{
    std::string text = fmt::format("saving crash dump: {}\nstack frame:\n", fmt::format("{}/crash.dump", dataFolder));
    text += "ADDRESS         FUNCTION        LINE\n";
    for (const boost::stacktrace::frame& frame : stack)
    {
        // Every address is a return address: the call lies one byte before
        // it. Looking the address itself up names the next function after
        // a call that never returns.
        const auto returnAddress = reinterpret_cast<std::uintptr_t>(frame.address());
        const boost::stacktrace::frame call(reinterpret_cast<const void*>(returnAddress - 1));
        fmt::format_to(std::back_inserter(text), "{}  {}   {}\n", fmt::ptr(frame.address()), call.name(),
                       call.source_line());
    }
    text += kClosingSentence;
    return text;
}

CrashNotice& NoticeSlot()
{
    static CrashNotice notice;
    return notice;
}

[[noreturn]] void Abort()
{
    std::raise(SIGABRT);
    // A handler that returned must not bring the process back.
    std::abort();
}

} // namespace

void SetCrashNotice(CrashNotice notice)
{
    NoticeSlot() = std::move(notice);
}

// Not inlined: the stack is captured in this frame, which the report skips.
[[gnu::noinline]] void WriteCrashReport()
{
    try
    {
        const boost::stacktrace::stacktrace stack(kSkippedFrames, static_cast<std::size_t>(-1));
        const std::string folder(GetAppDataDirectory());
        const std::string report = ReportText(folder, stack);
        LogInfo(report);
        // The abort ends the process before the logger's next timed flush.
        if (auto logger = spdlog::default_logger())
            logger->flush();

        const std::string path = fmt::format("{}/crash.txt", folder);
        std::string message = "A fatal error occurred and the program must exit.\n";
        try
        {
            File file(path, FileMode::Write);
            file.Write("\n");
            file.Write(report);
            message += fmt::format("See crash log: {}", path);
        }
        catch (const Error& error)
        {
            // The log holds the report; the user must learn that the file
            // is missing rather than be sent to look for it.
            LogError("Failed to write the crash report: {}", error.what());
            message += fmt::format("The crash log could not be written: {}", error.what());
        }
        if (const CrashNotice& notice = NoticeSlot())
            notice(message, GetProductName());
        else
            LogError("{}", message);
    }
    catch (...)
    {
        // Whatever fails here, the process must not return to the event loop.
    }
    Abort();
}

} // namespace qel
