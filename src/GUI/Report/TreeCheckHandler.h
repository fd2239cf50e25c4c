#pragma once

#include <cstdint>
#include <set>

#include <wx/treelist.h>

namespace qel {

// The reaction of the scan trees to a check box: the item and everything
// below it take its new state, each item below that carries an `ItemData`
// adds its id to the selection or takes it out, and the ancestors show
// whether all, some or none of their items are checked. `ItemData` is the
// client-data class of the tree's selectable items, with an `id` member.
template <class ItemData>
void ApplyTreeCheck(wxTreeListCtrl& tree, wxTreeListItem item, std::set<std::uint64_t>& selection)
{
    if (!item.IsOk())
        return;
    const bool checked = tree.GetCheckedState(item) == wxCHK_CHECKED;
    tree.CheckItemRecursively(item, checked ? wxCHK_CHECKED : wxCHK_UNCHECKED);

    // The first item after the subtree, if any.
    wxTreeListItem end;
    for (wxTreeListItem at = item; at.IsOk() && at != tree.GetRootItem(); at = tree.GetItemParent(at))
    {
        end = tree.GetNextSibling(at);
        if (end.IsOk())
            break;
    }

    for (wxTreeListItem at = item; at.IsOk() && at != end; at = tree.GetNextItem(at))
        if (const auto* data = dynamic_cast<const ItemData*>(tree.GetItemData(at)))
        {
            if (checked)
                selection.insert(data->id);
            else
                selection.erase(data->id);
        }

    tree.UpdateItemParentStateRecursively(item);
}

} // namespace qel
