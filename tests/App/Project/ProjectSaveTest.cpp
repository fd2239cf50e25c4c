#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "App/Node/RootNode.h"
#include "App/Project/AtomicFile.h"
#include "RVL/Filesystem/Directory.h"
#include "RVL/Base/Error.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "ProjectTestSupport.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "support/TempDir.h"

namespace qel::test {
namespace {

bool Starts(const std::string& text, std::string_view prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

TEST(ProjectSave, SaveWritesTheFileAndClearsTheModifiedFlag)
{
    FakeProjectUi ui;
    TempDir dir;
    Project project;
    project.modified = true;
    ui.fileName = dir / "board.rvl";
    EXPECT_TRUE(project.SaveAs());
    EXPECT_EQ(ui.fileDialogs.at(0), "Save Ravelin project...||Ravelin Project (*.rvl)|*.rvl");
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Project saved successfully."});
    EXPECT_EQ(ui.messageCaptions, std::vector<std::string>{""}); // the toolkit's default caption
    EXPECT_FALSE(project.modified);
    EXPECT_EQ(project.GetFileName(), dir / "board.rvl");
    EXPECT_EQ(ReadAll(dir / "board.rvl"), project.SerializeBinary());

    // Only the file remains in the folder, with the usual permissions.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    struct stat info{};
    ASSERT_EQ(::stat((dir / "board.rvl").c_str(), &info), 0);
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);

    project.GetRoot()->SetName("Renamed");
    project.modified = true;
    ASSERT_TRUE(project.Save());
    Project loaded;
    ASSERT_TRUE(loaded.Load(dir / "board.rvl"));
    EXPECT_EQ(loaded.GetRoot()->GetName(), "Renamed");
    EXPECT_EQ(loaded.GetFileName(), dir / "board.rvl");
    EXPECT_FALSE(loaded.modified);

    // Saving through a symbolic link replaces the file it names.
    std::filesystem::create_symlink("board.rvl", dir / "link.rvl");
    Project linked;
    ASSERT_TRUE(linked.Load(dir / "link.rvl"));
    linked.GetRoot()->SetName("Through the link");
    ASSERT_TRUE(linked.Save());
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.rvl"));
    EXPECT_EQ(ReadAll(dir / "board.rvl"), linked.SerializeBinary());

    // Save As proposes the current name without folder and extension.
    ui.fileName.reset();
    EXPECT_FALSE(project.SaveAs());
    EXPECT_EQ(ui.fileDialogs.at(1), "Save Ravelin project...|board|Ravelin Project (*.rvl)|*.rvl");
}

// A node whose settings cannot be written, as when memory runs out.
class UnwritableNode final : public Node
{
public:
    using Node::Node;
    std::unique_ptr<Node> Create(const std::shared_ptr<Node>& parent) const override
    {
        return std::make_unique<UnwritableNode>(parent);
    }
    std::string_view TypeTag() const override { return "Unwritable"; }
    std::string SerializeBinary() const override { throw Error("out of memory"); }
};

TEST(ProjectSave, AFailedSaveKeepsTheOldFileAndTheModifiedFlag)
{
    FakeProjectUi ui;
    TempDir dir;
    Project project;
    ui.fileName = dir / "kept.rvl";
    ASSERT_TRUE(project.SaveAs());
    const std::string before = ReadAll(dir / "kept.rvl");

    auto expectFailure = [&](const char* what) {
        SCOPED_TRACE(what);
        project.modified = true;
        ui.messages.clear();
        EXPECT_FALSE(project.Save());
        EXPECT_TRUE(project.modified);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_TRUE(Starts(ui.messages[0], "An error occurred while trying to save this project. Please contact "
                                           "R.U.V. Iduvozavirod.\nError message: "))
            << ui.messages[0];
        EXPECT_EQ(ReadAll(dir / "kept.rvl"), before);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    };

    auto broken = std::make_shared<UnwritableNode>(project.GetRoot());
    project.GetRoot()->AddChild(broken);
    expectFailure("the image cannot be built");
    project.GetRoot()->RemoveChild(broken);

    if (::geteuid() != 0) {
        project.GetRoot()->SetName("Changed");
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0500), 0);
        expectFailure("the folder is read-only");
        ::chmod(dir.Path().c_str(), 0700);

        ASSERT_EQ(::chmod((dir / "kept.rvl").c_str(), 0444), 0);
        expectFailure("the file is read-only");
        struct stat info{};
        ASSERT_EQ(::stat((dir / "kept.rvl").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0444u);
    }
}

// The names of the files in the folder, sorted.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Save As made the chosen name the project's before it saved: after a failed
// save the project named a file that was never written, and the next Save
// went there again. The failures are real ones, also for root: a folder that
// is a file, a folder that does not exist, a name too long to be written.
TEST(ProjectSave, AFailedSaveAsKeepsTheFileTheProjectHad)
{
    FakeProjectUi ui;
    TempDir dir;
    fs::WriteFile(dir / "file", "");
    const std::string tooLong = std::string(LongestNameReplacedAtomically(dir.Path()) - 3, 'a') + ".rvl";
    const struct
    {
        std::string path;
        std::string reason;
    } failures[] = {
        {dir / "file/new.rvl", "Not a directory"},
        {dir / "missing/new.rvl", "No such file or directory"},
        {dir / tooLong, "its name has " + std::to_string(tooLong.size()) + " bytes"},
    };
    for (const auto& failure : failures)
    {
        for (const bool named : {false, true})
        {
            SCOPED_TRACE(failure.path + (named ? " from old.rvl" : " from a new project"));
            Project project;
            if (named)
            {
                ui.fileName = dir / "old.rvl";
                ASSERT_TRUE(project.SaveAs());
            }
            const std::string before = project.GetFileName();
            project.GetRoot()->SetName("Changed");
            project.modified = true;
            ui.messages.clear();
            ui.fileDialogs.clear();

            ui.fileName = failure.path;
            EXPECT_FALSE(project.SaveAs());
            EXPECT_EQ(project.GetFileName(), before);
            EXPECT_TRUE(project.modified);
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_TRUE(Starts(ui.messages[0], "An error occurred while trying to save this project. Please contact "
                                               "R.U.V. Iduvozavirod.\nError message: "))
                << ui.messages[0];
            EXPECT_NE(ui.messages[0].find(failure.reason), std::string::npos) << ui.messages[0];

            // The next Save goes where the project was, or asks again.
            ui.fileName.reset();
            if (named)
            {
                EXPECT_TRUE(project.Save());
                EXPECT_EQ(ReadAll(before), project.SerializeBinary());
                EXPECT_FALSE(project.modified);
                EXPECT_EQ(ui.fileDialogs.size(), 1u);
            }
            else
            {
                EXPECT_FALSE(project.Save());
                EXPECT_EQ(ui.fileDialogs.size(), 2u);
            }
            EXPECT_EQ(FilesIn(dir.Path()),
                      (named ? std::vector<std::string>{"file", "old.rvl"} : std::vector<std::string>{"file"}));
            std::filesystem::remove(dir / "old.rvl");
        }
    }
}

// A name of 251 bytes was accepted, and failed on the longer name of the new
// file written beside it first. It is refused before anything is written; the
// longest name that leaves the new file room still saves, again and again.
TEST(ProjectSave, ANameTheNewFileBesideCannotHoldIsRefusedBeforeWriting)
{
    FakeProjectUi ui;
    TempDir dir;
    const std::size_t longest = LongestNameReplacedAtomically(dir.Path());
    // The new file's name adds two dots, a process id of up to ten digits
    // and ".XXXXXX".
    EXPECT_EQ(longest, fs::LongestFileName(dir.Path()) - 19);
    for (const std::size_t size : {std::size_t{251}, longest + 1})
    {
        SCOPED_TRACE(size);
        const std::string name = std::string(size - 4, 'a') + ".rvl";
        Project project;
        project.modified = true;
        ui.messages.clear();
        ui.fileName = dir / name;
        EXPECT_FALSE(project.SaveAs());
        EXPECT_TRUE(project.GetFileName().empty());
        EXPECT_TRUE(project.modified);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_NE(ui.messages[0].find(fmt::format("its name has {} bytes, and a file saved in its folder can have at "
                                                  "most {}",
                                                  size, longest)),
                  std::string::npos)
            << ui.messages[0];
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    }

    const std::string name = std::string(longest - 4, 'b') + ".rvl";
    Project project;
    ui.fileName = dir / name;
    ASSERT_TRUE(project.SaveAs());
    EXPECT_EQ(project.GetFileName(), dir / name);
    project.GetRoot()->SetName("Again");
    ASSERT_TRUE(project.Save());
    Project reread;
    ASSERT_TRUE(reread.Load(dir / name));
    EXPECT_EQ(reread.GetRoot()->GetName(), "Again");
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{name});
}

// Writes the whole text to a file of /proc; false when it cannot.
bool WriteProcFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

// Mounts a file system of 64 KiB on `folder` in a mount namespace of this
// process's own, which ends with the process: as root, or as a user made
// root within a user namespace where the system allows them. Empty when
// done, otherwise why not.
std::string MountSmallDisk(const std::string& folder)
{
    if (::unshare(CLONE_NEWNS) != 0)
    {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("no mount namespace: ") + std::strerror(errno);
        if (!WriteProcFile("/proc/self/setgroups", "deny") ||
            !WriteProcFile("/proc/self/uid_map", fmt::format("0 {} 1", uid)) ||
            !WriteProcFile("/proc/self/gid_map", fmt::format("0 {} 1", gid)))
            return "no root in a user namespace";
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mounts not private: ") + std::strerror(errno);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
        return std::string("no tmpfs: ") + std::strerror(errno);
    return {};
}

// Fills the file system that holds `folder`.
void FillDisk(const std::string& folder)
{
    const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0)
    {
    }
    ::close(fd);
}

// A save the file system refuses to take: the user is told the file they
// chose, not the new file written beside it first, whose hidden name they
// never saw and cannot find; the old file stays and nothing else is left.
// Each save runs in a child process of its own, which may mount a small disk
// and limit its files' size without touching the test's own process.
TEST(ProjectSave, AFailedWriteNamesTheChosenFileAndKeepsTheOldOne)
{
    const struct
    {
        const char* name;
        // Whether the project is saved on a small disk of the child's own.
        bool smallDisk;
        // In the child, after the first save: why the write cannot be
        // refused, or nothing.
        std::string (*refuse)(const std::string& folder);
        // Files the refusal leaves beside the project.
        std::vector<std::string> others;
        const char* reason;
    } cases[] = {
        {"the disk is full", true,
         [](const std::string& folder) {
             FillDisk(folder);
             return std::string();
         },
         {"filler"}, "No space left on device"},
        {"the file may not grow", false,
         [](const std::string&) {
             std::signal(SIGXFSZ, SIG_IGN);
             const rlimit limit{16, 16};
             return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? std::string() : std::strerror(errno);
         },
         {}, "File too large"},
    };
    std::vector<std::string> skipped;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string disk = dir / "disk";
        ASSERT_TRUE(std::filesystem::create_directory(disk));
        const std::string path = disk + "/board.rvl";

        // The child's report, each field ended by a null byte: "skip" and why
        // the save could not be refused; or whether it saved, the message the
        // user saw, whether the old file is whole, whether the project is
        // still modified, and the files in the folder.
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(report[0]);
            std::string out;
            if (const std::string why = c.smallDisk ? MountSmallDisk(disk) : std::string(); !why.empty())
                out = "skip" + std::string(1, '\0') + why + '\0';
            else
            {
                FakeProjectUi ui;
                Project project;
                ui.fileName = path;
                project.SaveAs();
                const std::string before = ReadAll(path);
                if (const std::string why = c.refuse(disk); !why.empty())
                    out = "skip" + std::string(1, '\0') + why + '\0';
                else
                {
                    project.GetRoot()->SetName("Changed");
                    project.modified = true;
                    ui.messages.clear();
                    const bool saved = project.Save();
                    std::vector<std::string> fields{saved ? "saved" : "failed",
                                                    ui.messages.empty() ? "" : ui.messages.back(),
                                                    !before.empty() && ReadAll(path) == before ? "kept" : "changed",
                                                    project.modified ? "modified" : "unmodified"};
                    for (std::string& name : FilesIn(disk))
                        fields.push_back(std::move(name));
                    for (const std::string& field : fields)
                        out += field + '\0';
                }
            }
            const bool sent = ::write(report[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
            ::_exit(sent ? 0 : 1);
        }
        ::close(report[1]);
        std::string all;
        char buffer[4096];
        for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) != 0;)
        {
            if (n < 0 && errno == EINTR)
                continue;
            ASSERT_GT(n, 0);
            all.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(report[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with " << status;

        std::vector<std::string> fields;
        for (std::size_t start = 0, end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
            fields.push_back(all.substr(start, end - start));
        ASSERT_GE(fields.size(), 2u);
        if (fields[0] == "skip")
        {
            skipped.push_back(std::string(c.name) + " (" + fields[1] + ")");
            continue;
        }
        ASSERT_GE(fields.size(), 4u);
        EXPECT_EQ(fields[0], "failed");
        const std::string& message = fields[1];
        EXPECT_TRUE(Starts(message, "An error occurred while trying to save this project. Please contact "
                                    "R.U.V. Iduvozavirod.\nError message: "))
            << message;
        const std::string told = fmt::format("Could not write \"{}\": {}", path, c.reason);
        EXPECT_TRUE(message.ends_with(told)) << message;
        EXPECT_EQ(message.find("/.board.rvl."), std::string::npos) << message;
        EXPECT_EQ(fields[2], "kept");
        EXPECT_EQ(fields[3], "modified");
        std::vector<std::string> files(fields.begin() + 4, fields.end());
        std::vector<std::string> expected = c.others;
        expected.push_back("board.rvl");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files, expected);
    }
    if (!skipped.empty())
        GTEST_SKIP() << "not tried: " << testing::PrintToString(skipped);
}

TEST(ProjectSave, AskSaveChangesGoesOnOnlyWhenNothingIsLost)
{
    FakeProjectUi ui;
    TempDir dir;
    Project project;
    EXPECT_TRUE(project.AskSaveChanges()); // not modified: no question
    EXPECT_TRUE(ui.questions.empty());

    project.modified = true;
    ui.answer = SaveChangesAnswer::Cancel;
    EXPECT_FALSE(project.AskSaveChanges());
    EXPECT_EQ(ui.questions.at(0), "Save your changes to this project?");
    EXPECT_EQ(ui.captions.at(0), "Unnamed project");

    ui.answer = SaveChangesAnswer::No;
    EXPECT_TRUE(project.AskSaveChanges());

    // Yes with the file dialog cancelled: the changes are not saved.
    ui.answer = SaveChangesAnswer::Yes;
    EXPECT_FALSE(project.AskSaveChanges());
    EXPECT_TRUE(project.modified);

    // Yes with a file that cannot be written.
    ui.fileName = dir / "missing-folder/x.rvl";
    EXPECT_FALSE(project.AskSaveChanges());
    EXPECT_TRUE(project.modified);

    ui.fileName = dir / "fine.rvl";
    Project named;
    ASSERT_TRUE(named.SaveAs());
    named.modified = true;
    EXPECT_TRUE(named.AskSaveChanges());
    EXPECT_EQ(ui.captions.back(), "fine");
    EXPECT_FALSE(named.modified);
}

TEST(ProjectSave, LoadTellsWhyItFailed)
{
    FakeProjectUi ui;
    TempDir dir;
    Project missing;
    EXPECT_FALSE(missing.Load(dir / "none.rvl"));
    EXPECT_TRUE(Starts(ui.messages.at(0),
                       "The project file could not be read. Maybe it is being used by another process?\nReason: "))
        << ui.messages.at(0);

    std::ofstream(dir / "bad.rvl") << "not a project";
    Project bad;
    EXPECT_FALSE(bad.Load(dir / "bad.rvl"));
    EXPECT_EQ(ui.messages.at(1).substr(0, 45), "There was an error reading the project data: ");
    EXPECT_NE(ui.messages.at(1).find("Format unrecognised."), std::string::npos);
    EXPECT_EQ(bad.GetFileName(), dir / "bad.rvl");
    EXPECT_EQ(ui.messageCaptions, (std::vector<std::string>{"", ""}));
}

// A project large enough that writing it takes a while.
Project MakeLargeProject()
{
    Project project;
    auto node = std::make_shared<SpatialNode>(project.GetRoot());
    project.GetRoot()->AddChild(node);
    auto data = std::make_shared<SpatialScanData>();
    FullScanMeasurement m;
    m.amplitudes.assign(4, -50.0f);
    m.pointCount = 4;
    for (int i = 0; i < 200000; ++i) {
        m.position = {0.001f * (i % 1000), 0.001f * (i / 1000), 0.0f};
        data->AddMeasurement(m, RepeatingBehavior::PeakHold);
    }
    for (int i = 0; i < 4; ++i)
        node->AddEntry(data, nullptr);
    return project;
}

// A small project named "Before" already saved as work.rvl, for saves
// that a killed process cuts off to overwrite.
class KilledSaves : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ui.fileName = path;
        small.GetRoot()->SetName("Before");
        ASSERT_TRUE(small.SaveAs());
    }

    TempDir dir;
    const std::string path = dir / "work.rvl";
    FakeProjectUi ui;
    Project small;
};

TEST_F(KilledSaves, KillingTheProcessDuringASaveLeavesTheOldFileIntact)
{
    const std::string before = ReadAll(path);

    auto tempFileExists = [&] {
        for (const auto& item : std::filesystem::directory_iterator(dir.Path())) {
            if (Starts(item.path().filename().string(), ".work.rvl."))
                return true;
        }
        return false;
    };

    int killedMidWrite = 0;
    for (int round = 0; round < 3; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Project large = MakeLargeProject();
            large.GetRoot()->SetName("After");
            large.SaveAs();
            for (;;)
                large.Save();
        }
        // Kill the child while one of its saves is being written, or after a
        // while whatever it does.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!tempFileExists() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        killedMidWrite += tempFileExists() ? 1 : 0;
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        // The file is the old one or a complete new one, never a mixture.
        const std::string now = ReadAll(path);
        Project loaded;
        ASSERT_NO_THROW(loaded.DeserializeBinary(now)) << "round " << round;
        if (now != before) {
            EXPECT_EQ(loaded.GetRoot()->GetName(), "After");
        }
        // A save that was cut off leaves at most its own temporary file.
        for (const auto& item : std::filesystem::directory_iterator(dir.Path())) {
            if (item.path() != path)
                std::filesystem::remove(item.path());
        }
    }
    EXPECT_GT(killedMidWrite, 0);
}

std::vector<std::string> OtherFiles(const TempDir& dir, const std::string& path)
{
    std::vector<std::string> others;
    for (const auto& item : std::filesystem::directory_iterator(dir.Path())) {
        if (item.path() != path)
            others.push_back(item.path().filename().string());
    }
    std::sort(others.begin(), others.end());
    return others;
}

// Saves killed at any moment leave a file that loads; the next save clears
// the new files they left behind.
TEST_F(KilledSaves, TheSaveAfterKilledSavesRemovesWhatTheyLeft)
{

    // Made once; each child saves its own copy of it. A few megabytes, so
    // that a save takes long enough to be cut anywhere.
    Project large;
    large.GetRoot()->SetName("After");
    {
        auto node = std::make_shared<SpatialNode>(large.GetRoot());
        large.GetRoot()->AddChild(node);
        auto data = std::make_shared<SpatialScanData>();
        FullScanMeasurement m;
        m.amplitudes.assign(4, -50.0f);
        m.pointCount = 4;
        for (int i = 0; i < 40000; ++i) {
            m.position = {0.001f * (i % 200), 0.001f * (i / 200), 0.0f};
            data->AddMeasurement(m, RepeatingBehavior::PeakHold);
        }
        for (int i = 0; i < 4; ++i)
            node->AddEntry(data, nullptr);
    }
    std::mt19937 random(20240613);
    for (int round = 0; round < 30; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            large.SaveAs();
            if (::write(ready[1], "x", 1) != 1)
                ::_exit(1);
            for (;;)
                large.Save();
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        // Somewhere in one of the saves that follow the first.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 150000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        Project loaded;
        ASSERT_NO_THROW(loaded.DeserializeBinary(ReadAll(path))) << "round " << round;
        EXPECT_EQ(loaded.GetRoot()->GetName(), "After");
    }
    Project last;
    last.GetRoot()->SetName("Last");
    ui.fileName = path;
    ASSERT_TRUE(last.SaveAs());
    EXPECT_EQ(OtherFiles(dir, path), std::vector<std::string>{});
}

TEST(ProjectSave, OnlyNewFilesOfEndedProcessesAreRemoved)
{
    TempDir dir;
    const std::string path = dir / "board.rvl";
    // A process that is alive for the whole test, and one that has ended.
    pid_t living = ::fork();
    ASSERT_GE(living, 0);
    if (living == 0) {
        ::pause();
        ::_exit(0);
    }
    pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    ::waitpid(ended, nullptr, 0);

    const std::vector<std::string> kept = {
        ".board.rvl." + std::to_string(living) + ".Ab12Cd", // its save is still running
        ".other.rvl." + std::to_string(ended) + ".Ab12Cd",  // another file's
        ".board.rvl." + std::to_string(ended) + ".notours", // not a name a save gives
        "board.rvl.bak",
    };
    for (const std::string& name : kept)
        std::ofstream(dir / name) << "x";
    std::ofstream(dir / (".board.rvl." + std::to_string(ended) + ".Zz99xX")) << "left by a killed save";

    FakeProjectUi ui;
    ui.fileName = path;
    Project project;
    ASSERT_TRUE(project.SaveAs());
    ::kill(living, SIGKILL);
    ::waitpid(living, nullptr, 0);

    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(OtherFiles(dir, path), expected);
}

} // namespace
} // namespace qel::test
