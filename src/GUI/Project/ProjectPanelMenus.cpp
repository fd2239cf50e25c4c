// The tree's and the scan list's context menus, and adding a child node,
// which the main frame's node tools use too.
#include "GUI/Project/ProjectPanel.h"

#include <wx/treectrl.h>

#include "App/Node/CopyDeviceSelection.h"
#include "App/Node/Node.h"

namespace qel {

void ProjectPanel::AddChildNode(const std::shared_ptr<Node>& parent, std::shared_ptr<Node> child)
{
    if (!parent || !child)
        return;
    m_tree->Freeze();
    child->SetParent(parent);
    parent->AddChild(child);
    CopyDeviceSelection(child.get(), parent);
    if (OpenNodeProperties(child, {}, false) == wxID_CANCEL)
        parent->RemoveChild(child);
    else
    {
        const wxTreeItemId parentItem(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent->GetTreeItem())));
        SelectItem(AddNodeItem(parentItem.IsOk() ? parentItem : m_tree->GetRootItem(), child));
        m_project.modified = true;
    }
    m_tree->Thaw();
}

void ProjectPanel::OnTreeItemMenu(wxTreeEvent& event)
{
    event.Skip();
}

void ProjectPanel::OnScanListMenu(wxContextMenuEvent& event)
{
    event.Skip();
}

} // namespace qel
