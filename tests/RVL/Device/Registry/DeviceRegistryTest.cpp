/*
 * Tests the process-wide table of devices. Registering connects to a device, asks who it is, files
 * it under manufacturer and serial, and disconnects it again; lookups then hand it out as a plain
 * device, analyzer, VNA or scanner. The table outlives each test, so devices that were registered
 * are removed again by key. Fake devices count their calls and fail on demand, which lets the
 * tests cover refusal, replacement, waiting for a device's lock and use from several threads.
 */
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RVL/Device/Analyzer.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner.h"
#include "RVL/Device/Scanner/LiveTracking/LiveTracking.h"
#include "support/LogCapture.h"

namespace qel::test {
namespace {

// A device whose identity and connection behaviour each test sets.
class ProbeDevice : public virtual LegacyDevice
{
public:
    // The identity is kept aside here and reaches the public fields only through QueryInfo, so the
    // registry has to ask for it as it would with a real device.
    ProbeDevice(std::string maker, std::string serialText, std::string modelText = "Model")
        : m_maker(std::move(maker)), m_serial(std::move(serialText)), m_model(std::move(modelText))
    {
    }

    bool Connect() override
    {
        // Counted before any throw, so failed attempts are included.
        ++connects;
        if (throwOnConnect)
            throw std::runtime_error("port vanished");
        // An unreachable device reports failure by its return value; throwOnConnect covers the
        // other way to fail.
        connected = reachable;
        return reachable;
    }
    void Disconnect() override
    {
        ++disconnects;
        // Cleared before the throw, so even a failed disconnect leaves the fake disconnected.
        connected = false;
        if (throwOnDisconnect)
            throw std::runtime_error("port stuck");
    }
    bool IsConnected() override { return connected; }
    void QueryInfo() override
    {
        model = m_model;
        manufacturer = m_maker;
        serial = m_serial;
    }

    // Built from the constructor's values, so it is usable before registration has filled in the
    // device's fields.
    std::string Key() const { return DeviceRegistry::MakeKey(m_maker, m_serial); }

    bool reachable = true;
    bool throwOnConnect = false;
    bool throwOnDisconnect = false;
    bool connected = false;
    int connects = 0;
    int disconnects = 0;

private:
    std::string m_maker;
    std::string m_serial;
    std::string m_model;
};

// LegacyDevice is a virtual base, so the connection methods of ProbeDevice serve the Analyzer side
// too.
class ProbeAnalyzer : public ProbeDevice, public Analyzer
{
public:
    using ProbeDevice::ProbeDevice;
    std::pair<double, double> GetFrequencyRange() override { return {0.0, 1.0}; }
    std::vector<DecibelMilliwatts> GetMeasurement() override { return {}; }
    void SetAnalyzerParameters(const AnalyzerParameters*) override {}
};

class ProbeScanner : public ProbeDevice, public Scanner
{
public:
    using ProbeDevice::ProbeDevice;
    ScanStatus NextScanPosition() override { return ScanStatus::Finished; }
    std::array<float, 3> GetCurrentPosition() override { return {}; }
    ScannerState* GetState() override { return nullptr; }
    const ScannerState* GetState() const override { return nullptr; }
    void RestoreState(const ScannerState*) override {}
};

// Removes what a test registered.
struct Cleanup
{
    std::vector<std::string> keys;
    // A destructor also runs when a failed ASSERT leaves the test early. Keys that are no longer
    // in the table do no harm: Remove just returns false for them.
    ~Cleanup()
    {
        for (const std::string& key : keys)
            DeviceRegistry::Remove(key);
    }
};

TEST(DeviceRegistry, KeyIsManufacturerAndSerialInBraces)
{
    EXPECT_EQ(DeviceRegistry::MakeKey("QEL Technologies", "nullan0"), "{QEL Technologies}{nullan0}");
    // Braces inside the parts are not escaped; they go into the key as they are.
    EXPECT_EQ(DeviceRegistry::MakeKey("a}b", "{c"), "{a}b}{{c}");
}

TEST(DeviceRegistry, RegistrationIdentifiesAndLeavesTheDeviceDisconnected)
{
    Cleanup cleanup;
    auto device = std::make_shared<ProbeAnalyzer>("Maker", "A1");
    cleanup.keys.push_back(device->Key());
    EXPECT_EQ(DeviceRegistry::Register(device), device);
    EXPECT_EQ(device->connects, 1);
    EXPECT_EQ(device->disconnects, 1);
    EXPECT_FALSE(device->connected);
    EXPECT_EQ(DeviceRegistry::GetDevice("{Maker}{A1}"), device);
    // The cast gives the address of the Analyzer part of the same object, which is what the lookup
    // must return.
    EXPECT_EQ(DeviceRegistry::GetAnalyzer("{Maker}{A1}").get(), static_cast<Analyzer*>(device.get()));
    // The device is in the table but is neither a VNA nor a scanner, so these typed lookups give
    // null.
    EXPECT_EQ(DeviceRegistry::GetVna("{Maker}{A1}"), nullptr);
    EXPECT_EQ(DeviceRegistry::GetScanner("{Maker}{A1}", 0), nullptr);
    // Keys are compared with regard to case.
    EXPECT_EQ(DeviceRegistry::GetDevice("{maker}{A1}"), nullptr);
    // The device lock is free again.
    EXPECT_TRUE(device->GetDeviceLock().try_lock());
    device->GetDeviceLock().unlock();
}

TEST(DeviceRegistry, DevicesThatCannotBeIdentifiedAreRefused)
{
    LogCapture log;
    // Four ways to fail: the connect returns false, the connect works but the model is empty, the
    // connect throws, and both connect and disconnect throw. Each must end with null, no entry and
    // a free device lock.
    auto unreachable = std::make_shared<ProbeDevice>("Maker", "U1");
    unreachable->reachable = false;
    auto nameless = std::make_shared<ProbeDevice>("Maker", "N1", "");
    auto throwing = std::make_shared<ProbeDevice>("Maker", "T1");
    throwing->throwOnConnect = true;
    auto stuck = std::make_shared<ProbeDevice>("Maker", "S1");
    stuck->throwOnConnect = true;
    stuck->throwOnDisconnect = true;

    for (const auto& device : {unreachable, nameless, throwing, stuck})
    {
        EXPECT_EQ(DeviceRegistry::Register(device), nullptr);
        EXPECT_EQ(DeviceRegistry::GetDevice(device->Key()), nullptr);
        EXPECT_TRUE(device->GetDeviceLock().try_lock()) << device->Key();
        device->GetDeviceLock().unlock();
    }
    EXPECT_EQ(throwing->disconnects, 1); // disconnected after the failed connect
    // Only the stuck device throws while disconnecting. Register logs that and still returns null,
    // so the exception does not reach the caller.
    EXPECT_EQ(log.Count("Warning: device disconnect failed: port stuck"), 1u);
    EXPECT_EQ(DeviceRegistry::Register(nullptr), nullptr);
}

TEST(DeviceRegistry, SameInstrumentSeenTwiceKeepsTheLastRegistered)
{
    Cleanup cleanup;
    auto first = std::make_shared<ProbeDevice>("Maker", "D1");
    auto second = std::make_shared<ProbeDevice>("Maker", "D1");
    // Differs from the others only in the case of the manufacturer, which makes it a separate
    // entry.
    auto otherCase = std::make_shared<ProbeDevice>("MAKER", "D1");
    cleanup.keys = {first->Key(), otherCase->Key()};
    ASSERT_TRUE(DeviceRegistry::Register(first));
    ASSERT_TRUE(DeviceRegistry::Register(second));
    ASSERT_TRUE(DeviceRegistry::Register(otherCase));
    EXPECT_EQ(DeviceRegistry::GetDevice(first->Key()), second);
    EXPECT_EQ(DeviceRegistry::GetDevice(otherCase->Key()), otherCase);
    // The only owner left is the local variable.
    EXPECT_EQ(first.use_count(), 1); // the replaced object was released

    std::size_t entries = 0;
    {
        // Iteration needs the table held still, so the guard spans the whole loop. The block ends
        // it before Remove changes the table.
        auto guard = DeviceRegistry::LockShared();
        for (auto it = DeviceRegistry::Begin(); it != DeviceRegistry::End(); ++it)
            entries += it->first == first->Key() || it->first == otherCase->Key();
    }
    EXPECT_EQ(entries, 2u);

    EXPECT_TRUE(DeviceRegistry::Remove(first->Key()));
    EXPECT_FALSE(DeviceRegistry::Remove(first->Key()));
}

TEST(DeviceRegistry, ScannerLookupByKind)
{
    Cleanup cleanup;
    auto scanner = std::make_shared<ProbeScanner>("Maker", "P1");
    cleanup.keys.push_back(scanner->Key());
    ASSERT_TRUE(DeviceRegistry::Register(scanner));
    EXPECT_EQ(DeviceRegistry::GetScanner(scanner->Key(), 0).get(), static_cast<Scanner*>(scanner.get()));
    EXPECT_EQ(DeviceRegistry::GetAnalyzer(scanner->Key()), nullptr);
    // The key exists, but the lookup knows no kind 2 and gives null.
    EXPECT_EQ(DeviceRegistry::GetScanner(scanner->Key(), 2), nullptr);
    // By default kind 1 is the camera's live-tracking positioner.
    auto live = DeviceRegistry::GetScanner("Front camera", 1);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live.get(), static_cast<Scanner*>(GetLiveTrackingScanner("Front camera").get()));
    DeviceRegistry::SetLiveTrackingSource(nullptr);
    EXPECT_EQ(DeviceRegistry::GetScanner("Front camera", 1), nullptr); // no live tracking installed

    // Kind 1 asks the live-tracking source and never the table.
    auto tracked = std::make_shared<ProbeScanner>("Camera", "Front camera");
    std::vector<std::string> asked;
    DeviceRegistry::SetLiveTrackingSource([&](std::string_view camera) -> std::shared_ptr<Scanner> {
        asked.emplace_back(camera);
        return tracked;
    });
    EXPECT_EQ(DeviceRegistry::GetScanner("Front camera", 1), tracked);
    // This key is in the table, yet with kind 1 it is passed to the source like a camera name.
    EXPECT_EQ(DeviceRegistry::GetScanner(scanner->Key(), 1), tracked);
    EXPECT_EQ(asked, (std::vector<std::string>{"Front camera", scanner->Key()}));
    // The source is shared by the whole process, and the one above refers to locals of this test.
    // It is replaced before they go, with one that answers as the default did at the start.
    DeviceRegistry::SetLiveTrackingSource(
        [](std::string_view camera) -> std::shared_ptr<Scanner> { return GetLiveTrackingScanner(camera); });
}

TEST(DeviceRegistry, RegistrationWaitsForTheDeviceLock)
{
    Cleanup cleanup;
    auto device = std::make_shared<ProbeDevice>("Maker", "W1");
    cleanup.keys.push_back(device->Key());
    // Holding the device's lock stops Register before it can connect.
    std::unique_lock held(device->GetDeviceLock());
    std::atomic<bool> done{false};
    std::thread registrar([&] {
        DeviceRegistry::Register(device);
        done = true;
    });
    // Lookups go on while the registrar waits for the device.
    for (int i = 0; i < 50 && !done; ++i)
    {
        // The device must not be visible before it is identified, and the lookup must return
        // without waiting for its lock.
        EXPECT_EQ(DeviceRegistry::GetDevice(device->Key()), nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(done);
    // Must come before the join: the registrar needs this lock to finish, so joining first would
    // wait forever.
    held.unlock();
    registrar.join();
    EXPECT_EQ(DeviceRegistry::GetDevice(device->Key()), device);
}

// Eight loader threads register, look up, iterate and remove at once.
TEST(DeviceRegistry, ConcurrentUseFromEightThreads)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < kRounds; ++round)
            {
                // Each thread has four keys of its own: thread 1 uses C200 to C203. No other
                // thread can remove a device between its registration and its lookup, and later
                // rounds register the same keys again, replacing the earlier objects.
                auto device =
                    std::make_shared<ProbeAnalyzer>("Concurrent", "C" + std::to_string(t * kRounds + round % 4));
                if (!DeviceRegistry::Register(device))
                    ++failures;
                if (!DeviceRegistry::GetAnalyzer(device->Key()))
                    ++failures;
                std::size_t seen = 0;
                {
                    // The guard is given up at the end of the block, before this thread changes
                    // the table again.
                    auto guard = DeviceRegistry::LockShared();
                    for (auto it = DeviceRegistry::Begin(); it != DeviceRegistry::End(); ++it)
                        seen += it->second != nullptr;
                }
                // This thread's own device is registered at this point, so at least one entry must
                // be seen.
                if (seen == 0)
                    ++failures;
                // Only the fourth key is removed in each cycle; the other three stay and are
                // replaced in the next.
                if (round % 4 == 3)
                    DeviceRegistry::Remove(device->Key());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // The threads only count failures; the result is checked here, once all of them have been
    // joined.
    EXPECT_EQ(failures.load(), 0);
    Cleanup cleanup;
    // Covers all four keys of every thread, 32 in total, although the fourth has normally been
    // removed by then.
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < 4; ++i)
            cleanup.keys.push_back(DeviceRegistry::MakeKey("Concurrent", "C" + std::to_string(t * kRounds + i)));
}

} // namespace
} // namespace qel::test
