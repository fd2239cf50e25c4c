#include "RVL/Base/Log.h"

#include "RVL/Base/Error.h"
#include "RVL/Filesystem/Directory.h"
#include "RVL/Filesystem/Locations.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <shared_mutex>

namespace qel {

namespace {

// Writers hold the lock shared while they format and write, so that
// StopLogging, which takes it exclusively, tears the sinks down only once
// no thread is inside one.
std::shared_mutex g_loggerMutex;

void Write(spdlog::level::level_enum level, std::string_view prefix, std::string_view message)
{
    std::shared_lock lock(g_loggerMutex);
    // After StopLogging the registry has no default logger: drop the entry.
    auto logger = spdlog::default_logger();
    if (!logger)
        return;
    try
    {
        if (prefix.empty())
            logger->log(level, "{}", message);
        else
            logger->log(level, "{}{}", prefix, message);
    }
    catch (...)
    {
        // A sink failure must never reach the caller.
    }
}

spdlog::level::level_enum ToSpdlog(LogSeverity level)
{
    switch (level)
    {
    case LogSeverity::Info:
        return spdlog::level::info;
    case LogSeverity::Warning:
        return spdlog::level::warn;
    case LogSeverity::Error:
        return spdlog::level::err;
    case LogSeverity::Fatal:
        break;
    }
    return spdlog::level::critical;
}

} // namespace

bool IsLogged(LogSeverity level)
{
    const spdlog::level::level_enum l = ToSpdlog(level);
    std::shared_lock lock(g_loggerMutex);
    auto logger = spdlog::default_logger();
    if (!logger)
        return false;
    // The logger keeps entries below its level for a backtrace, and an entry
    // at the flush level flushes the sinks even when none of them takes it.
    if (logger->should_backtrace())
        return true;
    if (!logger->should_log(l))
        return false;
    if (logger->flush_level() <= l)
        return true;
    for (const auto& sink : logger->sinks())
        if (sink->should_log(l))
            return true;
    return false;
}

void InitLogging()
{
    // A folder that cannot be made shows itself when the file cannot be
    // opened below; the program runs on without a log file either way.
    std::string folder;
    try
    {
        folder = std::string(GetAppDataDirectory());
        fs::MakeDirectory(folder);
    }
    catch (const Error&)
    {
    }

    try
    {
        // Without a data folder there is no place for the file; never fall
        // back to "/ravelin.log".
        if (folder.empty())
            throw spdlog::spdlog_ex("no data folder for the log file");
        auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
        console->set_pattern("[%H:%M:%S] %^%v%$");
        auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            folder + "/ravelin.log", 5u * 1024u * 1024u, 5, false);
        file->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] %v");
        auto logger = std::make_shared<spdlog::logger>("RVL", spdlog::sinks_init_list{console, file});
        {
            std::unique_lock lock(g_loggerMutex);
            spdlog::drop("RVL");
            spdlog::register_logger(logger);
            spdlog::set_default_logger(logger);
            spdlog::set_level(spdlog::level::info);
            spdlog::flush_every(std::chrono::seconds(5));
            spdlog::flush_on(spdlog::level::err);
        }
        LogSummary("Log system initialized (spdlog)");
    }
    catch (const spdlog::spdlog_ex&)
    {
    }
}

void StopLogging()
{
    LogSummary("Log stop");
    std::unique_lock lock(g_loggerMutex);
    spdlog::shutdown();
}

void LogInfo(std::string_view m) { Write(spdlog::level::info, {}, m); }
void LogSuccess(std::string_view m) { Write(spdlog::level::info, "[SUCCESS] ", m); }
void LogSummary(std::string_view m) { Write(spdlog::level::info, "[SUMMARY] ", m); }
void LogWarning(std::string_view m) { Write(spdlog::level::warn, "Warning: ", m); }
void LogError(std::string_view m) { Write(spdlog::level::err, "Error: ", m); }
void LogFail(std::string_view m) { Write(spdlog::level::err, "[FAIL] ", m); }
void LogFatal(std::string_view m) { Write(spdlog::level::critical, "FATAL: ", m); }

void Assert(bool condition, std::string_view message, std::source_location location)
{
    if (condition)
        return;
    LogError(fmt::format("Assertion failed:\nWhat: {}\nWhere: {}", message, location.function_name()));
    throw Error(message, location);
}

} // namespace qel
