#include "RVL/Filesystem/Directory.h"

#include "RVL/Base/Error.h"
#include "RVL/Filesystem/Locations.h"
#include "support/ErrorText.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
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

TEST(Directory, ShellOpenWithoutOpenerDoesNothing)
{
    TempDir dir;
    ScopedEnv path("PATH", dir.Path());
    fs::ShellOpen(dir / "x.pdf"); // no xdg-open anywhere: ignored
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
