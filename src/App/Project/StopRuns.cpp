#include "App/Project/StopRuns.h"

#include <set>

#include "App/Node/Node.h"
#include "App/Node/TaskNode.h"
#include "RVL/App/Task/Scheduler/TaskScheduler.h"
#include "RVL/Base/Log.h"

namespace qel {

std::size_t StopBranchRuns(TaskScheduler& scheduler, const Node& node)
{
    std::set<const Node*> branch;
    std::vector<const Node*> pending{&node};
    while (!pending.empty())
    {
        const Node* next = pending.back();
        pending.pop_back();
        branch.insert(next);
        for (const auto& child : next->GetChildren())
            pending.push_back(child.get());
    }
    const auto stopped =
        scheduler.CancelEntries([&](const TaskContext& context) { return branch.contains(context.node.get()); });
    for (const auto& entry : stopped)
        LogInfo("[{}] Scan stopped: its node was removed from the project.", entry->GetName());
    return stopped.size();
}

std::size_t StopScanRuns(TaskScheduler& scheduler, const TaskNode& node, const std::vector<std::uint64_t>& ids)
{
    std::size_t count = 0;
    for (const std::uint64_t id : ids)
    {
        // A run is known by the view options of the scan it fills, which
        // no other scan shares.
        const auto entry = node.GetEntry(id);
        if (!entry || !entry->viewOptions)
            continue;
        const auto stopped = scheduler.CancelEntries(
            [&](const TaskContext& context) { return context.viewOptions == entry->viewOptions; });
        for (const auto& run : stopped)
            LogInfo("[{}] Scan #{} stopped: its scan data were deleted.", run->GetName(), id);
        count += stopped.size();
    }
    return count;
}

} // namespace qel
