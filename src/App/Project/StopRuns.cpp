#include "App/Project/StopRuns.h"

#include <memory>

#include "App/Node/Node.h"
#include "App/Node/TaskNode.h"
#include "RVL/App/Task/Scheduler/TaskScheduler.h"
#include "RVL/Base/Log.h"

namespace qel {

std::size_t StopBranchRuns(TaskScheduler& scheduler, const Node& node)
{
    // A run's node lies in the branch when the node is that node or one of
    // its ancestors.
    const auto inBranch = [&node](const TaskContext& context) {
        for (std::shared_ptr<const Node> at = context.node; at; at = at->GetParent())
            if (at.get() == &node)
                return true;
        return false;
    };
    const auto stopped = scheduler.CancelEntries(inBranch);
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
