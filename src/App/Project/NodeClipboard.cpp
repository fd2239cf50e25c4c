/*
 * Holds one shared node in a function-local static, which starts out null and keeps its node alive
 * until replaced.
 */
#include "App/Project/NodeClipboard.h"

#include "App/Node/Node.h"

namespace qel {

namespace {

std::shared_ptr<Node>& Slot() noexcept
{
    static std::shared_ptr<Node> node;
    return node;
}

} // namespace

const std::shared_ptr<Node>& GetClipboardNode() noexcept
{
    return Slot();
}

void SetClipboardNode(std::shared_ptr<Node> node)
{
    Slot() = std::move(node);
}

} // namespace qel
