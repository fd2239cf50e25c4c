#include "RVL/Filesystem/Directory.h"

#include "RVL/Base/Error.h"
#include "RVL/Filesystem/Locations.h"
#include "support/ErrorText.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>
#include <climits>
#include <optional>
#include <thread>

namespace qel {
namespace {

using test::ScopedEnv;
using test::ErrorText;
using test::TempDir;
using testing::HasSubstr;
using testing::UnorderedElementsAre;

TEST(Directory, ItemsAreNamesWithoutDots)
{
    TempDir dir;
    EXPECT_TRUE(fs::GetDirectoryItems(dir.Path()).empty());

    fs::WriteFile(dir / "a.txt", "a");
    fs::MakeDirectory(dir / "b");
    EXPECT_THAT(fs::GetDirectoryItems(dir.Path()), UnorderedElementsAre("a.txt", "b"));
}

TEST(Directory, ItemsFailures)
{
    TempDir dir;
    const std::string missing = dir / "missing";
    EXPECT_THAT(ErrorText([&] { fs::GetDirectoryItems(missing); }),
                HasSubstr("Failed to find directory items: \"" + missing + "\"\nReason: No such file or directory"));

    fs::WriteFile(dir / "file", "");
    EXPECT_THAT(ErrorText([&] { fs::GetDirectoryItems(dir / "file"); }), HasSubstr("Reason: Not a directory"));

    const std::string tooLong = dir.Path() + "/" + std::string(PATH_MAX, 'a');
    EXPECT_THAT(ErrorText([&] { fs::GetDirectoryItems(tooLong); }), testing::EndsWith(") Directory is too long"));
}

TEST(Directory, MakeDirectory)
{
    TempDir dir;
    const std::string deep = dir / "x/y//z";
    fs::MakeDirectory(deep);
    EXPECT_TRUE(fs::IsDirectory(dir / "x/y/z"));
    fs::MakeDirectory(deep); // existing: no failure
    fs::MakeDirectory(dir / "x/y/z/");

    fs::WriteFile(dir / "file", "");
    EXPECT_THAT(ErrorText([&] { fs::MakeDirectory(dir / "file/sub"); }),
                HasSubstr("Failed to create save directory: Not a directory\nFILE: " + dir / "file/sub"));
    EXPECT_THAT(ErrorText([&] { fs::MakeDirectory(dir / "file"); }),
                HasSubstr("Failed to create save directory: Not a directory\nFILE: " + dir / "file"));
}

TEST(Directory, PrivateModeReachesOnlyTheLevelsItCreates)
{
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "shared").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 0755), 0);
    fs::MakeDirectory(dir / "shared/own/data", 0700);
    const auto mode = [](const std::string& path) {
        struct stat info{};
        return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : ~0u;
    };
    EXPECT_EQ(mode(dir / "shared"), 0755u);
    EXPECT_EQ(mode(dir / "shared/own"), 0700u);
    EXPECT_EQ(mode(dir / "shared/own/data"), 0700u);
}

TEST(Directory, ExistsIsDirectoryDelete)
{
    TempDir dir;
    const std::string file = dir / "f";
    fs::WriteFile(file, "1");
    EXPECT_TRUE(fs::Exists(file));
    EXPECT_FALSE(fs::IsDirectory(file));
    EXPECT_TRUE(fs::Exists(dir.Path()));
    EXPECT_TRUE(fs::IsDirectory(dir.Path()));

    fs::Delete(file);
    EXPECT_FALSE(fs::Exists(file));
    EXPECT_FALSE(fs::IsDirectory(file));
    EXPECT_THAT(ErrorText([&] { fs::Delete(file); }), testing::EndsWith(") No such file or directory"));
    EXPECT_THROW(fs::Delete(dir.Path()), Error); // folders are not deleted
    EXPECT_TRUE(fs::IsDirectory(dir.Path()));
}

TEST(Directory, ReadEntireFileOfMissingFile)
{
    TempDir dir;
    const std::string missing = dir / "none.rvl";
    const auto here = std::source_location::current();
    EXPECT_EQ(ErrorText([&] { fs::ReadEntireFile(missing, here); }),
              "(" + std::to_string(here.line()) + ") Failed to open file with path: \"" + missing + "\"");
}

// The path reaches the opener as one argument: no shell sees it.
TEST(Directory, ShellOpenPassesThePathAsOneArgument)
{
    TempDir dir;
    const std::string record = dir / "args";
    fs::WriteFile(dir / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record +
                                        ".tmp\"\nmv \"" + record + ".tmp\" \"" + record + "\"\n");
    ASSERT_EQ(::chmod((dir / "xdg-open").c_str(), 0755), 0);
    ScopedEnv path("PATH", dir.Path() + ":/usr/bin:/bin");

    const std::string target = dir / "my report; touch injected $(touch injected2).docx";
    fs::ShellOpen(target);
    for (int i = 0; i < 500 && !fs::Exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(fs::ReadEntireFile(record), target + "\n");
    EXPECT_FALSE(fs::Exists("injected"));
    EXPECT_FALSE(fs::Exists(dir / "injected2"));
}

// The processes this program started that are not collected yet, zombies
// included.
int UncollectedChildren()
{
    int count = 0;
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc"))
    {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // "pid (name) state ppid ...", where the name may hold anything.
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state, parent;
        rest >> state >> parent;
        count += parent == self;
    }
    return count;
}

// Whether the desktop opened a path is known only when its opener has
// ended: a missing opener, one that finds no program, one whose program
// fails and one that is killed are each reported once, with the reason, and
// logged with the path; one that opens the path reports nothing. Either way
// the opener is collected.
TEST(Directory, ShellOpenReportsWhatTheDesktopCouldNotOpen)
{
    struct Case
    {
        const char* opener; // the stub's last line; null: no opener anywhere
        std::string reason; // empty: opened
    };
    const Case cases[] = {
        {nullptr, "the desktop's opener (xdg-open) could not be started: No such file or directory"},
        {"exit 0", ""},
        {"exit 3", "the desktop has no program to open it (xdg-open ended with status 3)"},
        {"exit 4", "the program that should open it failed (xdg-open ended with status 4)"},
        {"kill -KILL $$", "the desktop's opener (xdg-open) was ended by signal 9"},
    };
    ASSERT_EQ(UncollectedChildren(), 0);
    for (const Case& c : cases)
    {
        TempDir dir;
        const std::string ran = dir / "ran";
        if (c.opener)
        {
            fs::WriteFile(dir / "xdg-open", "#!/bin/sh\n: > \"" + ran + "\"\n" + c.opener + "\n");
            ASSERT_EQ(::chmod((dir / "xdg-open").c_str(), 0755), 0);
        }
        ScopedEnv path("PATH", c.opener ? dir.Path() + ":/usr/bin:/bin" : dir.Path());
        test::LogCapture log;
        struct Reports
        {
            std::mutex mutex;
            std::condition_variable changed;
            std::vector<std::string> reasons;
        };
        auto reports = std::make_shared<Reports>();
        const std::string target = dir / "report.docx";
        fs::ShellOpen(target, [reports](const std::string& reason) {
            std::lock_guard lock(reports->mutex);
            reports->reasons.push_back(reason);
            reports->changed.notify_all();
        });
        const std::size_t expected = c.reason.empty() ? 0 : 1;
        {
            std::unique_lock lock(reports->mutex);
            ASSERT_TRUE(reports->changed.wait_for(lock, std::chrono::seconds(60),
                                                  [&] { return reports->reasons.size() >= expected; }))
                << c.reason;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (UncollectedChildren() > 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(UncollectedChildren(), 0) << "the opener was not collected: " << c.reason;
        EXPECT_EQ(fs::Exists(ran), c.opener != nullptr);
        std::lock_guard lock(reports->mutex);
        EXPECT_EQ(reports->reasons, expected ? std::vector<std::string>{c.reason} : std::vector<std::string>{});
        EXPECT_EQ(log.Contains("\"" + target + "\" could not be opened: " + c.reason), expected == 1) << log.Text();
    }
}

TEST(Locations, DataFolderUnderXdgDataHome)
{
    TempDir dir;
    ScopedEnv xdg("XDG_DATA_HOME", dir.Path());
    const std::string_view first = GetAppDataDirectory();
    EXPECT_EQ(first, dir.Path() + "/QEL Technologies/Ravelin2");
    EXPECT_EQ(GetAppDataDirectory().data(), first.data()); // computed once
    EXPECT_FALSE(fs::Exists(first));                       // never created here
}

TEST(Locations, FontsFolderUnderXdgDataHome)
{
    TempDir dir;
    ScopedEnv xdg("XDG_DATA_HOME", dir.Path());
    const std::string_view first = GetFontsDirectory();
    EXPECT_EQ(first, dir.Path() + "/fonts");
    EXPECT_EQ(GetFontsDirectory().data(), first.data()); // computed once
}

TEST(Locations, DataBaseFolderFallsBackToHome)
{
    ScopedEnv home("HOME", "/home/u");
    const std::string fromHome = "/home/u/.local/share/QEL Technologies/Ravelin2";
    struct Case
    {
        std::optional<std::string> xdg;
        std::string expected;
    };
    const Case cases[] = {
        {"/data/x", "/data/x/QEL Technologies/Ravelin2"},
        {std::nullopt, fromHome},
        {"", fromHome},
        {"relative/dir", fromHome}, // not absolute: ignored like an unset one
    };
    for (const Case& c : cases)
    {
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(GetMakerDirectory("Ravelin2"), c.expected) << c.xdg.value_or("(unset)");
    }
}

} // namespace
} // namespace qel
