#pragma once

#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

namespace qel {

// Sets up the default logger: colour console and "ravelin.log" in the data
// folder (5 MiB x 5 files). Failures are swallowed: the program runs on.
void InitLogging();
// Flushes and drops every logger. Later log calls are dropped silently,
// since threads that were never joined may still log during shutdown.
void StopLogging();

// The levels of the logging functions below: information (`LogInfo`,
// `LogSuccess`, `LogSummary`), warning, error (`LogError`, `LogFail`) and
// fatal.
enum class LogSeverity
{
    Info,
    Warning,
    Error,
    Fatal,
};

// Whether an entry at this level would reach a sink (or the logger's
// backtrace, or flush its sinks). A caller whose message is costly to build
// asks first; the formatted forms below ask on their own.
bool IsLogged(LogSeverity level);

void LogInfo(std::string_view message);
void LogSuccess(std::string_view message);
void LogSummary(std::string_view message);
void LogWarning(std::string_view message);
void LogError(std::string_view message);
void LogFail(std::string_view message);
void LogFatal(std::string_view message);

// Formatting costs more than the entry is worth when nobody takes it: the
// text is built only when a sink at the level would take it.
#define QEL_LOG_FORMATTED(Name, Level)                                                    \
    template <class... Args>                                                              \
        requires(sizeof...(Args) > 0)                                                     \
    void Name(fmt::format_string<Args...> format, Args&&... args)                         \
    {                                                                                     \
        if (IsLogged(Level))                                                              \
            Name(std::string_view(fmt::vformat(format, fmt::make_format_args(args...)))); \
    }
QEL_LOG_FORMATTED(LogInfo, LogSeverity::Info)
QEL_LOG_FORMATTED(LogSuccess, LogSeverity::Info)
QEL_LOG_FORMATTED(LogSummary, LogSeverity::Info)
QEL_LOG_FORMATTED(LogWarning, LogSeverity::Warning)
QEL_LOG_FORMATTED(LogError, LogSeverity::Error)
QEL_LOG_FORMATTED(LogFail, LogSeverity::Error)
QEL_LOG_FORMATTED(LogFatal, LogSeverity::Fatal)
#undef QEL_LOG_FORMATTED

// Logs "Assertion failed:\nWhat: {}\nWhere: {}" at error level and throws
// Error(message) when the condition is false. Active in every build.
void Assert(bool condition, std::string_view message,
            std::source_location location = std::source_location::current());

} // namespace qel
