/*
 * Registers the placeholder node, copies it and fills it from a record.
 */
#include "App/Node/UnknownNode.h"

namespace qel {

std::unique_ptr<Node> UnknownNode::Create(const std::shared_ptr<Node>& parent) const
{
    return std::make_unique<UnknownNode>(parent, *this);
}

void UnknownNode::StoreRecord(std::string tag, std::string body)
{
    SetTag(std::move(tag));
    SetBody(std::move(body));
    // Set even for an empty tag, so GetRecordTag then answers that empty tag instead of Tag.
    m_storedRecord = true;
}

static const NodeRegistrar<UnknownNode> registerUnknownNode;

} // namespace qel
