#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "App/Node/Node.h"
#include "App/Node/RootNode.h"
#include "App/Project/Project.h"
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

// A scan node of type N under the project's root; without a name it keeps
// its kind's own.
template <class N>
std::shared_ptr<N> AddScanNode(Project& project, const std::string& name = {})
{
    auto node = std::make_shared<N>(project.GetRoot());
    project.GetRoot()->AddChild(node);
    if (!name.empty())
        node->SetName(name);
    return node;
}

// Makes the node's one-shot task, runs it to completion through a scheduler
// of its own and expects no warning; `entry` is the scan's entry. Call under
// ASSERT_NO_FATAL_FAILURE. `scanId`, when given, receives the scan's id.
template <class N>
void RunOneScan(const std::shared_ptr<N>& node, std::shared_ptr<ScanDataEntry>& entry,
                std::chrono::seconds limit = std::chrono::seconds{30}, std::uint64_t* scanId = nullptr)
{
    std::uint64_t id = 0;
    auto task = node->MakeTask(&id);
    task->SetContinuous(false);
    entry = node->GetEntry(id);
    ASSERT_TRUE(entry);
    if (scanId)
        *scanId = id;
    WarningsHost host;
    ASSERT_NO_FATAL_FAILURE(RunToCompletion(std::move(task), node, *entry, host, limit));
    EXPECT_TRUE(host.warnings.empty()) << host.warnings.front();
}

} // namespace qel::test
