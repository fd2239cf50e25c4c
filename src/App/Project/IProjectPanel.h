#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace qel {

class Node;

// What the model and the data views ask of the page that shows a project:
// its node tree, its scan list and the running of nodes. The page implements
// it and registers itself with `Project::SetPanel`, so model code reaches
// the page without the window toolkit. Tree items are the page's opaque
// handles, as kept in `Node::GetTreeItem`. GUI thread only.
class IProjectPanel
{
public:
    virtual ~IProjectPanel() = default;

    // Appends a tree item for `node` under `parentItem` (its name, its kind's
    // icon, the node as item data), records it as the node's tree item and
    // returns it.
    virtual std::uint64_t AddNodeItem(std::uint64_t parentItem, const std::shared_ptr<Node>& node) = 0;
    virtual void SelectItem(std::uint64_t item) = 0;
    // Shows the item's children.
    virtual void ExpandItem(std::uint64_t item) = 0;
    // Makes the node's task and hands it to the task scheduler; the new
    // scan's id, or nothing when the page refused (it has told the user why:
    // devices being refreshed, or a node that runs no tasks).
    virtual std::optional<std::uint64_t> RunNode(const std::shared_ptr<Node>& node, bool continuous) = 0;
    // Selects the first row of the scan list, which shows that scan in the
    // page's scan view window.
    virtual void SelectFirstScanRow() = 0;
    // Marks the node's tree item as running or not.
    virtual void ShowNodeRunning(const std::shared_ptr<Node>& node, bool running) = 0;
};

} // namespace qel
