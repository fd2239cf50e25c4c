#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "App/Node/Node.h"
#include "RVL/App/Data/ScanDataEntry.h"
#include "RVL/App/Task/Scheduler/TaskScheduler.h"
#include "RVL/App/Task/Scheduler/TaskSchedulerHost.h"
#include "RVL/App/Task/Task.h"

namespace qel::test {

// Keeps the warnings the scheduler would have shown, so a test can tell a
// quiet run from one that only looked finished.
class WarningsHost : public TaskSchedulerHost
{
public:
    void ShowWarning(const std::string& text) override { warnings.push_back(text); }
    std::vector<std::string> warnings;
};

// Does the scheduler's GUI work until no entry is left, for `limit` at most.
inline void RunUntilEmpty(TaskScheduler& scheduler, std::chrono::seconds limit = std::chrono::seconds{30})
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (scheduler.GetEntryCount() != 0 && std::chrono::steady_clock::now() < end)
    {
        scheduler.ProcessGuiWork();
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
}

// Queues the task in a scheduler of its own, runs it until it has left the
// queue and expects it to have completed. The scheduler, with its threads,
// is gone on return. Call under ASSERT_NO_FATAL_FAILURE.
inline void RunToCompletion(std::unique_ptr<Task> task, const std::shared_ptr<Node>& node,
                            const ScanDataEntry& entry, TaskSchedulerHost& host,
                            std::chrono::seconds limit = std::chrono::seconds{30})
{
    TaskScheduler scheduler(host);
    auto queued = scheduler.AddTask(std::move(task), node, entry.viewOptions, node->GetName(),
                                    TaskScheduler::Priority::Default);
    ASSERT_TRUE(queued);
    RunUntilEmpty(scheduler, limit);
    ASSERT_EQ(scheduler.GetEntryCount(), 0u);
    EXPECT_EQ(queued->GetState(), TaskScheduler::Complete) << queued->GetErrorText();
    queued.reset();
    scheduler.ProcessGuiWork();
}

} // namespace qel::test
