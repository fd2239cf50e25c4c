// A machine without any maker's analyzer library, as a new user's is: the
// application's device loader must find no vendor analyzer, and say why
// once.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "App/Devices/DeviceLoader.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/LegacyDevice.h"
#include "RVL/Device/Vendor/VendorLibrary.h"
#include "support/LogCapture.h"

namespace qel::test {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> RegisteredModels()
{
    std::vector<std::string> models;
    auto lock = DeviceRegistry::LockShared();
    for (auto it = DeviceRegistry::Begin(); it != DeviceRegistry::End(); ++it)
        models.push_back(it->second->model);
    return models;
}

TEST(NoPhantomVendorDevice, LoaderWithoutTheMakersLibrariesRegistersNothingAndSaysSoOnce)
{
    // The stand-ins stay out of reach: only the makers' file names are
    // looked for, and none is installed here.
    UseVendorStandIns(false);
    const std::set<std::string> vendorKinds{"VendorLibraries", "SignalHoundBB", "SignalHoundSA",
                                            "TektronixRSA",    "LaVna",         "HarogicAnalyzer"};
    auto kinds = DeviceLoader::MakeDefaultKinds();
    std::erase_if(kinds, [&](const DeviceKind& kind) { return !vendorKinds.contains(kind.name); });
    ASSERT_EQ(kinds.size(), vendorKinds.size());

    DeviceLoaderWaits waits;
    waits.connectionCheck = 0ms;
    waits.pauseSlice = 20ms;
    waits.pauseSlices = 1;
    LogCapture log;
    DeviceLoader loader({}, std::move(kinds), {}, waits);
    loader.Start();
    std::vector<std::string> seen;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end && seen.empty())
    {
        seen = RegisteredModels();
        std::this_thread::sleep_for(50ms);
    }
    loader.Stop();

    EXPECT_TRUE(seen.empty()) << "registered: " << seen.front();
    EXPECT_GT(loader.GetPassCount(), 20u);
    EXPECT_EQ(log.Count("Analyzer libraries not found: libbb_api.so, libsa_api.so, libRSA_API.so, libhtraapi.so; "
                        "their analyzers are not looked for."),
              1u)
        << log.Text();
    // Nothing else about the analyzers, pass after pass.
    EXPECT_FALSE(log.Contains("Harogic")) << log.Text();
    EXPECT_FALSE(log.Contains("Connected to device")) << log.Text();
}

} // namespace
} // namespace qel::test
