// A maker's library dropped in where the system's library search finds it:
// each stand-in, reachable only under its maker's file name through the
// library search path, must be what the driver loads and scans with. The
// search path is read when a program starts, so each case runs in a child
// of this program.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <RSA_API_sim.h>
#include <bb_api_sim.h>
#include <htra_sim.h>
#include <qel/DeviceEnumeration.h>
#include <sa_api_sim.h>

#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/Project.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Task/Scheduler/TaskScheduler.h"
#include "RVL/Device/Analyzer/Harogic/HarogicAnalyzer.h"
#include "RVL/Device/Analyzer/Harogic/HarogicSession.h"
#include "RVL/Device/Analyzer/SignalHound/SignalHoundBB.h"
#include "RVL/Device/Analyzer/SignalHound/SignalHoundLibraries.h"
#include "RVL/Device/Analyzer/SignalHound/SignalHoundSA.h"
#include "RVL/Device/Analyzer/Tektronix/RsaLibrary.h"
#include "RVL/Device/Analyzer/Tektronix/TektronixRSA.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"
#include "RVL/Device/Scanner/NullScanner.h"
#include "RVL/Device/SimulatedDevices.h"
#include "RVL/Device/Vendor/VendorLibrary.h"
#include "SchedulerRun.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Tells the two roles of this program apart: unset in the parent, and in the child set to the name
// of the case to run, such as "BB".
constexpr const char* kVendorVariable = "RVL_DROP_IN_VENDOR";

class NoUsbDevices final : public IDeviceBackend
{
public:
    std::vector<DeviceInterfaceRecord> List(DeviceInterfaceClass) override { return {}; }
    std::unique_ptr<IDeviceMonitor> OpenMonitor() override { return nullptr; }
};

// The file this program linked a function from.
std::string FileOf(void* function)
{
    // dladdr returns 0 when the address belongs to no loaded object. That gives an empty string,
    // which the parent checks before it makes a link from it.
    Dl_info info{};
    return ::dladdr(function, &info) != 0 && info.dli_fname ? info.dli_fname : "";
}

struct DropIn
{
    const char* name;
    const char* vendorFile;
    std::function<std::string()> standIn;
};

const std::vector<DropIn>& Cases()
{
    // Built on the first call, which comes while the tests are being registered. A static inside
    // the function is ready by then whatever the order in which globals are initialized.
    static const std::vector<DropIn> cases{
        {"BB", "libbb_api.so", [] { return FileOf(reinterpret_cast<void*>(&bbSimReset)); }},
        {"SA", "libsa_api.so", [] { return FileOf(reinterpret_cast<void*>(&saSimReset)); }},
        {"RSA", "libRSA_API.so", [] { return FileOf(reinterpret_cast<void*>(&RSASimReset)); }},
        {"Harogic", "libhtraapi.so", [] { return FileOf(reinterpret_cast<void*>(&htrasim::OpenHandleCount)); }},
    };
    return cases;
}

// Scans four cells with the driver through the scheduler.
std::shared_ptr<SpatialScanData> ScanWith(const std::shared_ptr<LegacyDevice>& driver,
                                          std::unique_ptr<AnalyzerParameters> parameters, std::string& error)
{
    SetNullDevicesConnected(true);
    auto scanner = DeviceRegistry::Register(std::make_shared<NullScanner>(7));
    auto analyzer = DeviceRegistry::Register(driver);
    // The keys below are made from the registered objects, so a refused device ends the scan here,
    // with the error telling this apart from a scan that ran and stored nothing.
    if (!scanner || !analyzer)
    {
        error = "not registered";
        return nullptr;
    }
    Project project;
    auto node = std::make_shared<SpatialNode>(project.GetRoot());
    project.GetRoot()->AddChild(node);
    node->scannerKey = DeviceRegistry::MakeKey(scanner->manufacturer, scanner->serial);
    node->analyzerKey = DeviceRegistry::MakeKey(analyzer->manufacturer, analyzer->serial);
    // Columns 3 and 4 by rows 5 and 6 make the four cells that the caller counts.
    auto cells = std::make_unique<LinkoraV1Parameters>();
    for (int column : {3, 4})
        for (int row : {5, 6})
            cells->SetCellSelected(column, row, true);
    node->scannerParameters = std::move(cells);
    node->analyzerParameters = std::move(parameters);
    std::uint64_t id = 0;
    auto task = node->MakeTask(&id);
    task->SetContinuous(false);
    auto entry = node->GetEntry(id);
    WarningsHost host;
    {
        TaskScheduler scheduler(host);
        auto queued =
            scheduler.AddTask(std::move(task), node, entry->viewOptions, "scan", TaskScheduler::Priority::Default);
        RunUntilEmpty(scheduler, 60s);
        // The error is left untouched on success, so an empty string means that the scan
        // completed.
        if (queued->GetState() != TaskScheduler::Complete)
            error = "scan ended in state " + std::to_string(queued->GetState()) + ": " + queued->GetErrorText();
        queued.reset();
        scheduler.ProcessGuiWork();
    }
    return std::dynamic_pointer_cast<SpatialScanData>(entry->data);
}

// The child's part: the maker's file name only, never the stand-in switch.
TEST(VendorLibraryDropIn, ChildScansThroughTheLibraryFoundByItsMakersName)
{
    const char* vendor = std::getenv(kVendorVariable);
    // In an ordinary run of the whole program no case is named, and the test steps aside.
    if (vendor == nullptr)
        GTEST_SKIP() << "runs as the child of MakersFileNameOnTheSearchPathIsLoaded";
    ASSERT_FALSE(UsingVendorStandIns());
    SetDeviceBackend(std::make_shared<NoUsbDevices>());
    const std::vector<int> serials{1234};
    std::shared_ptr<LegacyDevice> driver;
    std::unique_ptr<AnalyzerParameters> parameters;
    // Atomic because the feeder thread reads it while this thread clears it.
    std::atomic<bool> feeding{true};
    std::thread feeder;
    const std::string name = vendor;
    if (name == "BB")
    {
        bbSimReset();
        bbSimSetSerialNumbers(serials.data(), 1, 1);
        // The simulator is set up through the functions this program linked, while the driver goes
        // through the library it loaded by name. The link leads to the same file, which the loader
        // maps once, so both share one state and the serial set above comes back through the
        // driver.
        ASSERT_EQ(SignalHoundBB::GetSerialNumbers(), serials);
        EXPECT_EQ(BbLibrary().FileName(), "libbb_api.so");
        driver = std::make_shared<SignalHoundBB>(1234);
        parameters = std::make_unique<SignalHoundBBParameters>();
    }
    else if (name == "SA")
    {
        saSimReset();
        saSimSetSerialNumbers(serials.data(), 1, 1);
        ASSERT_EQ(SignalHoundSA::GetSerialNumbers(), serials);
        EXPECT_EQ(SaLibrary().FileName(), "libsa_api.so");
        driver = std::make_shared<SignalHoundSA>(1234);
        parameters = std::make_unique<SignalHoundSAParameters>();
    }
    else if (name == "RSA")
    {
        RSASimReset();
        RSASimAddDevice(2, "B020304", "RSA306B");
        RSASimSetInfo("RSA306B", "B020304");
        ASSERT_EQ(TektronixRSA::SearchDevices(), (std::vector<std::int32_t>{2}));
        EXPECT_EQ(RsaLibrary().FileName(), "libRSA_API.so");
        driver = std::make_shared<TektronixRSA>(2);
        parameters = std::make_unique<TektronixRSAParameters>();
    }
    else
    {
        // The remaining case, Harogic, has a script instead of a serial list. Its three trace
        // points match the three frequencies and levels of the sweeps queued below.
        htrasim::Script script;
        script.listedIndices = {0};
        script.tracePoints = 3;
        script.sweepTime = 0.0;
        htrasim::Reset(script);
        // The device answers with a free-running sweep.
        feeder = std::thread([&feeding] {
            while (feeding)
            {
                htrasim::QueueSweeps({{0, {10e6, 60e6, 110e6}, {-50.0f, -40.0f, -60.0f}}});
                std::this_thread::sleep_for(2ms);
            }
        });
        ASSERT_EQ(HarogicAnalyzer::GetAvailableDevices(), (std::vector<std::int32_t>{0}));
        EXPECT_EQ(HarogicSession::Process()->library.FileName(), "libhtraapi.so");
        driver = std::make_shared<HarogicAnalyzer>(0);
        parameters = std::make_unique<HarogicAnalyzerParameters>();
    }
    std::string error;
    const auto data = ScanWith(driver, std::move(parameters), error);
    // The feeder has to keep going until the scan returns and must be joined before its
    // std::thread is destroyed, which would otherwise end the program. In the other cases no
    // thread was started and joinable is false.
    feeding = false;
    if (feeder.joinable())
        feeder.join();
    // Compared before the data is asserted, so that the reason for a failed scan is printed before
    // the test stops.
    EXPECT_EQ(error, "");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->GetMeasurements(0, -1).size(), 4u);
    SetDeviceBackend(nullptr);
}

// Adds nothing of its own; it only carries the case to the test.
class DropInTest : public ::testing::TestWithParam<DropIn>
{
};

// The parent's part: it lays out a folder with the link and the settings, starts this same program
// with a changed environment and judges the child by its exit code and its output.
TEST_P(DropInTest, MakersFileNameOnTheSearchPathIsLoaded)
{
    // Keeps a program that already has the variable set from starting children of its own.
    if (std::getenv(kVendorVariable) != nullptr)
        GTEST_SKIP() << "the child runs its own part only";
    const std::string standIn = GetParam().standIn();
    ASSERT_FALSE(standIn.empty());
    TempDir folder;
    const fs::path search = fs::path(folder.Path()) / "lib";
    fs::create_directories(search);
    fs::create_symlink(standIn, search / GetParam().vendorFile);
    // The Harogic driver reads its address here; the loopback keeps any
    // reachability check on this machine.
    const fs::path data = fs::path(folder.Path()) / "data/QEL Technologies/Ravelin2";
    fs::create_directories(data);
    // The unnamed stream is closed at the end of this statement, so the address is on disk before
    // the child starts.
    std::ofstream(data / "harogic_ip") << "127.0.0.1";

    // The variables have to be set before the child is started, since it inherits them. This
    // process is not affected by the new search path: its loader read the old one at start-up.
    ScopedEnv path("LD_LIBRARY_PATH", search.string());
    ScopedEnv home("XDG_DATA_HOME", (fs::path(folder.Path()) / "data").string());
    ScopedEnv vendor(kVendorVariable, GetParam().name);
    // The link is resolved here because in the child /proc/self would mean the child. The 120 s
    // exceed the 60 s that the child's scan may take, so a stuck scan is reported by the child
    // itself.
    const ChildResult child = RunChild({fs::read_symlink("/proc/self/exe").string(),
                                        "--gtest_filter=VendorLibraryDropIn.ChildScansThroughTheLibraryFoundByItsMakersName"},
                                       120s);
    EXPECT_FALSE(child.timedOut);
    EXPECT_EQ(child.exitCode, 0) << child.output;
    // An exit code of 0 also results when the child's test is skipped or the filter matches
    // nothing; this line shows that one test really ran and passed.
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test."), std::string::npos) << child.output;
}

INSTANTIATE_TEST_SUITE_P(Vendors, DropInTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<DropIn>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qel::test
