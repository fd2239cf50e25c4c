#pragma once

#include <memory>

namespace qel {

class Node;

// Follow-up scans started from a spectrum: a spatial scan at one frequency
// or a combined scan over a frequency range, made as the last child of the
// scan node whose spectrum the user looks at. The new node takes that node's
// positioner and analyzer choice, with the analyzer tuned to the frequency
// or range. GUI thread only, as every change of the tree.

// "{:g}MHz" of the frequency (Hz) in MHz, "433.92MHz".
std::shared_ptr<Node> AddSpatialFollowUp(const std::shared_ptr<Node>& scanNode, double frequency);
// "{:g}-{:g}MHz" of the range (Hz) in MHz, "100-200MHz".
std::shared_ptr<Node> AddCombinedFollowUp(const std::shared_ptr<Node>& scanNode, double start, double stop);

// Shows the new node under its scan node in the project's page, selects and
// runs it once, and shows its scan. False, with nothing done, when the
// project has no page. The page replaces the data views on the way: callers
// inside a view run this after their own handler has returned.
bool RunFollowUp(const std::shared_ptr<Node>& scanNode, const std::shared_ptr<Node>& followUp);

} // namespace qel
