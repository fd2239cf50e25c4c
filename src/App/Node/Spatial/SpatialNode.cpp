/*
 * Copies and registers the spatial scan node; it adds no settings, so ScanNode handles its whole
 * body.
 */
#include "App/Node/Spatial/SpatialNode.h"

namespace qel {

SpatialNode::SpatialNode(const std::shared_ptr<Node>& parent, const SpatialNode& source) : ScanNode(parent, source) {}

std::unique_ptr<Node> SpatialNode::Create(const std::shared_ptr<Node>& parent) const
{
    return std::make_unique<SpatialNode>(parent, *this);
}

static const NodeRegistrar<SpatialNode> registerSpatialNode;

} // namespace qel
