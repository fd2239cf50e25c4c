#include <chrono>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "RVL/App/Data/VnaSweepScanData.h"
#include "RVL/App/Task/VNAScan.h"
#include "ScriptedDevices.h"
#include "support/ErrorText.h"
#include "support/LogCapture.h"

namespace qel::test {
namespace {

using namespace std::chrono_literals;

class VnaScanTest : public ::testing::Test
{
protected:
    VnaScanTest()
    {
        scanner->steps = {
            {ScanStatus::Moved, {0.00375f, 0.00375f, 0.0f}, CellId{"Travix", 0}},
            {ScanStatus::Skipped, {}, std::nullopt},
            {ScanStatus::Moved, {0.01125f, 0.00375f, 0.0f}, CellId{"Travix", 1}},
        };
        data->SetScanArea({0.0f, 0.0f, 0.0f}, {0.03f, 0.03f, 0.0f}, 0.0075f);
        timing.sleep = [this](std::chrono::milliseconds pause) { sleeps.push_back(pause); };
    }

    VnaScanArguments Arguments()
    {
        scannerKey = scanner->Key();
        vnaKey = vna->Key();
        VnaScanArguments arguments;
        arguments.scannerKey = scannerKey;
        arguments.scannerParameters = &parameters;
        arguments.vnaKey = vnaKey;
        return arguments;
    }

    std::unique_ptr<VnaScanTask> MakeTask()
    {
        auto task = std::make_unique<VnaScanTask>(data, nullptr, Arguments());
        task->SetTiming(timing);
        return task;
    }

    std::shared_ptr<ScriptedScanner> scanner = std::make_shared<ScriptedScanner>("vna-scanner");
    std::shared_ptr<ScriptedAnalyzer> vna = std::make_shared<ScriptedAnalyzer>("vna-1");
    RegisteredDevices registered{scanner, vna};
    std::shared_ptr<VnaSweepScanData> data = std::make_shared<VnaSweepScanData>();
    ScriptedParameters parameters;
    ScanTaskTiming timing;
    std::vector<std::chrono::milliseconds> sleeps;
    std::string scannerKey;
    std::string vnaKey;
};

TEST_F(VnaScanTest, SingleRunStoresOneSweepPerPositionAndFinishesTheDevices)
{
    auto task = MakeTask();
    EXPECT_EQ(data->GetStatus(), ScanDataStatus::Scanning);
    ASSERT_TRUE(task->LockResources());
    EXPECT_EQ(vna->log.calls,
              (std::vector<std::string>{"Connect", "SetVnaParameters", "SetMeasurementMode 2", "InitVna"}));
    EXPECT_EQ(scanner->log.calls, (std::vector<std::string>{"Connect", "RestoreState", "InitScan"}));
    EXPECT_EQ(scanner->GetMode(), 1);
    EXPECT_EQ(task->GetDevices().size(), 2u);

    while (task->Step())
    {
    }
    EXPECT_EQ(vna->log.Count("GetVnaMeasurement"), 2u);
    EXPECT_EQ(data->GetStatus(), ScanDataStatus::Complete);
    EXPECT_FALSE(data->IsEmpty());
    EXPECT_EQ(data->refused.load(), 0);
    EXPECT_EQ(data->compensationId, "Travix");

    task->Finish(false);
    EXPECT_EQ(scanner->log.Count("FinishScan"), 1u);
    EXPECT_EQ(vna->log.Count("ResetVna"), 1u);
    EXPECT_EQ(data->GetStatus(), ScanDataStatus::Complete);
    task->ReleaseResources();
    EXPECT_FALSE(vna->connected);
    EXPECT_FALSE(scanner->connected);
}

TEST_F(VnaScanTest, NoSweepFinishesWithoutResults)
{
    scanner->steps.clear();
    auto task = MakeTask();
    task->Run();
    task->Finish(false);
    EXPECT_EQ(data->GetStatus(), ScanDataStatus::None);
}

TEST_F(VnaScanTest, ARetriedSweepKeepsItsCell)
{
    LogCapture log;
    vna->outcomes = {ScriptedAnalyzer::Fail("sweep lost")};
    scanner->steps.resize(1);
    auto task = MakeTask();
    ASSERT_TRUE(task->LockResources());
    EXPECT_TRUE(task->Step());
    EXPECT_EQ(log.Count("Measure failed (19 remaining): sweep lost"), 1u);
    EXPECT_EQ(task->GetDisplayStatus().text, "Retrying measurement");
    EXPECT_TRUE(data->IsEmpty());

    EXPECT_TRUE(task->Step());
    EXPECT_FALSE(task->IsRetrying());
    EXPECT_FALSE(data->IsEmpty());
    // The sweep stored by the retry came with the positioner's cell.
    EXPECT_EQ(data->compensationId, "Travix");
    EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{200ms}));
    EXPECT_EQ(vna->log.Count("InitVna"), 2u); // reconnected before the retry
    task->ReleaseResources();
}

TEST_F(VnaScanTest, CancelIsNeverRetried)
{
    LogCapture log;
    vna->outcomes = {ScriptedAnalyzer::Cancel()};
    auto task = MakeTask();
    ASSERT_TRUE(task->LockResources());
    EXPECT_THROW(task->Step(), ScanCancelledException);
    EXPECT_FALSE(task->IsRetrying());
    EXPECT_FALSE(log.Contains("Measure failed"));

    vna->outcomes = {ScriptedAnalyzer::Fail(), ScriptedAnalyzer::Cancel()};
    EXPECT_TRUE(task->Step()); // skipped
    EXPECT_TRUE(task->Step());
    EXPECT_TRUE(task->IsRetrying());
    EXPECT_THROW(task->Step(), ScanCancelledException);
    task->ReleaseResources();
}

TEST_F(VnaScanTest, AVnaThatNeverAnswersEndsTheTask)
{
    LogCapture log;
    for (int i = 0; i < 25; ++i)
        vna->outcomes.push_back(ScriptedAnalyzer::Fail("gone"));
    auto task = MakeTask();
    ASSERT_TRUE(task->LockResources());
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(task->Step());
    try
    {
        task->Step();
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(),
                     "The Vna is no longer connected or has stopped taking measurements. Check your connection.");
    }
    EXPECT_EQ(log.Count("Retry failed (0 remaining): gone"), 1u);
    EXPECT_EQ(vna->log.Count("GetVnaMeasurement"), 20u);
    task->ReleaseResources();
}

TEST_F(VnaScanTest, ContinuousRunStartsAnotherPass)
{
    auto task = MakeTask();
    task->SetContinuous(true);
    ASSERT_TRUE(task->LockResources());
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(task->Step());
    EXPECT_EQ(dynamic_cast<ScriptedState*>(scanner->GetState())->resets, 1);
    EXPECT_EQ(data->GetStatus(), ScanDataStatus::Scanning);
    task->ReleaseResources();
}

TEST_F(VnaScanTest, DevicesMustBeChosenAndRegistered)
{
    struct Case
    {
        std::int32_t kind;
        std::string scanner;
        std::string vna;
        const char* message;
    };
    const Case cases[] = {
        {1, scanner->Key(), vna->Key(), "Live tracking cannot be used for this scan"},
        {0, "", vna->Key(), "A scanner was not selected for this scan"},
        {0, "{Test}{missing}", vna->Key(), "The scanning device is not connected"},
        {0, scanner->Key(), "", "A Vna was not selected for this scan"},
        {0, scanner->Key(), "{Test}{missing}", "The Vna is not connected"},
    };
    for (const Case& c : cases)
    {
        VnaScanArguments arguments = Arguments();
        arguments.scannerKind = c.kind;
        arguments.scannerKey = c.scanner;
        arguments.vnaKey = c.vna;
        const std::string text = ErrorText([&] { VnaScanTask task(data, nullptr, arguments); });
        EXPECT_NE(text.find(c.message), std::string::npos) << c.message << ": " << text;
    }
}

TEST_F(VnaScanTest, LostVnaIsReportedWhenLocking)
{
    auto task = MakeTask();
    DeviceRegistry::Remove(vna->Key());
    EXPECT_NE(ErrorText([&] { task->LockResources(); }).find("The vna is not connected"), std::string::npos);
    task->ReleaseResources();
}

} // namespace
} // namespace qel::test
