/*
 * Makes a combined node as a copy of another, handing the source to both bases, and registers the
 * class through a static object.
 */
#include "App/Node/Combined/CombinedNode.h"

namespace qel {

CombinedNode::CombinedNode(const std::shared_ptr<Node>& parent, const CombinedNode& source) : ScanNode(parent, source), ISpectralNode(source) {}

std::unique_ptr<Node> CombinedNode::Create(const std::shared_ptr<Node>& parent) const
{
    return std::make_unique<CombinedNode>(parent, *this);
}

static const NodeRegistrar<CombinedNode> registerCombinedNode;

} // namespace qel
