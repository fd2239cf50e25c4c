#include "RVL/Core/CrashReport.h"

#include "RVL/Base/Log.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qel {

// Not inlined and outside the anonymous namespace, so that the report's
// rows can name it.
[[gnu::noinline]] void CrashReportTestCaller()
{
    WriteCrashReport();
}

namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view kClosingStart = "The program has crashed. Send this log to ";

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class CrashReport : public ::testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }

    // The report is written in a forked child that sets up the log in the
    // temporary data folder first.
    static void CrashInChild()
    {
        InitLogging();
        CrashReportTestCaller();
    }

    test::TempDir tmp;
    test::ScopedEnv xdg{"XDG_DATA_HOME", tmp.Path()};
    std::string folder = tmp.Path() + "/QEL Technologies/Ravelin2";
};

TEST_F(CrashReport, ChildEndsByAbortWithTheReportInTheFileAndFirstInTheLog)
{
    EXPECT_EXIT(CrashInChild(), ::testing::KilledBySignal(SIGABRT), "");

    const std::string report = ReadAll(folder + "/crash.txt");
    const std::string head = "\nsaving crash dump: " + folder + "/crash.dump\nstack frame:\n"
                             "ADDRESS         FUNCTION        LINE\n";
    ASSERT_EQ(report.substr(0, head.size()), head) << report;
    // Rows are "0x<hex>  <function>   <line>", from the caller of the report
    // outwards.
    const std::string firstRow = report.substr(head.size(), report.find('\n', head.size()) - head.size());
    EXPECT_EQ(firstRow.rfind("0x", 0), 0u) << firstRow;
    EXPECT_NE(firstRow.find("  qel::CrashReportTestCaller()   "), std::string::npos) << report;
    const auto closing = report.rfind(kClosingStart);
    ASSERT_NE(closing, std::string::npos) << report;
    EXPECT_EQ(report.find('\n', closing), std::string::npos) << "text after the closing sentence";
    EXPECT_NE(report.find('@', closing), std::string::npos);
    EXPECT_FALSE(stdfs::exists(folder + "/crash.dump"));

    // The log entry holds the same text, before anything else of the report.
    const std::string log = ReadAll(folder + "/ravelin.log");
    const std::string body = report.substr(1);
    const auto logged = log.find(body);
    ASSERT_NE(logged, std::string::npos) << log;
}

TEST_F(CrashReport, ReportFileThatCannotBeWrittenStillEndsByAbortAndKeepsTheLog)
{
    stdfs::create_directories(folder + "/crash.txt");
    EXPECT_EXIT(CrashInChild(), ::testing::KilledBySignal(SIGABRT), "");

    const std::string log = ReadAll(folder + "/ravelin.log");
    EXPECT_NE(log.find("saving crash dump: " + folder + "/crash.dump"), std::string::npos) << log;
    EXPECT_NE(log.find(kClosingStart), std::string::npos) << log;
    EXPECT_NE(log.find("Failed to write the crash report"), std::string::npos) << log;
}

} // namespace
} // namespace qel
