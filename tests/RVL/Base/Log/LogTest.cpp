#include "RVL/Base/Log.h"

#include "RVL/Base/Error.h"
#include "RVL/Filesystem/Directory.h"
#include "RVL/Filesystem/Locations.h"
#include "support/ErrorText.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

// A log argument that counts how often it is formatted.
struct Counted
{
    int* formatted;
};

template <>
struct fmt::formatter<Counted> : fmt::formatter<std::string_view>
{
    auto format(const Counted& c, fmt::format_context& context) const
    {
        ++*c.formatted;
        return fmt::formatter<std::string_view>::format("counted", context);
    }
};

namespace qel {
namespace {

using testing::HasSubstr;

// The data folder is computed once per process: point it into a temporary
// folder before anything asks for it.
const std::string& DataHome()
{
    static test::TempDir dir;
    static const bool set = (::setenv("XDG_DATA_HOME", dir.Path().c_str(), 1), true);
    (void)set;
    return dir.Path();
}
const std::string& g_dataHome = DataHome();

std::string DataFolder() { return std::string(GetAppDataDirectory()); }
std::string LogPath(int index = 0)
{
    return DataFolder() + (index == 0 ? "/ravelin.log" : "/ravelin." + std::to_string(index) + ".log");
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size())
    {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// Error entries are flushed at once, and a flush writes all that came before.
std::string ReadLogAfterSync()
{
    LogError("sync");
    return fs::ReadEntireFile(LogPath());
}

class Logging : public testing::Test
{
protected:
    void SetUp() override
    {
        StopLogging();
        std::filesystem::remove_all(g_dataHome + "/QEL Technologies");
        InitLogging();
    }
    void TearDown() override { StopLogging(); }
};

TEST_F(Logging, ErrorEntryIsFlushedAtOnceInFileFormat)
{
    EXPECT_EQ(DataFolder(), g_dataHome + "/QEL Technologies/Ravelin2");
    LogError("disk full");
    const auto lines = Lines(fs::ReadEntireFile(LogPath())); // no flush asked for
    ASSERT_EQ(lines.size(), 2u);
    const std::regex stamp(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )");
    EXPECT_TRUE(std::regex_search(lines[0], stamp));
    EXPECT_THAT(lines[0], testing::EndsWith("] [info] [SUMMARY] Log system initialized (spdlog)"));
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[error\] Error: disk full)")))
        << lines[1];
}

TEST_F(Logging, PrefixesLevelsAndBraces)
{
    LogInfo("plain");
    LogSuccess("done");
    LogSummary("3 cells");
    LogWarning("slow");
    LogFail("probe");
    LogFatal("gone");
    LogInfo("{} and {0} stay");
    LogError("code {} at {}", 5, "x");
    LogInfo("{}", "{}");

    const std::string log = ReadLogAfterSync();
    const char* expected[] = {
        "] [info] plain\n",          "] [info] [SUCCESS] done\n", "] [info] [SUMMARY] 3 cells\n",
        "] [warning] Warning: slow\n", "] [error] [FAIL] probe\n",  "] [critical] FATAL: gone\n",
        "] [info] {} and {0} stay\n", "] [error] Error: code 5 at x\n", "] [info] {}\n",
    };
    for (const char* e : expected)
        EXPECT_THAT(log, HasSubstr(e));
}

TEST_F(Logging, ConsoleShowsTimeOfDayAndMessageOnly)
{
    testing::internal::CaptureStdout();
    LogWarning("console {}", 1);
    const std::string out = testing::internal::GetCapturedStdout();
    // Colour codes are written only when standard output is a terminal.
    const std::regex line(R"(\[\d\d:\d\d:\d\d\] (\x1b\[[0-9;]*m)*Warning: console 1(\x1b\[m)?\n)");
    EXPECT_TRUE(std::regex_match(out, line)) << out;
}

TEST_F(Logging, FailedAssertLogsOnceAndThrows)
{
    EXPECT_NO_THROW(Assert(true, "never logged"));

    const auto here = std::source_location::current();
    EXPECT_EQ(test::ErrorText([&] { Assert(false, "x", here); }), "(" + std::to_string(here.line()) + ") x");

    const std::string log = ReadLogAfterSync();
    EXPECT_THAT(log, testing::Not(HasSubstr("never logged")));
    const std::string entry =
        std::string("] [error] Error: Assertion failed:\nWhat: x\nWhere: ") + here.function_name() + "\n";
    EXPECT_THAT(log, HasSubstr(entry));
    // Exactly one error entry besides the sync entry.
    std::size_t errors = 0;
    for (std::size_t p = log.find("[error]"); p != std::string::npos; p = log.find("[error]", p + 1))
        ++errors;
    EXPECT_EQ(errors, 2u);
}

TEST_F(Logging, RotationKeepsAtMostFiveOldFiles)
{
    constexpr std::size_t limit = 5'242'880;
    StopLogging();
    fs::WriteFile(LogPath(), std::string(limit - 300, 'x') + "\n");
    for (int i = 1; i <= 5; ++i)
        fs::WriteFile(LogPath(i), "old " + std::to_string(i) + "\n");
    InitLogging();

    // Still under the limit: the same file grows.
    LogError("short");
    EXPECT_LT(std::filesystem::file_size(LogPath()), limit);
    EXPECT_EQ(fs::ReadEntireFile(LogPath(1)), "old 1\n");

    // This entry would take the file past the limit: it starts a new one.
    LogError(std::string(400, 'y'));
    EXPECT_THAT(fs::ReadEntireFile(LogPath()), HasSubstr("Error: yyyy"));
    EXPECT_LT(std::filesystem::file_size(LogPath()), 1000u);
    const std::string previous = fs::ReadEntireFile(LogPath(1));
    EXPECT_LE(previous.size(), limit);
    EXPECT_THAT(previous, testing::EndsWith("Error: short\n"));
    EXPECT_EQ(fs::ReadEntireFile(LogPath(2)), "old 1\n");
    EXPECT_EQ(fs::ReadEntireFile(LogPath(5)), "old 4\n");

    std::vector<std::string> items = fs::GetDirectoryItems(DataFolder());
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<std::string>{"ravelin.1.log", "ravelin.2.log", "ravelin.3.log", "ravelin.4.log",
                                               "ravelin.5.log", "ravelin.log"}));
}

TEST_F(Logging, UnopenableLogFileLetsStartUpContinue)
{
    StopLogging();
    fs::Delete(LogPath());
    fs::MakeDirectory(LogPath()); // a folder where the file should be
    EXPECT_NO_THROW(InitLogging());
    EXPECT_NO_THROW(LogError("lost"));
    EXPECT_NO_THROW(LogInfo("lost too"));
    EXPECT_TRUE(fs::GetDirectoryItems(LogPath()).empty());
    EXPECT_EQ(fs::GetDirectoryItems(DataFolder()), std::vector<std::string>{"ravelin.log"});
    std::filesystem::remove(LogPath());
}

TEST_F(Logging, UncreatableDataFolderLetsStartUpContinue)
{
    StopLogging();
    std::filesystem::remove_all(g_dataHome + "/QEL Technologies");
    fs::WriteFile(g_dataHome + "/QEL Technologies", "a file where a folder belongs");
    EXPECT_NO_THROW(InitLogging());
    EXPECT_NO_THROW(LogError("nowhere"));
    EXPECT_FALSE(fs::Exists(DataFolder()));
    fs::Delete(g_dataHome + "/QEL Technologies");
}

TEST_F(Logging, InformationReachesTheFileWithinSeconds)
{
    LogInfo("periodic");
    // Flushed by the library's flusher every 5 s; allow a loaded machine.
    bool seen = false;
    for (int i = 0; i < 300 && !seen; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        seen = fs::ReadEntireFile(LogPath()).find("] [info] periodic\n") != std::string::npos;
    }
    EXPECT_TRUE(seen);
}

TEST_F(Logging, LoggingAfterStopIsDropped)
{
    // Worker threads that were never joined may still log during shutdown;
    // entries already under way when the logger stops may still land.
    std::atomic<bool> go{true};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([&] {
            while (go)
            {
                LogInfo("worker {}", 1);
                LogError("worker");
                std::this_thread::yield();
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    StopLogging();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    go = false;
    for (auto& w : workers)
        w.join();
    const std::string atStop = fs::ReadEntireFile(LogPath());

    EXPECT_NO_THROW(LogError("after stop"));
    EXPECT_NO_THROW(LogFatal("after stop {}", 2));
    EXPECT_THROW(Assert(false, "still throws"), Error);
    EXPECT_NO_THROW(StopLogging());

    const std::string log = fs::ReadEntireFile(LogPath());
    EXPECT_TRUE(log == atStop) << "the file changed after the stop";
    EXPECT_NE(log.find("] [info] [SUMMARY] Log stop\n"), std::string::npos);
    EXPECT_EQ(log.find("after stop"), std::string::npos);
}

// Keeps what reaches it; stands in for the console and the file.
class KeepingSink : public spdlog::sinks::base_sink<std::mutex>
{
public:
    std::vector<std::string> entries;

protected:
    void sink_it_(const spdlog::details::log_msg& message) override
    {
        entries.emplace_back(message.payload.data(), message.payload.size());
    }
    void flush_() override { ++flushes; }

public:
    int flushes = 0;
};

// A message is built only when it can reach somebody: a sink at its level,
// the logger's backtrace, or a flush it triggers. Entries that do go out are
// the same as ever.
TEST(LogFormatting, MessageIsBuiltOnlyWhenItCanReachASink)
{
    const auto previous = spdlog::default_logger();
    auto sink = std::make_shared<KeepingSink>();
    auto logger = std::make_shared<spdlog::logger>("formatting", sink);
    spdlog::set_default_logger(logger);

    int formatted = 0;
    sink->set_level(spdlog::level::warn);
    LogInfo("cell {}", Counted{&formatted});
    LogSummary("cell {}", Counted{&formatted});
    EXPECT_EQ(formatted, 0);
    EXPECT_FALSE(IsLogged(LogSeverity::Info));
    LogWarning("cell {}", Counted{&formatted});
    EXPECT_EQ(formatted, 1);
    EXPECT_TRUE(IsLogged(LogSeverity::Warning));

    sink->set_level(spdlog::level::trace);
    logger->set_level(spdlog::level::err);
    LogWarning("cell {}", Counted{&formatted});
    EXPECT_EQ(formatted, 1);
    LogFail("cell {}", Counted{&formatted});
    EXPECT_EQ(formatted, 2);

    // Kept for a later dump although the logger's level is above it.
    logger->enable_backtrace(4);
    LogInfo("kept {}", Counted{&formatted});
    EXPECT_EQ(formatted, 3);
    logger->disable_backtrace();

    // An error flushes the sinks even when none of them takes it.
    logger->set_level(spdlog::level::info);
    sink->set_level(spdlog::level::critical);
    logger->flush_on(spdlog::level::err);
    EXPECT_TRUE(IsLogged(LogSeverity::Error));
    EXPECT_FALSE(IsLogged(LogSeverity::Warning));
    LogError("flushing {}", Counted{&formatted});
    EXPECT_EQ(formatted, 4);
    EXPECT_EQ(sink->flushes, 1);

    EXPECT_EQ(sink->entries, (std::vector<std::string>{"Warning: cell counted", "[FAIL] cell counted"}));

    spdlog::set_default_logger(nullptr);
    EXPECT_FALSE(IsLogged(LogSeverity::Fatal));
    LogFatal("nobody {}", Counted{&formatted});
    EXPECT_EQ(formatted, 4);
    spdlog::set_default_logger(previous);
}

} // namespace
} // namespace qel
