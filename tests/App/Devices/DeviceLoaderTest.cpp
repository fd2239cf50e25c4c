#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "App/Devices/DeviceLoader.h"
#include "support/FakeDevices.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Visa/VisaError.h"
#include "support/LogCapture.h"

namespace qel::test {
namespace {

using namespace std::chrono_literals;

// Leaves the process-wide registry as it found it: empty.
void ClearRegistry()
{
    std::vector<std::string> keys;
    {
        auto lock = DeviceRegistry::LockShared();
        for (auto it = DeviceRegistry::Begin(); it != DeviceRegistry::End(); ++it)
            keys.push_back(it->first);
    }
    for (const auto& key : keys)
        DeviceRegistry::Remove(key);
}

std::size_t RegistrySize()
{
    auto lock = DeviceRegistry::LockShared();
    return static_cast<std::size_t>(std::distance(DeviceRegistry::Begin(), DeviceRegistry::End()));
}

class DeviceLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override { ClearRegistry(); }
    void TearDown() override { ClearRegistry(); }

    // Waits that cost nothing; the sleeps are noted instead.
    DeviceLoaderWaits InstantWaits()
    {
        DeviceLoaderWaits waits;
        waits.connectionCheck = 0ms;
        waits.sleep = [this](std::chrono::milliseconds time) {
            std::lock_guard lock(m_sleepMutex);
            sleeps.push_back(time);
        };
        return waits;
    }

    std::unique_ptr<DeviceLoader> MakeLoader(std::vector<DeviceKind> kinds, VisaProbe visa = {},
                                             DeviceLoaderHost host = {})
    {
        return std::make_unique<DeviceLoader>(std::move(host), std::move(kinds), std::move(visa), InstantWaits());
    }

    std::mutex m_sleepMutex;
    std::vector<std::chrono::milliseconds> sleeps;
};

TEST_F(DeviceLoaderTest, SequentialBoardsStopAtTheFirstThatDoesNotAnswer)
{
    std::map<int, int> tried;
    auto kind = MakeSequentialKind("LinkoraV1", 100, [&tried](int index) -> std::shared_ptr<LegacyDevice> {
        ++tried[index];
        auto board = std::make_shared<FakeDevice>(std::to_string(index));
        board->reachable = index < 2;
        return board;
    });
    auto loader = MakeLoader({kind});
    for (int pass = 0; pass < 3; ++pass)
        ASSERT_TRUE(loader->RunPass());
    EXPECT_EQ(RegistrySize(), 2u);
    EXPECT_EQ(tried[0], 1) << "a registered board is not probed again";
    EXPECT_EQ(tried[1], 1);
    EXPECT_EQ(tried[2], 3) << "the first missing board is tried on every pass";
    EXPECT_EQ(tried.count(3), 0u) << "boards after a gap are never tried";
}

TEST_F(DeviceLoaderTest, RegisteredDeviceOfAListingKindSuppressesTheListingUntilDropped)
{
    std::atomic<int> listings{0};
    std::shared_ptr<FakeDevice> vna = std::make_shared<FakeDevice>("VNA-1");
    DeviceKind kind{"LaVna", [&](const DeviceKind::IsFree&) {
                        ++listings;
                        return std::vector<DeviceCandidate>{{"VNA-1", [vna] { return vna; }}};
                    },
                    true};
    auto loader = MakeLoader({kind});
    loader->RunPass();
    loader->RunPass();
    EXPECT_EQ(listings, 1);
    ASSERT_EQ(RegistrySize(), 1u);

    // Unplugged: the connection check drops it at the start of the pass,
    // and with nobody holding it the same pass lists again.
    vna->reachable = false;
    std::weak_ptr<FakeDevice> weak = vna;
    vna.reset();
    loader->RunPass();
    EXPECT_EQ(RegistrySize(), 0u);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(listings, 2);
}

TEST_F(DeviceLoaderTest, OneArmSharesTheSingleKeyAndLaterArmsAreNotMade)
{
    std::atomic<int> made{0};
    std::atomic<int> serial{0};
    DeviceKind kind{"DobotMagicianE6", [&](const DeviceKind::IsFree&) {
                        std::vector<DeviceCandidate> candidates;
                        for (int i = 0; i < 2; ++i)
                            candidates.push_back({"", [&]() -> std::shared_ptr<LegacyDevice> {
                                                      ++made;
                                                      return std::make_shared<FakeDevice>(std::to_string(++serial));
                                                  }});
                        return candidates;
                    }};
    auto loader = MakeLoader({kind});
    loader->RunPass();
    loader->RunPass();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(RegistrySize(), 1u);
}

TEST_F(DeviceLoaderTest, TwentyNewDevicesAreEachRegisteredOnceByAtMostEightHelpers)
{
    std::vector<std::shared_ptr<FakeDevice>> devices;
    for (int i = 0; i < 20; ++i)
        devices.push_back(std::make_shared<FakeDevice>(fmt::format("S{:02}", i), 20ms));
    DeviceKind kind{"SignalHoundBB", [&](const DeviceKind::IsFree&) {
                        std::vector<DeviceCandidate> candidates;
                        for (auto& device : devices)
                            candidates.push_back({device->model + std::to_string(candidates.size()),
                                                  [device] { return device; }});
                        return candidates;
                    }};
    FakeDevice::s_maxConcurrentConnects = 0;
    DeviceLoaderHost host;
    auto loader = MakeLoader({kind}, {}, host);
    loader->RunPass();
    EXPECT_EQ(RegistrySize(), 20u);
    for (const auto& device : devices)
        EXPECT_EQ(device->identified, 1) << device->serial;
    EXPECT_LE(FakeDevice::s_maxConcurrentConnects, 8);
    EXPECT_GT(FakeDevice::s_maxConcurrentConnects, 1) << "the helpers did not connect in parallel";
    EXPECT_TRUE(loader->TakeDevicesChanged());
}

TEST_F(DeviceLoaderTest, DebugPairIsAddedOnceForTheProcess)
{
    std::atomic<int> scanners{0};
    std::atomic<int> analyzers{0};
    DeviceLoaderHost host;
    host.makeDebugScanner = [&] {
        ++scanners;
        return std::make_shared<FakeDevice>("scanner");
    };
    host.makeDebugAnalyzer = [&] {
        ++analyzers;
        return std::make_shared<FakeDevice>("analyzer");
    };
    auto loader = MakeLoader({}, {}, host);
    loader->RunPass();
    EXPECT_EQ(scanners + analyzers, 0) << "added without the debug switch";
    loader->SetDebug(true);
    loader->RunPass();
    ClearRegistry(); // even when they are gone, they are not added again
    loader->RunPass();
    EXPECT_EQ(scanners, 1);
    EXPECT_EQ(analyzers, 1);
}

TEST_F(DeviceLoaderTest, DeviceHeldByATaskIsNotCheckedUntilReleased)
{
    auto device = std::make_shared<FakeDevice>("busy");
    ASSERT_TRUE(DeviceRegistry::Register(device));
    device->reachable = false;
    auto loader = MakeLoader({});
    {
        std::unique_lock held(device->GetDeviceLock());
        loader->RunPass();
        EXPECT_EQ(device->checks, 0);
        EXPECT_EQ(RegistrySize(), 1u);
    }
    loader->RunPass();
    EXPECT_EQ(device->checks, 1);
    EXPECT_EQ(RegistrySize(), 0u);
}

TEST_F(DeviceLoaderTest, FailingPassStillPausesKeepsTheRefreshAndTellsTheStatusBar)
{
    DeviceKind broken{"TektronixRSA", [](const DeviceKind::IsFree&) -> std::vector<DeviceCandidate> {
                          throw std::runtime_error("driver busy");
                      }};
    std::vector<std::string> shown;
    DeviceLoaderHost host;
    host.showStatus = [&](const std::string& text) { shown.push_back(text); };
    LogCapture log;
    auto loader = MakeLoader({broken}, {}, host);
    loader->RunPass();
    EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(10, 200ms));
    EXPECT_EQ(shown, std::vector<std::string>{"Devices unavailable: driver busy"});
    EXPECT_TRUE(loader->IsRefreshPending());
    EXPECT_TRUE(log.Contains("An error occurred while refreshing devices: driver busy"));
}

TEST_F(DeviceLoaderTest, KindWithItsOwnFailureTextOnlyLogsAndThePassGoesOn)
{
    DeviceKind harogic{"HarogicAnalyzer",
                       [](const DeviceKind::IsFree&) -> std::vector<DeviceCandidate> {
                           throw std::runtime_error("no library");
                       },
                       false, "Failed to find Harogic SAs: {}"};
    LogCapture log;
    auto loader = MakeLoader({harogic});
    loader->RunPass();
    EXPECT_TRUE(log.Contains("Failed to find Harogic SAs: no library"));
    EXPECT_FALSE(loader->IsRefreshPending());
}

TEST_F(DeviceLoaderTest, WaitsWhileTheSchedulerHoldsWork)
{
    std::atomic<int> asked{0};
    DeviceLoaderHost host;
    host.queuedTasks = [&]() -> std::size_t { return ++asked < 3 ? 1 : 0; };
    auto loader = MakeLoader({}, {}, host);
    loader->RunPass();
    ASSERT_GE(sleeps.size(), 2u);
    EXPECT_EQ(sleeps[0], 500ms);
    EXPECT_EQ(sleeps[1], 500ms);
}

TEST_F(DeviceLoaderTest, StopEndsTheThreadWithinOnePause)
{
    DeviceLoaderWaits waits;
    waits.pauseSlice = 5ms;
    DeviceLoader loader({}, {}, {}, waits);
    loader.Start();
    while (loader.GetPassCount() == 0)
        std::this_thread::yield();
    loader.Stop();
    EXPECT_TRUE(loader.IsStopping());
}

// ---- VISA ----

TEST(VisaTarget, ResourcesAreKeyedByAddressOrByTheirOwnText)
{
    const HostResolver resolve = [](std::string_view host) -> std::optional<std::string> {
        if (host == "localhost" || host == "127.0.0.1")
            return "127.0.0.1";
        return std::nullopt;
    };
    struct Case
    {
        std::string resource;
        std::optional<std::string> opened;
        std::optional<std::string> key;
    };
    const std::vector<Case> cases{
        {"TCPIP0::localhost::5025::SOCKET", "TCPIP0::127.0.0.1::5025::SOCKET", "127.0.0.1"},
        {"TCPIP0::127.0.0.1::5025::SOCKET", "TCPIP0::127.0.0.1::5025::SOCKET", "127.0.0.1"},
        {"TCPIP0::127.0.0.1::inst0::INSTR", "TCPIP0::127.0.0.1::inst0::INSTR", "127.0.0.1"},
        // No board number: not a host resource, kept as it stands.
        {"TCPIP::h::INSTR", "TCPIP::h::INSTR", "TCPIP::h::INSTR"},
        {"USB0::0x0123::0x4567::SN::0::INSTR", "USB0::0x0123::0x4567::SN::0::INSTR", "USB0::0x0123::0x4567::SN::0::INSTR"},
        {"TCPIP0::nowhere.invalid::5025::SOCKET", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.resource);
        const auto target = MakeVisaTarget(c.resource, resolve);
        ASSERT_EQ(target.has_value(), c.key.has_value());
        if (target)
        {
            EXPECT_EQ(target->resource, *c.opened);
            EXPECT_EQ(target->key, *c.key);
        }
    }
}

class VisaProbeTest : public DeviceLoaderTest
{
protected:
    VisaProbe Probe()
    {
        VisaProbe visa;
        visa.findResources = [this] {
            ++searches;
            if (failWith)
                throw VisaError(*failWith);
            return found;
        };
        visa.resolve = [this](std::string_view host) -> std::optional<std::string> {
            std::lock_guard lock(m_mutex);
            ++resolved[std::string(host)];
            if (host == "localhost")
                return "127.0.0.1";
            return std::nullopt;
        };
        visa.makeAnalyzer = [this](std::string_view resource) -> std::shared_ptr<LegacyDevice> {
            std::lock_guard lock(m_mutex);
            made.emplace_back(resource);
            auto device = std::make_shared<FakeDevice>(std::string(resource));
            device->reachable = reachable;
            return device;
        };
        return visa;
    }

    std::vector<std::string> found;
    std::optional<std::int32_t> failWith;
    bool reachable = true;
    int searches = 0;
    std::mutex m_mutex;
    std::map<std::string, int> resolved;
    std::vector<std::string> made;
};

TEST_F(VisaProbeTest, OneInstrumentUnderTwoNamesAndAManualCopyIsProbedOnce)
{
    found = {"TCPIP0::localhost::5025::SOCKET", "TCPIP0::127.0.0.1::5025::SOCKET", "USB0::1::2::SN::0::INSTR"};
    DeviceLoaderHost host;
    host.manualAddresses = [] { return std::vector<std::string>{"USB0::1::2::SN::0::INSTR"}; };
    auto loader = MakeLoader({}, Probe(), host);
    loader->RunPass();
    EXPECT_EQ(made, (std::vector<std::string>{"TCPIP0::127.0.0.1::5025::SOCKET", "USB0::1::2::SN::0::INSTR"}));
}

TEST_F(VisaProbeTest, HostThatDoesNotResolveIsNeverAskedAgain)
{
    found = {"TCPIP0::nowhere.invalid::5025::SOCKET"};
    auto loader = MakeLoader({}, Probe());
    loader->RunPass();
    loader->RequestRefresh();
    loader->RunPass();
    EXPECT_EQ(searches, 2);
    EXPECT_EQ(resolved["nowhere.invalid"], 1);
    EXPECT_TRUE(made.empty());
}

TEST_F(VisaProbeTest, VisaIsProbedOnRequestOrOnceAMinuteOnly)
{
    found = {"USB0::1::2::SN::0::INSTR"};
    reachable = false; // never registered, so its key stays free
    auto loader = MakeLoader({}, Probe());
    loader->RunPass();
    loader->RunPass();
    EXPECT_EQ(searches, 1);
    loader->RequestRefresh();
    loader->RunPass();
    EXPECT_EQ(searches, 2);
    EXPECT_EQ(made.size(), 2u) << "a device that failed to register is tried again";
}

TEST_F(VisaProbeTest, SameVisaErrorIsLoggedOnceInARowAndTheEmptyWarningOnce)
{
    LogCapture log;
    auto loader = MakeLoader({}, Probe());
    for (const std::int32_t code : {-1073807343, -1073807343, -1073807339, -1073807343})
    {
        failWith = code;
        loader->RequestRefresh();
        loader->RunPass();
    }
    EXPECT_EQ(log.Count("Failed to get devices from VISA: "), 3u);
    EXPECT_EQ(log.Count("No VISA instruments were reported by the VISA library on initialization."), 1u);
}

} // namespace
} // namespace qel::test
