/*
 * Drives the file class and the directory functions against real files in a temporary folder. File
 * contents are prepared or checked through standard streams, so a fault in the tested class cannot
 * hide itself. Results come back as return values plus an error code, and the tests watch closely
 * when that code is set, cleared or left alone. One test changes the working directory, which
 * belongs to the whole process, and sets it back at its end.
 */
#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/Files.h"
#include "support/TempDir.h"

namespace {

namespace errc = boost::system::errc;
using qel::File;
using qel::FileMode;

// Reads in binary, byte for byte. A file that cannot be opened also gives an empty string.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(QelFile, ModesCreateEmptyOrRefuse)
{
    qel::test::TempDir dir;
    const std::string path = dir / "data.bin";
    // Starts out as an unrelated error, so a call that forgot to set the code would show.
    boost::system::error_code ec = errc::make_error_code(errc::io_error);
    File file;
    EXPECT_EQ(file.GetMode(), FileMode::None);

    EXPECT_FALSE(file.Open(path, FileMode::Read, ec));
    EXPECT_EQ(ec, errc::no_such_file_or_directory);

    ASSERT_TRUE(file.Open(path, FileMode::WriteNew, ec));
    EXPECT_FALSE(ec);
    EXPECT_EQ(file.GetMode(), FileMode::WriteNew);
    ASSERT_TRUE(file.Write("first contents", ec));
    file.Close();
    // Close keeps the mode of the last successful open, whereas the failed open that follows
    // resets it to None.
    EXPECT_EQ(file.GetMode(), FileMode::WriteNew);

    EXPECT_FALSE(file.Open(path, FileMode::WriteNew, ec));
    EXPECT_EQ(ec, errc::file_exists);
    EXPECT_EQ(file.GetMode(), FileMode::None);
    EXPECT_FALSE(file.IsOpen());

    ASSERT_TRUE(file.Open(path, FileMode::Write, ec));
    EXPECT_FALSE(ec);
    file.Close();
    // Mode Write empties an existing file: "first contents" is gone although nothing was written
    // this time.
    EXPECT_EQ(Slurp(path), "");

    EXPECT_FALSE(file.Open(path, static_cast<FileMode>(7), ec));
    EXPECT_EQ(ec, errc::invalid_argument);
    EXPECT_FALSE(file.Open(path, FileMode::None, ec));
}

// The numbers follow one file of 100 bytes: reading 10 puts the position at 10 and leaves 90. A
// count of 0 then means the whole rest, not nothing.
TEST(QelFile, ReadsByCountAndTheRest)
{
    qel::test::TempDir dir;
    const std::string path = dir / "hundred";
    std::string content;
    for (int i = 0; i < 100; ++i)
        content.push_back(static_cast<char>('0' + i % 10));
    std::ofstream(path, std::ios::binary) << content;

    boost::system::error_code ec;
    File file;
    ASSERT_TRUE(file.Open(path, FileMode::Read, ec));
    EXPECT_EQ(file.GetSize(ec), 100u);
    EXPECT_EQ(file.Read(10, ec), content.substr(0, 10));
    EXPECT_EQ(file.GetPosition(ec), 10u);
    EXPECT_EQ(file.GetRemainingBytes(ec), 90u);
    EXPECT_EQ(file.Read(0, ec), content.substr(10));
    EXPECT_FALSE(ec);
    char buffer[8];
    // At the end of the file a buffer read gives 0 bytes.
    EXPECT_EQ(file.Read(buffer, sizeof buffer, ec), 0u);

    // Moving hands the open file over.
    File moved = std::move(file);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetMode(), FileMode::None);
    EXPECT_TRUE(moved.IsOpen());
    EXPECT_EQ(moved.GetPosition(ec), 100u);
}

TEST(QelFile, WritesLargeBuffersWhole)
{
    qel::test::TempDir dir;
    const std::string path = dir / "large";
    // 5 << 20 is 5242880 bytes. The last byte differs from the others, so a lost or misplaced tail
    // shows up in the comparison.
    std::string data(5 << 20, 'x');
    data.back() = 'y';
    boost::system::error_code ec;
    File file;
    ASSERT_TRUE(file.Open(path, FileMode::Write, ec));
    ASSERT_TRUE(file.Write(data.data(), data.size(), ec));
    file.Close();
    EXPECT_EQ(Slurp(path), data);
}

TEST(QelDirectories, ListMakeAndChange)
{
    qel::test::TempDir dir;
    boost::system::error_code ec = errc::make_error_code(errc::io_error);
    // Unlike a successful open, a successful listing does not clear the code, so callers have to
    // clear it themselves before testing it.
    EXPECT_TRUE(qel::GetDirectoryItems(dir.Path(), ec).empty());
    EXPECT_EQ(ec, errc::io_error); // left as it was

    qel::MakeDirectory(dir / "a/b/c", ec);
    EXPECT_FALSE(ec);
    // Making a directory that already exists counts as success.
    qel::MakeDirectory(dir / "a/b/c", ec);
    EXPECT_FALSE(ec);
    std::ofstream(dir / "a/file.txt") << "x";
    auto items = qel::GetDirectoryItems(dir / "a", ec);
    // Directory entries come in no fixed order, so they are sorted before the comparison.
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<std::string>{"b", "file.txt"}));

    qel::MakeDirectory(dir / "a/file.txt/sub", ec);
    EXPECT_TRUE(ec);
    // Removes the error of the step before, so the code checked next must come from the listing.
    ec.clear();
    EXPECT_TRUE(qel::GetDirectoryItems(dir / "missing", ec).empty());
    EXPECT_EQ(ec, errc::no_such_file_or_directory);

    const std::string before = qel::GetWorkingDirectory(ec);
    qel::SetWorkingDirectory(dir / "a", ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(qel::GetWorkingDirectory(ec), dir / "a");
    qel::SetWorkingDirectory(dir / "missing", ec);
    EXPECT_EQ(ec, errc::no_such_file_or_directory);
    qel::SetWorkingDirectory(before, ec);
    EXPECT_FALSE(ec);
}

} // namespace
