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

void LogInfo(std::string_view message);
void LogSuccess(std::string_view message);
void LogSummary(std::string_view message);
void LogWarning(std::string_view message);
void LogError(std::string_view message);
void LogFail(std::string_view message);
void LogFatal(std::string_view message);

#define QEL_LOG_FORMATTED(Name)                                                     \
    template <class... Args>                                                        \
        requires(sizeof...(Args) > 0)                                               \
    void Name(fmt::format_string<Args...> format, Args&&... args)                   \
    {                                                                               \
        Name(std::string_view(fmt::vformat(format, fmt::make_format_args(args...)))); \
    }
QEL_LOG_FORMATTED(LogInfo)
QEL_LOG_FORMATTED(LogSuccess)
QEL_LOG_FORMATTED(LogSummary)
QEL_LOG_FORMATTED(LogWarning)
QEL_LOG_FORMATTED(LogError)
QEL_LOG_FORMATTED(LogFail)
QEL_LOG_FORMATTED(LogFatal)
#undef QEL_LOG_FORMATTED

// Logs "Assertion failed:\nWhat: {}\nWhere: {}" at error level and throws
// Error(message) when the condition is false. Active in every build.
void Assert(bool condition, std::string_view message,
            std::source_location location = std::source_location::current());

} // namespace qel
