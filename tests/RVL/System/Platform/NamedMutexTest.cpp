/*
 * Tests a named mutex between processes and within one, along with the lock file behind it. To get
 * a real second process, the program spawns itself with the mutex's name in the environment; a
 * static initializer spots that name, tries the mutex and reports through a pipe, so the child
 * never reaches the tests. The parent reads the answer and later kills the child, which is how the
 * release by a dead holder is exercised. The fixture gives each of its tests a runtime folder of
 * its own.
 */
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "RVL/Base/Error.h"
#include "RVL/System/NamedMutex.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

constexpr const char* ChildNameVariable = "RVL_TEST_NAMED_MUTEX";
constexpr int ChildReportFd = 3;

// The second process is this program started again with the mutex's name in
// the environment: it tries the mutex, reports, and holds it until killed,
// before any test runs.
[[maybe_unused]] const bool childDone = [] {
    const char* name = std::getenv(ChildNameVariable);
    if (!name)
        return false;
    qel::InterprocessNamedMutex mutex(name);
    const bool locked = mutex.try_lock();
    const char* report = locked ? "locked\n" : "busy\n";
    [[maybe_unused]] auto n = ::write(ChildReportFd, report, std::strlen(report));
    // A child that got the mutex stays here until SIGKILL; the loop is needed because pause
    // returns after any handled signal. A busy child goes straight on.
    while (locked)
        ::pause();
    // Ends the child inside static initialization, so main and the tests never run there and no
    // destructors do either.
    std::_Exit(0);
}();

// A second process that tries the mutex of that name and holds it when it gets it.
class OtherProcess {
public:
    OtherProcess(const std::string& name, const std::string& runtimeFolder)
    {
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Both pipe ends close on exec, but the duplicate made here does not, so the started
        // program finds the write end at descriptor 3.
        posix_spawn_file_actions_adddup2(&actions, report[1], ChildReportFd);
        std::string self = "/proc/self/exe";
        char* argv[] = {self.data(), nullptr};
        int error;
        {
            // Only the child is started with these.
            const qel::test::ScopedEnv childName(ChildNameVariable, name);
            const qel::test::ScopedEnv childRuntime("XDG_RUNTIME_DIR", runtimeFolder);
            error = ::posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv, environ);
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(report[1]);
        // With the parent's copy of the write end closed, a child that exits without a word gives
        // end of file instead of a full wait.
        report_ = report[0];
        if (error != 0)
            throw std::runtime_error("cannot start the second process");
    }
    ~OtherProcess()
    {
        Kill();
        ::close(report_);
    }

    // "locked" or "busy", or empty when the process said nothing in time.
    std::string Answer()
    {
        std::string text;
        pollfd wait{report_, POLLIN, 0};
        char c;
        // The 20 seconds apply to each byte, not to the whole answer. Newline, end of file, an
        // error or a time-out ends the loop.
        while (::poll(&wait, 1, 20000) > 0 && ::read(report_, &c, 1) == 1 && c != '\n')
            text += c;
        return text;
    }

    void Kill()
    {
        // A pid of -1 would make kill signal every process it may reach, so a child never started
        // or already reaped stops here. That also lets the destructor follow an explicit Kill.
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        int status;
        // Returning only once the child is reaped means its descriptors are closed, so a caller
        // can try the mutex at once. A wait interrupted by a signal is repeated.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int report_ = -1;
};

class NamedMutexTest : public testing::Test {
protected:
    // Must be declared before env_, whose initializer uses this folder's path.
    qel::test::TempDir runtime_;
    qel::test::ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.Path()};
};

TEST_F(NamedMutexTest, ExcludesASecondProcess)
{
    qel::InterprocessNamedMutex mutex("RUVIduvozavirod-Test-Running");
    ASSERT_TRUE(mutex.try_lock());
    OtherProcess other("RUVIduvozavirod-Test-Running", runtime_.Path());
    EXPECT_EQ(other.Answer(), "busy");
    mutex.unlock();
    OtherProcess third("RUVIduvozavirod-Test-Running", runtime_.Path());
    EXPECT_EQ(third.Answer(), "locked");
    // The third process is still alive and holding, so the mutex released above cannot be taken
    // back.
    EXPECT_FALSE(mutex.try_lock());
}

TEST_F(NamedMutexTest, KilledHolderFreesIt)
{
    qel::InterprocessNamedMutex mutex("RUVIduvozavirod-Test-Killed");
    OtherProcess holder("RUVIduvozavirod-Test-Killed", runtime_.Path());
    ASSERT_EQ(holder.Answer(), "locked");
    EXPECT_FALSE(mutex.try_lock());
    holder.Kill();
    EXPECT_TRUE(mutex.try_lock());
    // Other names are not affected.
    qel::InterprocessNamedMutex other("RUVIduvozavirod-Test-Other");
    EXPECT_TRUE(other.try_lock());
}

TEST_F(NamedMutexTest, TwoHoldersInOneProcessExcludeEachOther)
{
    qel::InterprocessNamedMutex first("same");
    qel::InterprocessNamedMutex second("same");
    ASSERT_TRUE(first.try_lock());
    // The exclusion has to hold per object: a lock owned by the process as a whole, like a classic
    // fcntl record lock, would let the second one in.
    EXPECT_FALSE(second.try_lock());
    first.unlock();
    EXPECT_TRUE(second.try_lock());
    struct stat info{};
    ASSERT_EQ(::stat((runtime_ / "same.lock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(NamedMutexTest, RefusedNamesAndPlantedLinksThrow)
{
    for (const char* name : {"", ".", "..", "a/b", "../escape"}) {
        try {
            qel::InterprocessNamedMutex mutex(name);
            ADD_FAILURE() << "accepted " << name;
        } catch (const qel::Error& e) {
            EXPECT_NE(std::string(e.what()).find("failed to create mutex object: "), std::string::npos);
        }
    }
    // A link planted where the lock file goes is not followed.
    ASSERT_EQ(::symlink((runtime_ / "target").c_str(), (runtime_ / "planted.lock").c_str()), 0);
    EXPECT_THROW(qel::InterprocessNamedMutex("planted"), qel::Error);
    EXPECT_FALSE(std::filesystem::exists(runtime_ / "target"));
}

TEST(NamedMutexDataFolder, WithoutARuntimeFolderTheDataFolderHoldsTheLock)
{
    qel::test::TempDir data;
    qel::test::ScopedEnv home("XDG_DATA_HOME", data.Path());
    qel::test::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    qel::InterprocessNamedMutex mutex("RUVIduvozavirod-RavelinApp");
    EXPECT_TRUE(mutex.try_lock());
    EXPECT_TRUE(std::filesystem::exists(data / "QEL Technologies/Ravelin2/RUVIduvozavirod-RavelinApp.lock"));
}

} // namespace
