// The application as a user starts it: a child program on the test's X
// server, with its own data and lock folders.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/Project.h"
#include "GUI/RavelinApp/DeviceStatusText.h"
#include "RVL/Core/GlobalTables.h"
#include "RVL/System/Version.h"
#include "XWindows.h"
#include "support/ChildProcess.h"
#include "support/FrameExtentsWindowManager.h"
#include "support/WxTest.h"
#include "support/SavePicture.h"
#include "support/ScpiSimulator.h"
#include "support/TempDir.h"

namespace qel::test {
namespace {

namespace fsys = std::filesystem;
using namespace std::chrono_literals;

#ifdef RVL_RAVELIN_GUI
constexpr const char* kProgram = RVL_RAVELIN_GUI;
constexpr const char* kAssets = RVL_ASSETS_DIR;
#else
constexpr const char* kProgram = "";
constexpr const char* kAssets = "";
#endif

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, std::string_view text)
{
    fsys::create_directories(fsys::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// On the program's one X server, which the window tests share.
class RavelinGuiTest : public WxTest
{
protected:
    void SetUp() override
    {
        WxTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        if (*kProgram == '\0')
            GTEST_SKIP() << "the application is not part of this build";
        fsys::create_directories(m_temp / "run");
        fsys::create_directories(AppFolder() + "/compensation");
        fsys::create_symlink(kAssets, AppFolder() + "/assets");
        m_env.push_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", m_temp / "data"));
        m_env.push_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", m_temp / "run"));
        m_env.push_back(std::make_unique<ScopedEnv>("GDK_BACKEND", "x11"));
        m_env.push_back(std::make_unique<ScopedEnv>("NO_AT_BRIDGE", "1"));
        m_windows = std::make_unique<XWindows>();
        ASSERT_TRUE(m_windows->Ok());
    }

    std::string AppFolder() const { return m_temp / "app"; }
    std::string DataFolder() const { return m_temp / "data/QEL Technologies/Ravelin2"; }
    void WriteCurrentChangelog() { WriteText(DataFolder() + "/changelog", GetUpdateNotice()); }
    // A saved project of one spatial scan, "Board scan"; its path.
    std::string WriteBoardProject() const
    {
        const std::string path = m_temp / "Board.rvl";
        Project project;
        auto node = std::make_shared<SpatialNode>(project.GetRoot());
        node->SetName("Board scan");
        project.GetRoot()->AddChild(node);
        std::ofstream(path, std::ios::binary) << project.SerializeBinary();
        return path;
    }

    // Starts the program with the app folder as its asset folder.
    std::future<ChildResult> Start(std::vector<std::string> arguments = {}, std::string assetFolder = {})
    {
        std::vector<std::string> argv{kProgram, "--ad", assetFolder.empty() ? AppFolder() : assetFolder};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return std::async(std::launch::async, [argv] { return RunChild(argv, 120s); });
    }

    // Waits until the program's log holds the text.
    bool WaitForLog(std::string_view text, std::chrono::milliseconds limit = 60s)
    {
        return WaitForText(DataFolder() + "/ravelin.log", text, limit);
    }

    // Waits until the file the program writes holds the text.
    static bool WaitForText(const std::string& file, std::string_view text, std::chrono::milliseconds limit = 60s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end)
        {
            if (ReadText(file).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Closes the message box titled "Ravelin" that the program shows.
    bool DismissBox()
    {
        const auto box = m_windows->WaitFor("Ravelin");
        if (!box)
            return false;
        m_windows->RequestClose(*box);
        return true;
    }

    void Screenshot(const std::string& name)
    {
        std::this_thread::sleep_for(500ms); // let the toolkit paint what it has laid out
        SavePictureIfAsked("RVL_SCREENSHOTS", m_windows->CaptureScreen(), name);
    }

    TempDir m_tempDir;
    struct Path
    {
        std::string base;
        std::string operator/(std::string_view name) const { return base + "/" + std::string(name); }
    } m_temp{m_tempDir.Path()};
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
    std::unique_ptr<XWindows> m_windows;
};

const std::string kTitle = "Ravelin 2026 Q3 r22";

TEST_F(RavelinGuiTest, OpensTheMainWindowAndEndsWithStatusZeroOnTheCloseRequest)
{
    WriteCurrentChangelog();
    auto run = Start();
    const auto frame = m_windows->WaitFor(kTitle);
    if (!frame)
    {
        Screenshot("no_main_window");
        // Whatever stands in the way (a box) is closed so that the program
        // ends and tells what happened.
        for (const auto& box : m_windows->Find("Ravelin"))
            m_windows->RequestClose(box);
        FAIL() << "no main window:\n" << run.get().output;
    }
    Screenshot("main_window");
    m_windows->RequestClose(*frame);
    const ChildResult result = run.get();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Terminating Ravelin 2..."), std::string::npos) << result.output;
}

// A project named on the command line after the asset folder, as the README
// says: it opens on a page whose left pane shows the scan list's three
// columns (the screenshot, for a person to look at).
TEST_F(RavelinGuiTest, ProjectNamedAfterTheProjectOptionOpensAtStartUp)
{
    WriteCurrentChangelog();
    const std::string path = WriteBoardProject();
    auto run = Start({"--p", path});
    const auto frame = m_windows->WaitFor(kTitle);
    ASSERT_TRUE(frame);
    // An opened project joins the recent list.
    EXPECT_TRUE(WaitForText(DataFolder() + "/recent", path)) << "the project did not open";
    Screenshot("project_from_command_line");
    m_windows->RequestClose(*frame);
    EXPECT_EQ(run.get().exitCode, 0);
}

TEST_F(RavelinGuiTest, DebugStartRegistersTheSimulatedPair)
{
    WriteCurrentChangelog();
    auto run = Start({"--d"});
    const auto frame = m_windows->WaitFor(kTitle);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(WaitForLog("Connected to device: NullAnalyzer"));
    EXPECT_TRUE(WaitForLog("Connected to device: NullScanner"));
    Screenshot("debug_devices");
    m_windows->RequestClose(*frame);
    EXPECT_EQ(run.get().exitCode, 0);
}

TEST_F(RavelinGuiTest, SimulatorNamedInTheManualAddressesBecomesOneAnalyzer)
{
    ScpiSimulator simulator;
    WriteCurrentChangelog();
    // The same instrument by name and by address: one driver.
    WriteText(DataFolder() + "/visa_addresses", fmt::format("TCPIP0::localhost::{0}::SOCKET\nTCPIP0::127.0.0.1::{0}::SOCKET\n",
                                                          simulator.Port()));
    auto run = Start();
    const auto frame = m_windows->WaitFor(kTitle);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(WaitForLog("Connected to device: SIM-1000"));
    Screenshot("scpi_simulator");
    m_windows->RequestClose(*frame);
    const ChildResult result = run.get();
    EXPECT_EQ(result.exitCode, 0);
    const std::string log = ReadText(DataFolder() + "/ravelin.log");
    const auto first = log.find("Connected to device: SIM-1000");
    EXPECT_EQ(log.find("Connected to device: SIM-1000", first + 1), std::string::npos) << log;
}

TEST_F(RavelinGuiTest, SecondInstanceExitsWithoutAWindow)
{
    WriteCurrentChangelog();
    auto first = Start();
    const auto frame = m_windows->WaitFor(kTitle);
    ASSERT_TRUE(frame);
    auto second = Start();
    ASSERT_TRUE(DismissBox()) << "no warning box";
    const ChildResult refused = second.get();
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_EQ(m_windows->Find(kTitle).size(), 1u);
    m_windows->RequestClose(*frame);
    EXPECT_EQ(first.get().exitCode, 0);
}

TEST_F(RavelinGuiTest, LockFilesThatCannotBeMadeEndTheStartWithABox)
{
    WriteCurrentChangelog();
    // The lock folder is a plain file: no lock file can be made in it.
    WriteText(m_temp / "locks", "not a folder");
    ScopedEnv locks("XDG_RUNTIME_DIR", m_temp / "locks");
    auto run = Start();
    const bool told = DismissBox();
    const ChildResult result = run.get();
    EXPECT_TRUE(told) << "no error box: " << result.output;
    EXPECT_FALSE(result.timedOut);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.exitCode, -1) << "ended by a signal: " << result.output;
    EXPECT_TRUE(m_windows->Find(kTitle).empty());
}

TEST_F(RavelinGuiTest, MissingAssetOrCompensationFolderEndsTheStartWithABox)
{
    for (const char* missing : {"assets", "compensation"})
    {
        SCOPED_TRACE(missing);
        const std::string folder = m_temp / (std::string("without-") + missing);
        fsys::create_directories(folder);
        if (std::string_view(missing) != "assets")
            fsys::create_symlink(kAssets, folder + "/assets");
        auto run = Start({}, folder);
        ASSERT_TRUE(DismissBox()) << "no error box";
        const ChildResult result = run.get();
        EXPECT_NE(result.exitCode, 0);
        EXPECT_FALSE(result.timedOut);
        EXPECT_TRUE(m_windows->Find(kTitle).empty());
    }
}

TEST_F(RavelinGuiTest, CrashSwitchAbortsWithAFatalLineAndACrashReport)
{
    WriteCurrentChangelog();
    auto run = Start({"-test-crash"});
    const bool told = DismissBox();
    const ChildResult result = run.get();
    EXPECT_TRUE(told) << "the crash report told nobody";
    EXPECT_EQ(result.exitCode, -1) << "not ended by a signal: " << result.output;
    EXPECT_NE(result.output.find("FATAL: An error occured:"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("FILE: "), std::string::npos);
    EXPECT_NE(result.output.find("RavelinApp.cpp"), std::string::npos);
    EXPECT_TRUE(fsys::exists(DataFolder() + "/crash.txt"));
}

// Under a window manager that gives a window its border widths on request,
// the toolkit shows the main window only once it has them, and GTK laid the
// window out meanwhile at the two pixels by one it held: the menu bar, given
// less than its items' width, made GTK log a critical at every start. The
// program starts without and with a project, at 100 % and 200 %, and logs
// no GTK warning or critical.
TEST_F(RavelinGuiTest, UnderAWindowManagerTheStartLogsNoGtkWarning)
{
    WriteCurrentChangelog();
    const std::string path = WriteBoardProject();
    FrameExtentsWindowManager manager;
    ASSERT_TRUE(manager.Ok());
    for (const char* scale : {"1", "2"})
    {
        for (const bool withProject : {false, true})
        {
            const std::string what = fmt::format("at GDK_SCALE={} {} a project", scale, withProject ? "with" : "without");
            SCOPED_TRACE(what);
            ScopedEnv scaled("GDK_SCALE", scale);
            auto run = Start(withProject ? std::vector<std::string>{"--p", path} : std::vector<std::string>{});
            const auto frame = m_windows->WaitFor(kTitle);
            ASSERT_TRUE(frame) << run.get().output;
            if (withProject)
            {
                EXPECT_TRUE(WaitForText(DataFolder() + "/recent", path)) << "the project did not open";
            }
            Screenshot(fmt::format("start_under_a_window_manager_{}{}", scale, withProject ? "_project" : ""));
            m_windows->RequestClose(*frame);
            const ChildResult result = run.get();
            EXPECT_EQ(result.exitCode, 0) << result.output;
            for (const char* logged : {"Gtk-CRITICAL", "Gtk-WARNING"})
                EXPECT_EQ(result.output.find(logged), std::string::npos) << result.output;
        }
    }
}

} // namespace
} // namespace qel::test
