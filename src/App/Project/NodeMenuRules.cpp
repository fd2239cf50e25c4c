/*
 * Builds the two context menus as plain lists of entries, with the enabled flags worked out from
 * the node's type, its parent and the caller's flags. Empty braces in a list make a default
 * MenuEntry, which is a separator.
 */
#include "App/Project/NodeMenuRules.h"

#include "App/Node/ComparisonNode.h"
#include "App/Node/Node.h"
#include "App/Node/TaskNode.h"
#include "App/Project/NodeRunRules.h"

namespace qel {

std::vector<MenuEntry> MakeNodeMenu(const std::shared_ptr<Node>& node, bool clipboardHoldsNode)
{
    // Run asks only for a task node; Run Continuously has its own stricter test, so a task node
    // can have the first without the second.
    const bool task = dynamic_cast<const TaskNode*>(node.get()) != nullptr;
    const bool hasParent = node && node->GetParent() != nullptr;
    return {
        {NodeMenuRun, "Run", task},
        {NodeMenuRunContinuously, "Run Continuously", CanRunContinuously(node)},
        {},
        {NodeMenuAddSpectral, "Spectral Node", true},
        {NodeMenuAddSpatial, "Spatial Node", true},
        {NodeMenuAddCombined, "Combined Node", true},
        {},
        {NodeMenuCut, "Cut", true},
        {NodeMenuCopy, "Copy", true},
        {NodeMenuPaste, "Paste", clipboardHoldsNode},
        {NodeMenuDuplicate, "Duplicate", hasParent},
        {},
        {NodeMenuRemove, "Remove", hasParent},
        {NodeMenuRename, "Rename", true},
        {},
        {NodeMenuProperties, "Properties", true},
    };
}

std::vector<MenuEntry> MakeScanListMenu(const Node* node, bool anySelectedExportable)
{
    // A null node fails both casts and so gets the empty menu.
    if (dynamic_cast<const TaskNode*>(node))
        return {
            {ScanListMenuExport, "Export to CSV...", anySelectedExportable},
            {ScanListMenuDescribe, "Edit scan description", true},
            {ScanListMenuDelete, "Delete scan data", true},
            {},
            {ScanListMenuCopyToNode, "Copy scan parameters to node", true},
        };
    if (dynamic_cast<const ComparisonNode*>(node))
        return {{ScanListMenuDelete, "Delete comparison", true}};
    return {};
}

} // namespace qel
