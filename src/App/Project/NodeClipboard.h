#pragma once

#include <memory>

namespace qel {

class Node;

// The node that Cut or Copy put aside for the next Paste, one for the whole
// process so that a node moves between project pages. It is the node itself,
// not a copy: Paste makes the copy. It stays until the next Cut or Copy,
// also when its page closes. GUI thread only.
const std::shared_ptr<Node>& GetClipboardNode() noexcept;
void SetClipboardNode(std::shared_ptr<Node> node);

} // namespace qel
