#pragma once

#include <memory>
#include <string_view>
#include <vector>

namespace qel {

class Node;

// The items of the project tree's and the scan list's context menus and when
// each is enabled, apart from the window that shows them.

// Command ids of the node menu; they are local to that menu.
enum NodeMenuCommand : int
{
    NodeMenuRun = 0,
    NodeMenuRunContinuously = 1,
    NodeMenuAddSpectral = 2,
    NodeMenuAddSpatial = 3,
    NodeMenuAddCombined = 4,
    NodeMenuCut = 5,
    NodeMenuCopy = 6,
    NodeMenuPaste = 7,
    NodeMenuDuplicate = 8,
    NodeMenuRemove = 10,
    NodeMenuRename = 11,
    NodeMenuProperties = 12,
};

// Command ids of the scan list menu.
enum ScanListMenuCommand : int
{
    ScanListMenuExport = 0,
    ScanListMenuDescribe = 1,
    ScanListMenuDelete = 2,
    ScanListMenuCopyToNode = 3,
};

struct MenuEntry
{
    // A separator has no id (-1), no label and is never enabled.
    static constexpr int Separator = -1;

    int id = Separator;
    std::string_view label;
    bool enabled = false;

    bool operator==(const MenuEntry&) const = default;
};

// The node menu for `node` (not null): running needs a task node (and the
// continuous-run test), Paste a node on the clipboard, Duplicate and Remove a
// parent, so the project's root never loses its place.
std::vector<MenuEntry> MakeNodeMenu(const std::shared_ptr<Node>& node, bool clipboardHoldsNode);

// The scan list menu for the current node: the scan items for a task node,
// "Delete comparison" for a comparison node, nothing for any other node.
// `anySelectedExportable`: a selected row's scan is of a kind the CSV export
// writes.
std::vector<MenuEntry> MakeScanListMenu(const Node* node, bool anySelectedExportable);

} // namespace qel
