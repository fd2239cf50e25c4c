/*
 * Walks the project's node tree from a given node and gathers the scans and comparisons whose ids
 * are selected, appending to the caller's list so that one list runs through the whole recursion.
 */
#include "App/Report/ReportEntry.h"

#include "App/Node/ComparisonNode.h"
#include "App/Node/TaskNode.h"

#include <mutex>
#include <shared_mutex>

namespace qel {

void CollectReportEntries(std::vector<ReportEntry>& entries, const std::shared_ptr<Node>& node,
                          const std::set<std::uint64_t>& selection)
{
    if (!node)
        return;
    if (const auto* task = dynamic_cast<const TaskNode*>(node.get()))
    {
        // Held for the whole walk over the entries and released with this block, so the children
        // are visited without it.
        std::shared_lock lock(task->GetEntriesLock());
        for (const auto& [id, entry] : task->GetEntries())
            if (selection.contains(id))
                entries.push_back(ReportEntry{id, node, entry});
    }
    else if (const auto* comparisons = dynamic_cast<const ComparisonNode*>(node.get()))
    {
        // An id listed without a comparison in the map is passed over.
        for (const std::uint64_t id : comparisons->GetComparisonIds())
            if (selection.contains(id))
                if (const auto found = comparisons->comparisons.find(id); found != comparisons->comparisons.end())
                    entries.push_back(ReportEntry{id, node, found->second});
    }
    for (const std::shared_ptr<Node>& child : node->GetChildren())
        CollectReportEntries(entries, child, selection);
}

} // namespace qel
