#include "App/Node/UnknownNode.h"

namespace qel {

std::unique_ptr<Node> UnknownNode::Create(const std::shared_ptr<Node>& parent) const
{
    return std::make_unique<UnknownNode>(parent, *this);
}

static const NodeRegistrar<UnknownNode> registerUnknownNode;

} // namespace qel
