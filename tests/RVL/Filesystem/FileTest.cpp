/*
 * Exercises File and its helper functions on real files in temporary folders, covering open modes,
 * reads from the current position, and writes that fail or stop part-way. Error texts are compared
 * with the caller's line, the system's reason and the path. Some tests change state of the whole
 * process, namely the file size limit, a signal handler and the working directory, and put it back
 * for the tests that follow.
 */
#include "RVL/Filesystem/File.h"

#include "RVL/Base/Error.h"
#include "RVL/Filesystem/Directory.h"
#include "support/ErrorText.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

namespace qel {
namespace {

using test::ErrorText;
using test::TempDir;
using testing::HasSubstr;

std::string Prefix(const std::source_location& where)
{
    return "(" + std::to_string(where.line()) + ") ";
}

TEST(File, ModesOpenAsTheirNamesSay)
{
    TempDir dir;
    const std::string path = dir / "data.bin";

    const auto here = std::source_location::current();
    EXPECT_EQ(ErrorText([&] { File f(path, FileMode::Read, here); }),
              Prefix(here) + "Failed to open file with path: \"" + path + "\"");

    fs::WriteFile(path, "previous contents");
    EXPECT_EQ(ErrorText([&] { File f(path, FileMode::WriteNew, here); }),
              Prefix(here) + "Failed to open file with path: \"" + path + "\"");
    // The refused open must not have truncated the file on its way to failing.
    EXPECT_EQ(fs::ReadEntireFile(path), "previous contents");

    {
        // The inner scope closes the file before its contents are read back through a second
        // handle.
        File f(path, FileMode::Write);
        EXPECT_EQ(f.GetSize(), 0u);
        f.Write("new");
    }
    EXPECT_EQ(fs::ReadEntireFile(path), "new");

    const std::string fresh = dir / "fresh.bin";
    {
        File f(fresh, FileMode::WriteNew);
        f.Write("x");
    }
    EXPECT_EQ(fs::ReadEntireFile(fresh), "x");

    // A value that is no mode opens for reading.
    File f(path, static_cast<FileMode>(7));
    // A count of zero means everything from the current position to the end.
    EXPECT_EQ(f.Read(0), "new");
    EXPECT_THROW(f.Write("y"), Error);
}

TEST(File, NoneModeIsRefusedAndKeepsTheOpenFile)
{
    TempDir dir;
    const std::string path = dir / "a.txt";
    fs::WriteFile(path, "abcdef");
    File f(path, FileMode::Read);
    EXPECT_EQ(f.Read(2), "ab");

    // An invalid mode is refused before the open handle is touched, unlike a valid mode whose open
    // fails, which leaves the file closed.
    const std::string text = ErrorText([&] { f.Open(FileMode::None); });
    EXPECT_THAT(text, HasSubstr(") invalid file mode (3)"));
    EXPECT_EQ(f.Read(0), "cdef"); // same handle, same position
}

TEST(File, ReadsAndPositions)
{
    TempDir dir;
    const std::string path = dir / "a.txt";
    fs::WriteFile(path, "0123456789");
    File f(path, FileMode::Read);
    EXPECT_EQ(f.GetSize(), 10u);

    char buffer[4];
    EXPECT_EQ(f.Read(buffer, 4), 4u);
    // The length is given because Read fills the buffer without a terminating zero.
    EXPECT_EQ(std::string_view(buffer, 4), "0123");
    EXPECT_EQ(f.GetPosition(), 4u);
    // Continues at 4 where the buffer read stopped and moves to 7, which leaves three bytes for
    // the request of 100.
    EXPECT_EQ(f.Read(3), "456");
    EXPECT_EQ(f.Read(100), "789"); // cut to what was there
    EXPECT_EQ(f.Read(buffer, 4), 0u);
    EXPECT_EQ(f.Read(0), "");      // at the end: nothing left
    EXPECT_EQ(f.GetPosition(), 10u);

    // After a failed Open the file is closed: the size comes from the path.
    EXPECT_THROW(f.Open(FileMode::WriteNew), Error);
    EXPECT_EQ(f.GetSize(), 10u);
    EXPECT_THAT(ErrorText([&] { f.Read(1); }), HasSubstr("Failed to read file: Bad file descriptor\nFILE: " + path));
}

TEST(File, FolderIsNoFile)
{
    TempDir dir;
    // Linux lets a folder be opened for reading and fails only the read, yet the error expected
    // here is the one for opening.
    EXPECT_THAT(ErrorText([&] { fs::ReadEntireFile(dir.Path()); }),
                HasSubstr("Failed to open file with path: \"" + dir.Path() + "\""));
}

TEST(File, WriteFailureNamesReasonAndFile)
{
    const auto here = std::source_location::current();
    // This Linux device opens normally and fails every write for lack of space, so the error must
    // surface in Write itself, not on closing.
    File f("/dev/full", FileMode::Write, here);
    EXPECT_EQ(ErrorText([&] { f.Write("data", here); }),
              Prefix(here) + "Failed to write file: No space left on device\nFILE: /dev/full");
}

TEST(File, LargeWriteIsWrittenWhole)
{
    TempDir dir;
    const std::string path = dir / "big.bin";
    // Several megabytes plus 17 bytes, so the size is no multiple of a usual block size.
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    // The second term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte 256
    // is 1793 mod 256, which is 1. A block written twice or out of place would therefore show.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    fs::WriteFile(path, bytes);
    EXPECT_EQ(fs::ReadFile(path, 0), bytes);
    EXPECT_EQ(fs::ReadFile(path, 5), bytes.substr(0, 5));
}

// A file size limit makes write() take only part of the bytes; that part
// must not pass for success.
TEST(File, ShortWriteIsNotSuccess)
{
    TempDir dir;
    const std::string path = dir / "limited.bin";
    // By default this signal ends the process when the limit is exceeded; ignored, it lets write()
    // return an error instead.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    // Only the soft limit is lowered, as an unprivileged process could not raise the hard one
    // again.
    limited.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    // Kept for checking after the limit is lifted, so that test output going to a file is not cut
    // off as well.
    std::string text;
    {
        File f(path, FileMode::Write);
        text = ErrorText([&] { f.Write(std::string(5000, 'x')); });
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Restored after the limit, so the default action is never in force while the limit still is.
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_THAT(text, HasSubstr("Failed to write file: File too large\nFILE: " + path));
    // The first 1000 of the 5000 bytes stay on disk: a failed write reports the error but does not
    // undo what was written.
    EXPECT_EQ(File(path, FileMode::Read).GetSize(), 1000u);
}

TEST(File, SetWorkingDirectory)
{
    TempDir dir;
    // The working directory belongs to the whole process, so it is remembered here and restored at
    // the end, before the temporary folder goes out of scope.
    char before[4096];
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);

    File::SetWorkingDirectory(dir.Path());
    EXPECT_TRUE(fs::Exists("."));
    fs::WriteFile("here.txt", "1");
    EXPECT_TRUE(fs::Exists(dir / "here.txt"));

    const std::string missing = dir / "missing";
    EXPECT_THAT(ErrorText([&] { File::SetWorkingDirectory(missing); }),
                HasSubstr("Failed to set working directory: No such file or directory\nFILE: " + missing));
    ASSERT_EQ(::chdir(before), 0);
}

} // namespace
} // namespace qel
