/*
 * Registers the spectral node type through a static object; Create copies the node, both of its
 * bases included, under the given parent.
 */
#include "App/Node/Spectral/SpectralNode.h"

namespace qel {

SpectralNode::SpectralNode(const std::shared_ptr<Node>& parent, const SpectralNode& source) : ScanNode(parent, source), ISpectralNode(source) {}

std::unique_ptr<Node> SpectralNode::Create(const std::shared_ptr<Node>& parent) const
{
    return std::make_unique<SpectralNode>(parent, *this);
}

static const NodeRegistrar<SpectralNode> registerSpectralNode;

} // namespace qel
