#pragma once

// A scheduled scan on a robot arm and the simulated analyzer, and
// EMERGENCY STOP pressed at a stage of it that the test holds the scan at.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/Project.h"
#include "RVL/App/Data/ScanDataEntry.h"
#include "RVL/App/Task/Scheduler/TaskScheduler.h"
#include "RVL/Device/Analyzer/NullAnalyzer.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/IEmergencyStop.h"
#include "SchedulerRun.h"
#include "SimulatedBench.h"
#include "support/TempDir.h"

namespace qel::test {

inline constexpr auto ArmStopPatience = std::chrono::seconds{30};
inline const std::string ArmStopText = "Emergency stop was activated.";

// The simulated analyzer, whose next Connect or measurement, once held,
// waits until it is released (or 30 s have passed, so that a failing test
// still ends).
class HeldAnalyzer : public NullAnalyzer
{
public:
    enum class Call
    {
        None,
        Connect,
        Measure,
    };

    using NullAnalyzer::NullAnalyzer;

    bool Connect() override
    {
        WaitIfHeld(Call::Connect);
        return NullAnalyzer::Connect();
    }
    std::vector<DecibelMilliwatts> GetMeasurement() override
    {
        WaitIfHeld(Call::Measure);
        return NullAnalyzer::GetMeasurement();
    }

    void HoldNext(Call call)
    {
        std::lock_guard lock(m_mutex);
        m_holdNext = call;
    }
    bool WaitHeld()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, ArmStopPatience, [this] { return m_held; });
    }
    void Release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    void WaitIfHeld(Call call)
    {
        std::unique_lock lock(m_mutex);
        if (m_holdNext != call)
            return;
        m_holdNext = Call::None;
        m_held = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, ArmStopPatience, [this] { return m_released; });
        m_held = false;
        m_released = false;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    Call m_holdNext = Call::None;
    bool m_held = false;
    bool m_released = false;
};

// What EMERGENCY STOP does to the arms.
inline void StopEveryArm()
{
    auto lock = DeviceRegistry::LockShared();
    for (auto it = DeviceRegistry::Begin(); it != DeviceRegistry::End(); ++it)
        if (auto* arm = dynamic_cast<IEmergencyStop*>(it->second.get()))
            arm->EmergencyStop();
}

// A project of one spatial node on the registered arm and on the held
// analyzer, both registered for as long as this lives.
class ArmBench
{
public:
    explicit ArmBench(std::shared_ptr<Scanner> arm) : m_arm(std::move(arm))
    {
        EXPECT_TRUE(DeviceRegistry::Register(m_arm));
        EXPECT_TRUE(DeviceRegistry::Register(analyzer));
        node = AddScanNode<SpatialNode>(project, "arm scan");
        node->scannerKey = DeviceRegistry::MakeKey(m_arm->manufacturer, m_arm->serial);
        node->analyzerKey = DeviceRegistry::MakeKey(analyzer->manufacturer, analyzer->serial);
        node->analyzerParameters = NullAnalyzerSettings();
    }
    ~ArmBench()
    {
        DeviceRegistry::Remove(node->scannerKey);
        DeviceRegistry::Remove(node->analyzerKey);
    }
    ArmBench(const ArmBench&) = delete;
    ArmBench& operator=(const ArmBench&) = delete;

    struct Outcome
    {
        std::int32_t state = TaskScheduler::Run;
        std::string error;
        ScanDataStatus status = ScanDataStatus::None;
    };

    // Starts the node's scan as Run does and queues it; once `held` tells
    // that the scan waits where the stop is wanted, presses EMERGENCY STOP
    // (`press`, which notes where it was pressed), with `endRuns` also
    // cancelling the entry as the main window's end of the runs does, lets
    // the scan go on (`release`) and runs the scheduler until the queue is
    // empty. Without `held`, the scan runs to its end.
    Outcome Run(const std::function<bool()>& held = {}, const std::function<void()>& press = {},
                const std::function<void()>& release = {}, bool endRuns = false)
    {
        return RunScan({}, held, press, release, endRuns);
    }

    // Starts the node's scan as Run does, presses EMERGENCY STOP (`press`)
    // before the scan is queued, then queues it and runs the scheduler until
    // the queue is empty. The runs are not ended: nothing but what the scan
    // took when it was started tells it of the stop.
    Outcome RunStoppedBeforeQueued(const std::function<void()>& press) { return RunScan(press, {}, {}, {}, false); }

    TempDir folder;
    ScopedEnv data{"XDG_DATA_HOME", folder.Path()};
    SimulatedBench bench;
    std::shared_ptr<HeldAnalyzer> analyzer = std::make_shared<HeldAnalyzer>(7);
    Project project;
    std::shared_ptr<SpatialNode> node;
    WarningsHost host;

private:
    Outcome RunScan(const std::function<void()>& beforeQueued, const std::function<bool()>& held,
                    const std::function<void()>& press, const std::function<void()>& release, bool endRuns)
    {
        std::uint64_t id = 0;
        auto task = node->MakeTask(&id);
        task->SetContinuous(false);
        auto entry = node->GetEntry(id);
        Outcome outcome;
        if (!entry)
        {
            ADD_FAILURE() << "no entry for the scan";
            return outcome;
        }
        if (beforeQueued)
            beforeQueued();
        {
            TaskScheduler scheduler(host);
            auto queued = scheduler.AddTask(std::move(task), node, entry->viewOptions, node->GetName(),
                                            TaskScheduler::Priority::Default);
            EXPECT_TRUE(queued);
            if (held)
            {
                EXPECT_TRUE(held()) << "the scan never came to the stage";
                press();
                if (endRuns && queued)
                    queued->Cancel();
                release();
            }
            RunUntilEmpty(scheduler, std::chrono::seconds{120});
            EXPECT_EQ(scheduler.GetEntryCount(), 0u);
            if (queued)
            {
                outcome.state = queued->GetState();
                outcome.error = queued->GetErrorText();
            }
            queued.reset();
            scheduler.ProcessGuiWork();
        }
        outcome.status = entry->data->GetStatus();
        return outcome;
    }

    std::shared_ptr<Scanner> m_arm;
};

// The stages of a scan at which the stop is pressed, each with what holds
// the scan there.
enum class ArmStopStage
{
    ConnectingTheArm,
    ConnectingTheAnalyzer,
    Initializing,
    FirstMove,
    // With the probe on the first cell.
    Measuring,
};

struct ArmStopCase
{
    const char* name;
    ArmStopStage stage;
};

inline constexpr ArmStopCase ArmStopStages[] = {
    {"connecting the arm", ArmStopStage::ConnectingTheArm},
    {"connecting the analyzer", ArmStopStage::ConnectingTheAnalyzer},
    {"initializing the devices", ArmStopStage::Initializing},
    {"at the first move", ArmStopStage::FirstMove},
    {"measuring the first cell", ArmStopStage::Measuring},
};

} // namespace qel::test
