#pragma once

#include <cstdint>
#include <memory>

#include <wx/treebase.h>

#include "App/Node/Node.h"

namespace qel {

// The data of every item of a project tree: the item's node, kept alive by
// the tree. When the item goes, the node forgets it, so a task that ends
// later finds no item rather than a freed one.
class NodeViewTreeItemData : public wxTreeItemData
{
public:
    explicit NodeViewTreeItemData(std::shared_ptr<Node> node) : m_node(std::move(node)) {}
    ~NodeViewTreeItemData() override
    {
        if (m_node && m_node->GetTreeItem() == reinterpret_cast<std::uintptr_t>(GetId().GetID()))
            m_node->SetTreeItem(0);
    }

    const std::shared_ptr<Node>& GetNode() const noexcept { return m_node; }

private:
    std::shared_ptr<Node> m_node;
};

} // namespace qel
