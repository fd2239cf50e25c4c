#pragma once

#include <memory>

namespace qel {

class Node;

// Gives a new node the device choice of `source` (its parent, as a rule):
// the scanner part when both choose a positioner, the analyzer part when
// both choose an analyzer, the scanner defaults when both are roots. VNA
// settings are not copied.
void CopyDeviceSelection(Node* node, const std::shared_ptr<Node>& source);

} // namespace qel
