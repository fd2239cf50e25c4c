#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "RVL/Device/Analyzer/Harogic/HarogicAnalyzer.h"
#include "RVL/Device/Analyzer/Harogic/HarogicSession.h"
#include "htra_sim.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A session on the simulated library with a hand-driven clock; sleeps
// advance the clock, so time-outs pass without waiting.
class HarogicFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        htrasim::Script script;
        script.listedIndices = {0};
        script.tracePoints = 3;
        script.sweepTime = 0.0;
        htrasim::Reset(script);
        WriteAddress("127.0.0.1");
        session = MakeSession("libqelsim_htra.so");
    }

    void TearDown() override
    {
        // Leave no handle open for the next test.
        std::lock_guard lock(session->mutex);
        if (session->activeHandle != nullptr)
            session->CloseActive();
    }

    std::shared_ptr<HarogicSession> MakeSession(const std::string& library)
    {
        HarogicEnvironment env;
        env.libraryFile = library;
        env.ping = [this](const std::string& address, std::int32_t) {
            pinged.push_back(address);
            return reachable.load();
        };
        env.now = [this] { return clock; };
        env.sleep = [this](std::chrono::milliseconds d) {
            clock += d;
            ++sleeps;
        };
        env.atExit = [this](std::function<void()> f) { exitCallbacks.push_back(std::move(f)); };
        env.dataFolder = folder.Path();
        env.workingFolder = folder.Path() + "/work/deep";
        env.programFolder = folder.Path() + "/bin";
        fs::create_directories(env.workingFolder);
        fs::create_directories(env.programFolder);
        return std::make_shared<HarogicSession>(env);
    }

    void WriteAddress(const std::string& text)
    {
        std::ofstream(folder.Path() + "/harogic_ip", std::ios::binary) << text;
    }

    static htrasim::Sweep Trace(int status, float level)
    {
        return {status, {10e6, 20e6, 30e6}, {level, level, level}};
    }

    test::TempDir folder;
    std::shared_ptr<HarogicSession> session;
    std::chrono::steady_clock::time_point clock{std::chrono::hours(1)};
    std::atomic<bool> reachable{true};
    std::vector<std::string> pinged;
    std::vector<std::function<void()>> exitCallbacks;
    int sleeps = 0;
};

TEST_F(HarogicFixture, AddressFileIsReadLeniently)
{
    struct Case
    {
        const char* file;
        const char* address;
    };
    for (const Case c : {Case{" 10.1.2.3\n", "10.1.2.3"}, Case{"abc", "192.168.1.100"},
                         Case{"10.0.0.300", "10.0.0.300"}, Case{"10.0.0", "192.168.1.100"},
                         Case{"1.2.3.99999999999", "192.168.1.100"}, Case{"", "192.168.1.100"}})
    {
        WriteAddress(c.file);
        EXPECT_EQ(session->ReadAddress(), c.address) << c.file;
    }
    fs::remove(folder.Path() + "/harogic_ip");
    EXPECT_EQ(session->ReadAddress(), "192.168.1.100");
}

TEST_F(HarogicFixture, ListingRunsAtMostOnceInFiveSeconds)
{
    htrasim::Script script;
    script.networkDevices = {{{10, 0, 0, 9}}};
    script.listedIndices = {2, 5};
    htrasim::Reset(script);
    EXPECT_EQ(HarogicAnalyzer::GetAvailableDevices(session), (std::vector<std::int32_t>{2, 5}));
    auto record = htrasim::GetRecord();
    // The first network device's address replaces the file's.
    EXPECT_EQ(record.lastListConfig[12], 10);
    EXPECT_EQ(record.lastListConfig[15], 9);
    clock += 1s;
    EXPECT_EQ(HarogicAnalyzer::GetAvailableDevices(session), (std::vector<std::int32_t>{2, 5}))
        << "between listings the last one stands";
    clock += 4s;
    HarogicAnalyzer::GetAvailableDevices(session);
    EXPECT_EQ(htrasim::GetRecord().listings, 2);
}

TEST_F(HarogicFixture, ListingErrorsYieldNoDevice)
{
    htrasim::Script script;
    script.listedIndices = {3};
    script.listStatus = -8;
    htrasim::Reset(script);
    test::LogCapture log;
    EXPECT_TRUE(HarogicAnalyzer::GetAvailableDevices(session).empty());
    EXPECT_TRUE(log.Contains("[Harogic] GetAvailableDevices error: Error - Bus transmission error."));
    EXPECT_TRUE(log.Contains("[Harogic] Devices discovered: count=1, status=-8 (target IP: 127.0.0.1)"));
}

// Without a device the library lists none and opens none, and no index
// stands in for one: nothing reaches the loader, now or later.
TEST_F(HarogicFixture, NothingListedYieldsNoDeviceAndOpensNothing)
{
    htrasim::Reset(htrasim::Script{});
    for (int pass = 0; pass < 3; ++pass)
    {
        EXPECT_TRUE(HarogicAnalyzer::GetAvailableDevices(session).empty()) << pass;
        clock += 1s;
    }
    clock += 5s;
    EXPECT_TRUE(HarogicAnalyzer::GetAvailableDevices(session).empty());
    HarogicAnalyzer analyzer(0, session);
    EXPECT_THROW(analyzer.Connect(), std::runtime_error);
    EXPECT_EQ(htrasim::OpenHandleCount(), 0);
    EXPECT_FALSE(analyzer.IsConnected());
}

TEST_F(HarogicFixture, ConnectReusesTheActiveHandle)
{
    HarogicAnalyzer first(0, session), second(0, session);
    ASSERT_TRUE(first.Connect());
    test::LogCapture log;
    ASSERT_TRUE(second.Connect());
    EXPECT_EQ(htrasim::GetRecord().opens, 1);
    EXPECT_TRUE(log.Contains("[Harogic] Connect: reusing active device connection (handle: "));
    EXPECT_TRUE(log.Contains(", IP: 127.0.0.1)."));
    EXPECT_EQ(htrasim::GetRecord().lastOpenConfig[12], 127);
    // The listing is not run while a device is connected: the last one
    // stands (none ran here), and no index is made up.
    EXPECT_TRUE(HarogicAnalyzer::GetAvailableDevices(session).empty());
    EXPECT_EQ(htrasim::GetRecord().listings, 0);
}

TEST_F(HarogicFixture, AddressChangeClosesTheOldHandleAndStaleCopiesAreNotUsed)
{
    HarogicAnalyzer first(0, session), second(0, session);
    ASSERT_TRUE(first.Connect());
    WriteAddress("127.0.0.2");
    ASSERT_TRUE(second.Connect());
    auto record = htrasim::GetRecord();
    EXPECT_EQ(record.opens, 2);
    EXPECT_EQ(record.closedHandles.size(), 1u);
    EXPECT_EQ(htrasim::OpenHandleCount(), 1);
    EXPECT_EQ(record.lastOpenConfig[15], 2);
    // The first driver's copy was closed: it works on the new handle.
    first.QueryInfo();
    EXPECT_EQ(htrasim::GetRecord().staleHandleCalls, 0);
    EXPECT_EQ(first.serial, std::to_string(0x1122334455667788ULL));
    EXPECT_EQ(first.model, "NXM-80");
}

TEST_F(HarogicFixture, FailedPingReleasesTheHandleAndTheNextConnectOpensAgain)
{
    HarogicAnalyzer analyzer(0, session);
    ASSERT_TRUE(analyzer.Connect());
    reachable = false;
    test::LogCapture log;
    EXPECT_FALSE(analyzer.CheckConnection());
    EXPECT_FALSE(analyzer.IsConnected());
    EXPECT_EQ(htrasim::OpenHandleCount(), 0);
    EXPECT_TRUE(log.Contains("[Harogic] Device at 127.0.0.1 is unreachable via Ping."));
    EXPECT_TRUE(log.Contains("[Harogic] Device at 127.0.0.1 lost network connectivity; releasing handle."));
    EXPECT_EQ(pinged, (std::vector<std::string>{"127.0.0.1"}));
    reachable = true;
    EXPECT_TRUE(analyzer.CheckConnection());
    ASSERT_TRUE(analyzer.Connect());
    EXPECT_EQ(htrasim::GetRecord().opens, 2);
    EXPECT_EQ(htrasim::GetRecord().staleHandleCalls, 0);
}

TEST_F(HarogicFixture, OpenFailuresThrowAndKeepNoHandle)
{
    struct Case
    {
        int status;
        bool handle;
        const char* message;
    };
    for (const Case c : {Case{-1, false, "Harogic: Connection failed. Handle is null. API Status: -1"},
                         Case{0, false, "Harogic: Connection failed. Device handle is null."},
                         Case{-3, true,
                              "Error - RF calibration file is missing. Please copy the RF calibration file to the "
                              "CalFile folder."}})
    {
        htrasim::Script script;
        script.listedIndices = {0};
        script.openStatus = c.status;
        script.openGivesHandle = c.handle;
        htrasim::Reset(script);
        HarogicAnalyzer analyzer(0, session);
        try
        {
            analyzer.Connect();
            ADD_FAILURE() << c.message;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_FALSE(analyzer.IsConnected());
        EXPECT_EQ(htrasim::OpenHandleCount(), 0);
    }
}

// The library opens a device whose own calibration files are missing with a
// warning (it loads its defaults); such a device, and one opened with any
// other warning, is kept and measures.
TEST_F(HarogicFixture, OpenWarningsConnectAndTheDeviceMeasures)
{
    for (int status : {-14, -42, -44, -50, -51, -100})
    {
        SCOPED_TRACE(status);
        htrasim::Script script;
        script.listedIndices = {0};
        script.tracePoints = 3;
        script.sweepTime = 0.0;
        script.openStatus = status;
        htrasim::Reset(script);
        HarogicAnalyzer analyzer(0, session);
        test::LogCapture log;
        ASSERT_TRUE(analyzer.Connect());
        EXPECT_TRUE(log.Contains("[Harogic] Device_Open warning status: " + std::to_string(status) + " (ignored)"))
            << log.Text();
        EXPECT_TRUE(analyzer.IsConnected());
        EXPECT_EQ(htrasim::OpenHandleCount(), 1);
        EXPECT_TRUE(htrasim::GetRecord().closedHandles.empty());
        analyzer.InitAnalyzer();
        htrasim::QueueSweeps({{-304, {}, {}}, Trace(0, -42.f)});
        EXPECT_EQ(analyzer.GetMeasurement().front(), -42.f);
        std::lock_guard lock(session->mutex);
        session->CloseActive();
    }
}

TEST_F(HarogicFixture, WithoutTheLibraryNothingIsListedOrConnected)
{
    auto missing = MakeSession("libhtra_api_absent.so");
    HarogicAnalyzer analyzer(0, missing);
    EXPECT_TRUE(HarogicAnalyzer::GetAvailableDevices(missing).empty());
    EXPECT_FALSE(analyzer.CheckConnection());
    test::LogCapture log;
    try
    {
        analyzer.Connect();
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Harogic API library (libhtra_api_absent.so) is not installed.");
    }
    EXPECT_TRUE(log.Contains("[Harogic] Connect failed: libhtra_api_absent.so is not available."));
    EXPECT_TRUE(pinged.empty());
}

TEST_F(HarogicFixture, InitWritesTheProfileAndKeepsDeviceDefaults)
{
    HarogicAnalyzer analyzer(0, session);
    HarogicAnalyzerParameters p;
    p.start = 5e6;
    p.stop = 35e6;
    p.rbw = 1000.0;
    p.referenceLevel = -20.0f;
    p.autoVideoBandwidth = false;
    p.videoBandwidth = 300.0;
    p.sweepPoints = 4;
    p.preamplifier = false;
    analyzer.SetAnalyzerParameters(&p);
    ASSERT_TRUE(analyzer.Connect());
    analyzer.InitAnalyzer();
    EXPECT_EQ(analyzer.TracePoints(), 3);
    const auto profile = htrasim::GetRecord().lastProfile;
    ASSERT_EQ(profile.size(), 208u) << "the size of the library's sweep profile";
    auto f64 = [&](std::size_t at) { double v; std::memcpy(&v, &profile[at], 8); return v; };
    auto i32 = [&](std::size_t at) { std::int32_t v; std::memcpy(&v, &profile[at], 4); return v; };
    EXPECT_EQ(f64(0), 5e6);
    EXPECT_EQ(f64(8), 35e6);
    EXPECT_EQ(f64(32), -20.0);
    EXPECT_EQ(f64(40), 1000.0);
    EXPECT_EQ(f64(48), 300.0);
    EXPECT_EQ(i32(84), 0);
    EXPECT_EQ(i32(108), 4);
    EXPECT_EQ(i32(184), 1);
    EXPECT_EQ(i32(104), 1);
    EXPECT_EQ(profile[192], 255);
    EXPECT_EQ(profile[16], 0xA0); // a device default kept
    p.start = 40e6;
    analyzer.SetAnalyzerParameters(&p);
    EXPECT_THROW(analyzer.InitAnalyzer(), std::runtime_error);
}

TEST_F(HarogicFixture, MeasurementDrainsWaitingSweepsAndResamplesAFreshOne)
{
    HarogicAnalyzer analyzer(0, session);
    HarogicAnalyzerParameters p;
    p.start = 5e6;
    p.stop = 35e6;
    p.sweepPoints = 4;
    analyzer.SetAnalyzerParameters(&p);
    ASSERT_TRUE(analyzer.Connect());
    analyzer.InitAnalyzer();
    htrasim::QueueSweeps({Trace(0, -90.f), Trace(-12, -91.f), {-304, {}, {}}, {-304, {}, {}},
                          {0, {10e6, 20e6, 30e6}, {-50.f, -40.f, -60.f}}});
    EXPECT_EQ(analyzer.GetMeasurement(), (std::vector<float>{-50.f, -45.f, -50.f, -60.f}));
    EXPECT_EQ(sleeps, 1);
}

TEST_F(HarogicFixture, SweepWarningsAreUsedAndLoggedAtMostEveryFiveSeconds)
{
    HarogicAnalyzer analyzer(0, session);
    ASSERT_TRUE(analyzer.Connect());
    analyzer.InitAnalyzer();
    test::LogCapture log;
    auto measureWithWarning = [&] {
        htrasim::QueueSweeps({{-304, {}, {}}, Trace(-12, -33.f)});
        EXPECT_EQ(analyzer.GetMeasurement().front(), -33.f);
    };
    measureWithWarning();
    clock += 5s; // exactly five seconds is still too soon
    measureWithWarning();
    EXPECT_EQ(log.Count("[Harogic] SWP_GetFullSweep warning: -12 (Warning - IF saturation"), 1u);
    clock += 1ns;
    measureWithWarning();
    EXPECT_EQ(log.Count("[Harogic] SWP_GetFullSweep warning: -12"), 2u);
}

TEST_F(HarogicFixture, MeasurementTimesOutAndErrorsThrow)
{
    HarogicAnalyzer analyzer(0, session);
    EXPECT_THROW(analyzer.GetMeasurement(), std::runtime_error); // not connected
    ASSERT_TRUE(analyzer.Connect());
    try
    {
        analyzer.GetMeasurement();
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Harogic: Analyzer trace points not initialized.");
    }
    analyzer.InitAnalyzer();
    test::LogCapture log;
    try
    {
        analyzer.GetMeasurement();
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Harogic: GetMeasurement timed out waiting for sweep after 1000 ms");
    }
    EXPECT_EQ(sleeps, 1001);
    EXPECT_TRUE(log.Contains("(poll_count: 1002, drain_count: 0, last status: -304)."));
    htrasim::QueueSweeps({{-304, {}, {}}, {-8, {}, {}}});
    EXPECT_THROW(analyzer.GetMeasurement(), std::runtime_error);
    EXPECT_TRUE(log.Contains("[Harogic] SWP_GetFullSweep error status: -8"));
}

TEST_F(HarogicFixture, DisconnectKeepsTheHandleAndExitCleanupClosesIt)
{
    HarogicAnalyzer analyzer(0, session);
    ASSERT_TRUE(analyzer.Connect());
    analyzer.InitAnalyzer();
    htrasim::QueueSweeps({Trace(0, -1.f), Trace(0, -2.f)});
    analyzer.Disconnect();
    EXPECT_TRUE(analyzer.IsConnected());
    EXPECT_EQ(htrasim::OpenHandleCount(), 1);
    // Both waiting sweeps were drained, then the not-ready answer stopped it.
    EXPECT_EQ(htrasim::GetRecord().sweepCalls, 3);
    ASSERT_EQ(exitCallbacks.size(), 1u);
    exitCallbacks.front()();
    EXPECT_EQ(htrasim::OpenHandleCount(), 0);
    EXPECT_FALSE(analyzer.IsConnected());
}

TEST_F(HarogicFixture, CalibrationFolderIsCopiedBesideTheProgramOnce)
{
    const fs::path source = fs::path(folder.Path()) / "work" / "libs" / "HTRA_H1P_API" / "x64" / "htra_api" / "CalFile";
    fs::create_directories(source / "sub");
    std::ofstream(source / "sub" / "rf.cal") << "calibration";
    HarogicAnalyzer analyzer(0, session);
    ASSERT_TRUE(analyzer.Connect());
    EXPECT_TRUE(fs::exists(fs::path(folder.Path()) / "bin" / "CalFile" / "sub" / "rf.cal"));
}

} // namespace
} // namespace qel
