#include "RVL/Filesystem/Directory.h"

#include "RVL/Base/Error.h"
#include "RVL/Filesystem/Locations.h"
#include "support/ErrorText.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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

// The longest name is the folder's file system's own: a file of that name
// can be made there, one of a byte more cannot.
TEST(Directory, LongestFileNameIsTheFolders)
{
    TempDir dir;
    const std::size_t longest = fs::LongestFileName(dir.Path());
    ASSERT_GT(longest, 0u);
    fs::WriteFile(dir / std::string(longest, 'a'), "");
    const std::string tooLong = dir / std::string(longest + 1, 'a');
    EXPECT_EQ(::open(tooLong.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);

    // A folder that cannot be asked gives the system's usual limit.
    fs::WriteFile(dir / "file", "");
    EXPECT_EQ(fs::LongestFileName(dir / "file"), std::size_t{NAME_MAX});
    EXPECT_EQ(fs::LongestFileName(dir / "missing"), std::size_t{NAME_MAX});
}

TEST(Directory, ReadEntireFileOfMissingFile)
{
    TempDir dir;
    const std::string missing = dir / "none.rvl";
    const auto here = std::source_location::current();
    EXPECT_EQ(ErrorText([&] { fs::ReadEntireFile(missing, here); }),
              "(" + std::to_string(here.line()) + ") Failed to open file with path: \"" + missing + "\"");
}

// Whether `done` held within a minute, looked at every 10 ms.
bool WaitUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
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
    ASSERT_TRUE(WaitUntil([] { return fs::PendingShellOpens() == 0; }));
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
        // The outcome, "opened" included, is known once the opener has ended
        // and its thread has reported what it had to: only then can "nothing
        // reported" be told from "not reported yet".
        ASSERT_TRUE(WaitUntil([] { return fs::PendingShellOpens() == 0; })) << c.reason;
        EXPECT_EQ(UncollectedChildren(), 0) << "the opener was not collected: " << c.reason;
        EXPECT_EQ(fs::Exists(ran), c.opener != nullptr);
        std::lock_guard lock(reports->mutex);
        EXPECT_EQ(reports->reasons, expected ? std::vector<std::string>{c.reason} : std::vector<std::string>{});
        EXPECT_EQ(log.Contains("\"" + target + "\" could not be opened: " + c.reason), expected == 1) << log.Text();
    }
}

// The opener, and a program it starts in the foreground, may stay long
// after this program has closed its connections: it holds no descriptor of
// ours beyond the standard three, even one that is not close-on-exec, as
// the sockets of the instrument connections are not.
TEST(Directory, ShellOpenLeavesTheOpenerNoDescriptorOfOursButTheStandardThree)
{
    TempDir dir;
    const std::string script = dir / "xdg-open";
    const std::string listing = dir / "descriptors";
    // A child shell lists the opener's descriptors and redirects its own
    // output, so the listing opens none in the opener, which holds only its
    // script open itself.
    fs::WriteFile(script, "#!/bin/sh\nsh -c 'ls -l /proc/$PPID/fd > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"' lister \"" +
                              listing + "\"\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    ScopedEnv path("PATH", dir.Path() + ":/usr/bin:/bin");

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GT(listener, 2);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    const int file = ::open((dir / "held").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GT(file, 2);
    ASSERT_EQ(::fcntl(listener, F_GETFD) & FD_CLOEXEC, 0);
    ASSERT_EQ(::fcntl(file, F_GETFD) & FD_CLOEXEC, 0);

    fs::ShellOpen(dir / "report.docx");
    const bool ended = WaitUntil([] { return fs::PendingShellOpens() == 0; });
    ::close(listener);
    ::close(file);
    ASSERT_TRUE(ended);

    // "lr-x------ 1 user group 64 date 10 -> target", after a "total" line.
    const std::string text = fs::ReadEntireFile(listing);
    std::map<int, std::string> held;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
    {
        const auto arrow = line.find(" -> ");
        if (arrow == std::string::npos)
            continue;
        const std::string before = line.substr(0, arrow);
        held[std::stoi(before.substr(before.rfind(' ') + 1))] = line.substr(arrow + 4);
    }
    ASSERT_FALSE(held.empty()) << text;
    const std::string shellScript = std::filesystem::canonical(script).string();
    for (const auto& [fd, target] : held)
    {
        if (fd > 2)
            EXPECT_EQ(target, shellScript) << "the opener holds descriptor " << fd << " of ours:\n" << text;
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
