#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel {

class Node;
class TaskNode;
class TaskScheduler;

// Runs whose node or scan leaves the project stop, as the Stop tool stops
// them: a run left going would move the positioner for a node that no
// longer exists, or fill a scan nobody can see. Each stop is logged. How
// many runs were stopped.

// The runs, running or queued, of the node and of every node below it.
std::size_t StopBranchRuns(TaskScheduler& scheduler, const Node& node);

// The runs that fill the node's scans of these ids.
std::size_t StopScanRuns(TaskScheduler& scheduler, const TaskNode& node, const std::vector<std::uint64_t>& ids);

} // namespace qel
