#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RVL/App/Task/Task.h"
#include "RVL/Base/Error.h"
#include "RVL/Device/UnitText.h"

namespace qel::test {
namespace {

class RecordingTask : public Task
{
public:
    bool LockResources() override
    {
        calls.push_back("Lock");
        return lockable;
    }
    bool ReleaseResources() override
    {
        calls.push_back("Release");
        return true;
    }
    bool Step() override
    {
        calls.push_back("Step");
        return --steps > 0;
    }
    void SaveState() override { calls.push_back("Save"); }
    void RestoreState() override { calls.push_back("Restore"); }
    void Finish(bool) override { calls.push_back("Finish"); }
    std::vector<std::shared_ptr<LegacyDevice>> GetDevices() override { return {}; }
    std::vector<std::shared_ptr<IScanData>> GetScanData() override { return {}; }

    std::vector<std::string> calls;
    int steps = 1;
    bool lockable = true;
};

TEST(Task, ProgressIsClampedOnceSet)
{
    RecordingTask task;
    float progress = -1.0f;
    EXPECT_FALSE(task.GetProgress(progress));
    const std::pair<float, float> cases[] = {{-0.5f, 0.0f}, {1.7f, 1.0f}, {0.25f, 0.25f}};
    for (auto [given, kept] : cases)
    {
        task.SetProgress(given);
        ASSERT_TRUE(task.GetProgress(progress));
        EXPECT_EQ(progress, kept);
    }
    task.SetProgress(std::numeric_limits<float>::quiet_NaN());
    ASSERT_TRUE(task.GetProgress(progress));
    EXPECT_TRUE(std::isnan(progress));
}

TEST(Task, DisplayStatusFiresOnlyOnChange)
{
    RecordingTask task;
    int fired = 0;
    task.GetChangeSignal().connect([&] { ++fired; });

    task.SetDisplayStatus("", 0);
    EXPECT_EQ(fired, 0);

    task.SetDisplayStatus("Connecting to scanner", 0);
    task.ClearDisplayStatus();
    task.ClearDisplayStatus();
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(task.GetDisplayStatus().text, "");
    EXPECT_EQ(task.GetDisplayStatus().kind, 0);

    task.SetDisplayStatus("Retrying measurement", 2);
    task.SetDisplayStatus("", 2); // clears, keeping the kind
    EXPECT_EQ(fired, 4);
    EXPECT_EQ(task.GetDisplayStatus().text, "");
    EXPECT_EQ(task.GetDisplayStatus().kind, 2);
    task.SetDisplayStatus("", 2);
    EXPECT_EQ(fired, 4);
}

TEST(Task, RunLocksStepsAndReleasesButNeverFinishes)
{
    RecordingTask task;
    task.steps = 3;
    task.Run();
    EXPECT_EQ(task.calls, (std::vector<std::string>{"Lock", "Step", "Step", "Step", "Release"}));
}

TEST(Task, RunRefusesToStepWithoutItsDevices)
{
    RecordingTask task;
    task.lockable = false;
    EXPECT_THROW(task.Run(), Error);
    EXPECT_EQ(task.calls, (std::vector<std::string>{"Lock", "Release"}));
}

TEST(UnitText, FrequenciesAndDistances)
{
    const std::pair<double, const char*> frequencies[] = {
        {2.4e9, "2.4GHz"}, {0.0, "0Hz"},    {-1500.0, "-1.5kHz"}, {3e12, "3THz"},  {1e6, "1MHz"},
        {1.0, "1Hz"},      {0.5, "500mHz"}, {2e-6, "2uHz"},       {5e-10, "0Hz"}, {3e-9, "3nHz"},
    };
    for (auto [hertz, text] : frequencies)
        EXPECT_EQ(FormatFrequency(hertz), text) << hertz;

    const std::pair<float, const char*> distances[] = {
        {0.0075f, "7.5mm"}, {0.0f, "0m"}, {0.2175f, "217.5mm"}, {1.5f, "1.5m"}, {-0.045f, "-45mm"}, {2e-6f, "2um"},
    };
    for (auto [metres, text] : distances)
        EXPECT_EQ(FormatDistance(metres), text) << metres;
}

} // namespace
} // namespace qel::test
