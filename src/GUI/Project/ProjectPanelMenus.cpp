// The tree's and the scan list's context menus, and adding a child node,
// which the main frame's node tools use too.
#include "GUI/Project/ProjectPanel.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <wx/dataview.h>
#include <wx/menu.h>
#include <wx/treectrl.h>

#include "App/Node/Combined/CombinedNode.h"
#include "App/Node/ComparisonNode.h"
#include "App/Node/CopyDeviceSelection.h"
#include "App/Node/Node.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Node/Spectral/SpectralNode.h"
#include "App/Node/TaskNode.h"
#include "App/Project/NodeClipboard.h"
#include "App/Project/NodeEditing.h"
#include "App/Project/NodeMenuRules.h"
#include "App/Project/NodeRunRules.h"
#include "App/Project/ProjectUi.h"
#include "App/Project/StopRuns.h"
#include "GUI/Dialogs/ExportToCSVDialog.h"
#include "GUI/Project/NativeListView.h"
#include "GUI/Project/ScanListModel.h"
#include "GUI/TaskScheduler/TaskSchedulerPanel.h"
#include "GUI/WxUtf8.h"
#include "RVL/App/Data/IScanData.h"
#include "RVL/App/Data/ScanDataEntry.h"
#include "RVL/System/Version.h"

namespace qel {

namespace {

// The node menu remembers what it was opened for: the tree may change while
// it is up, and the handler acts on that node and item only.
class NodeMenu final : public wxMenu
{
public:
    NodeMenu(std::shared_ptr<Node> node, const wxTreeItemId& item) : m_node(std::move(node)), m_item(item) {}

    const std::shared_ptr<Node>& GetNode() const noexcept { return m_node; }
    const wxTreeItemId& GetItem() const noexcept { return m_item; }

private:
    std::shared_ptr<Node> m_node;
    wxTreeItemId m_item;
};

// The scan list's menu acts on the node and the scans highlighted when it
// popped up: the list may change while it is up (a running task's scan
// arrives, the refresh sorts the rows), and a queued run that starts
// meanwhile chooses its own node in the tree. The command must take exactly
// what the user saw.
class ScanListMenu final : public wxMenu
{
public:
    ScanListMenu(std::shared_ptr<Node> node, std::vector<std::uint64_t> ids)
        : m_node(std::move(node)), m_ids(std::move(ids))
    {
    }

    const std::shared_ptr<Node>& GetNode() const noexcept { return m_node; }
    const std::vector<std::uint64_t>& GetIds() const noexcept { return m_ids; }

private:
    std::shared_ptr<Node> m_node;
    std::vector<std::uint64_t> m_ids;
};

void AppendEntries(wxMenu& menu, const std::vector<MenuEntry>& entries, const wxString& help)
{
    for (const MenuEntry& entry : entries)
    {
        if (entry.id == MenuEntry::Separator)
        {
            menu.AppendSeparator();
            continue;
        }
        menu.Append(entry.id, FromUtf8(entry.label), help);
        menu.Enable(entry.id, entry.enabled);
    }
}

ProjectPanel::MenuPopup& MenuPopupSlot()
{
    static ProjectPanel::MenuPopup popup;
    return popup;
}

ProjectPanel::ExportRunner& ExportRunnerSlot()
{
    static ProjectPanel::ExportRunner runner;
    return runner;
}

} // namespace

void ProjectPanel::SetMenuPopup(MenuPopup popup)
{
    MenuPopupSlot() = std::move(popup);
}

void ProjectPanel::SetExportRunner(ExportRunner runner)
{
    ExportRunnerSlot() = std::move(runner);
}

void ProjectPanel::PopupContextMenu(wxWindow& owner, wxMenu& menu, const wxPoint& at)
{
    if (const auto& popup = MenuPopupSlot())
        popup(owner, menu, at);
    else
        owner.PopupMenu(&menu, at);
}

void ProjectPanel::AddChildNode(const std::shared_ptr<Node>& parent, std::shared_ptr<Node> child)
{
    if (!parent || !child)
        return;
    m_tree->Freeze();
    child->SetParent(parent);
    parent->AddChild(child);
    CopyDeviceSelection(child.get(), parent);
    // The parent's devices may have gone since it was set up; a new node
    // starts on what is connected now.
    ChooseConnectedDevices(*child);
    int answer = wxID_CANCEL;
    {
        // Until the user confirms the node, the continuous run's passes
        // leave it out.
        struct BeingAdded
        {
            const Node*& slot;
            const Node* const outer;
            ~BeingAdded() { slot = outer; }
        };
        const BeingAdded beingAdded{m_nodeBeingAdded, std::exchange(m_nodeBeingAdded, child.get())};
        answer = OpenNodeProperties(child, {}, false);
    }
    if (answer == wxID_CANCEL)
    {
        // Whatever ran it meanwhile stops before it leaves the project: the
        // positioner would go on moving for a node the user never made.
        if (m_scheduler != nullptr)
            StopBranchRuns(m_scheduler->GetScheduler(), *child);
        parent->RemoveChild(child);
    }
    else
    {
        const wxTreeItemId parentItem = ToItem(parent->GetTreeItem());
        SelectItem(AddNodeItem(parentItem.IsOk() ? parentItem : m_tree->GetRootItem(), child));
        m_project.modified = true;
    }
    m_tree->Thaw();
}

void ProjectPanel::OnTreeItemMenu(wxTreeEvent& event)
{
    PopupNodeMenu(event.GetItem(), wxDefaultPosition);
}

void ProjectPanel::OnTreeKey(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    const int modifiers = event.GetModifiers();
    const bool menuKey = (key == WXK_MENU && modifiers == wxMOD_NONE) || (key == WXK_F10 && modifiers == wxMOD_SHIFT);
    wxTreeItemId item = m_tree->GetFocusedItem();
    if (!item.IsOk())
        item = m_tree->GetSelection();
    if (!menuKey || !item.IsOk())
    {
        event.Skip();
        return;
    }
    // The key goes no further: the tree makes a menu event of its own of the
    // Menu key and the toolkit a context-menu event of Shift+F10, either of
    // which would bring a second menu once something listened for it.
    m_tree->EnsureVisible(item);
    wxRect label;
    const wxPoint at = m_tree->GetBoundingRect(item, label, true) ? label.GetBottomLeft() : wxPoint(0, 0);
    PopupNodeMenu(item, at);
}

void ProjectPanel::PopupNodeMenu(const wxTreeItemId& item, const wxPoint& at)
{
    // The node already chosen stays as it is: choosing it again would select
    // its newest scan in place of the user's.
    if (item.IsOk() && !m_tree->IsSelected(item))
        m_tree->SelectItem(item);
    auto node = GetNodeFromItem(item);
    if (!node)
        return;
    NodeMenu menu(node, item);
    AppendEntries(menu, MakeNodeMenu(node, GetClipboardNode() != nullptr), "help");
    menu.Bind(wxEVT_MENU, &ProjectPanel::OnNodeMenu, this);
    PopupContextMenu(*m_tree, menu, at);
}

void ProjectPanel::RemoveNodeBranch(const std::shared_ptr<Node>& node, const wxTreeItemId& item)
{
    const wxTreeItemId parentItem = item.IsOk() ? m_tree->GetItemParent(item) : wxTreeItemId();
    if (m_scheduler != nullptr)
        StopBranchRuns(m_scheduler->GetScheduler(), *node);
    DetachNode(node);
    // Nothing is left for the project's passes: kept armed, the next single
    // run would set them off again.
    EndContinuousRunWithoutTaskNodes();
    if (item.IsOk())
        m_tree->Delete(item);
    // The removed node must not stay the current one: the Run tool would
    // offer a node that is no longer in the project.
    if (parentItem.IsOk())
        SelectItem(parentItem);
}

void ProjectPanel::OnNodeMenu(wxCommandEvent& event)
{
    const auto* menu = dynamic_cast<const NodeMenu*>(static_cast<wxObject*>(event.GetEventObject()));
    if (menu == nullptr || !menu->GetNode())
        return;
    // A copy: the handler may drop the tree's references to the node.
    const std::shared_ptr<Node> node = menu->GetNode();
    const wxTreeItemId item = menu->GetItem();

    switch (event.GetId())
    {
    case NodeMenuRun: RunNode(node, false); break;
    case NodeMenuRunContinuously:
        if (CanRunContinuously(node))
            RunNode(node, true);
        else
            ShowProjectMessage("Continuous Run is unavailable for this node with the current Interleaved, Orthogonal "
                               "Power, and Peak Hold settings.",
                               MessageIcon::Information);
        break;
    case NodeMenuAddSpectral: AddChildNode(node, std::make_shared<SpectralNode>(node)); break;
    case NodeMenuAddSpatial: AddChildNode(node, std::make_shared<SpatialNode>(node)); break;
    case NodeMenuAddCombined: AddChildNode(node, std::make_shared<CombinedNode>(node)); break;
    case NodeMenuCut:
        SetClipboardNode(node);
        // The root stays where it is; only its copy can be pasted.
        if (node->GetParent())
        {
            m_project.modified = true;
            RemoveNodeBranch(node, item);
        }
        break;
    case NodeMenuCopy: SetClipboardNode(node); break;
    case NodeMenuPaste:
        if (const auto& source = GetClipboardNode())
        {
            const auto copy = PasteNode(*source, node);
            SelectItem(AddNodeItem(item, copy));
            m_project.modified = true;
        }
        break;
    case NodeMenuDuplicate:
        if (const auto copy = DuplicateNode(node))
        {
            SelectItem(AddNodeItem(m_tree->GetItemParent(item), copy));
            m_project.modified = true;
        }
        else
            ShowProjectMessage("You can not duplicate the project node.", MessageIcon::Warning);
        break;
    case NodeMenuRemove:
        if (node->GetParent())
        {
            m_project.modified = true;
            RemoveNodeBranch(node, item);
        }
        break;
    case NodeMenuRename:
        SelectItem(item);
        OpenNodeProperties(node, "Description", false);
        m_project.modified = true;
        break;
    case NodeMenuProperties: OpenNodeProperties(node, {}, false); break;
    default: break;
    }
}

std::vector<std::uint64_t> ProjectPanel::GetSelectedScanIds() const
{
    std::vector<std::uint64_t> ids;
    for (const std::size_t row : GetSelectedScanRows())
        ids.push_back(m_scanRows->GetId(row));
    return ids;
}

void ProjectPanel::OnScanItemMenu(wxDataViewEvent& event)
{
    // A right press on a row that is not highlighted highlights it alone;
    // the native list leaves its cursor behind, where the next arrow key or
    // Shift range would start from.
    const wxDataViewItem item = event.GetItem();
    if (m_scanRows->RowOf(item))
    {
        {
            const ScanListChange change(*this);
            if (!m_scanList->IsSelected(item))
            {
                m_scanList->UnselectAll();
                m_scanList->Select(item);
            }
            if (m_scanList->GetCurrentItem() != item)
                m_scanList->SetCurrentItem(item);
        }
        ShowHighlightedScan();
    }
    PopupScanListMenu();
}

void ProjectPanel::OnScanListMenu(wxContextMenuEvent& event)
{
    // The keyboard's menu (the Menu key, Shift+F10) comes without a position:
    // it opens at the row the keyboard is on, wherever the pointer rests.
    PopupScanListMenu(event.GetPosition() == wxDefaultPosition ? KeyboardRowPoint() : wxDefaultPosition);
}

wxPoint ProjectPanel::KeyboardRowPoint()
{
    std::optional<std::size_t> row = m_scanRows->RowOf(m_scanList->GetCurrentItem());
    if (!row)
    {
        const std::vector<std::size_t> highlighted = GetSelectedScanRows();
        if (!highlighted.empty())
            row = highlighted.front();
    }
    if (!row)
        return wxPoint(0, 0);
    return RowMenuPoint(*m_scanList, static_cast<unsigned>(*row)).value_or(wxPoint(0, 0));
}

void ProjectPanel::PopupScanListMenu(const wxPoint& at)
{
    const auto node = GetCurrentNode();
    if (!node)
        return;
    std::vector<std::uint64_t> ids = GetSelectedScanIds();
    bool anyExportable = false;
    if (const auto* task = dynamic_cast<const TaskNode*>(node.get()))
        for (const std::uint64_t id : ids)
            if (const auto data = task->GetScanData(id); data && ExportToCSVDialog::CanExport(*data))
            {
                anyExportable = true;
                break;
            }
    ScanListMenu menu(node, std::move(ids));
    AppendEntries(menu, MakeScanListMenu(node.get(), anyExportable), wxString());
    menu.Bind(wxEVT_MENU, &ProjectPanel::OnScanListCommand, this);
    PopupContextMenu(*m_scanList, menu, at);
}

void ProjectPanel::OnScanListCommand(wxCommandEvent& event)
{
    const auto* menu = dynamic_cast<const ScanListMenu*>(static_cast<wxObject*>(event.GetEventObject()));
    // The node the menu popped up for, whatever the tree has chosen since.
    const std::shared_ptr<Node> node = menu != nullptr ? menu->GetNode() : GetCurrentNode();
    const std::vector<std::uint64_t> ids = menu != nullptr ? menu->GetIds() : GetSelectedScanIds();
    switch (event.GetId())
    {
    case ScanListMenuExport: ExportScans(node, ids); break;
    case ScanListMenuDescribe: DescribeScans(node, ids); break;
    case ScanListMenuDelete: DeleteScans(node, ids); break;
    case ScanListMenuCopyToNode: CopyScansToNode(node, ids); break;
    default: event.Skip(); break;
    }
}

void ProjectPanel::ExportScans(const std::shared_ptr<Node>& node, const std::vector<std::uint64_t>& ids)
{
    const auto* task = dynamic_cast<const TaskNode*>(node.get());
    if (task == nullptr)
        return;
    for (const std::uint64_t id : ids)
    {
        const auto entry = task->GetEntry(id);
        if (!entry || !entry->data)
            continue;
        if (const auto& runner = ExportRunnerSlot())
            runner(*this, node, entry->data, entry->viewOptions);
        else
        {
            ExportToCSVDialog dialog(this, node, entry->data, entry->viewOptions);
            dialog.ShowModal();
        }
    }
}

void ProjectPanel::DescribeScans(const std::shared_ptr<Node>& node, const std::vector<std::uint64_t>& ids)
{
    const auto* task = dynamic_cast<const TaskNode*>(node.get());
    if (task == nullptr)
        return;
    for (const std::uint64_t id : ids)
    {
        const auto data = task->GetScanData(id);
        if (!data)
            continue;
        auto text = GetProjectUi().AskText("Edit scan description:", GetProductName(), data->GetDescription());
        if (!text)
            continue;
        data->SetDescription(std::move(*text));
        // Descriptions are saved with the project: closing must ask.
        m_project.modified = true;
    }
    Refresh();
}

void ProjectPanel::DeleteScans(const std::shared_ptr<Node>& node, const std::vector<std::uint64_t>& ids)
{
    // The scan after the first deleted one takes its place in the list and
    // in the view, which would otherwise go on showing a deleted scan. The
    // list may show another node's scans by now (a run chose its node while
    // the menu was up); scan ids are the project's own, so none of its rows
    // matches these ids and its selection stays as it is. The check of the
    // node is only a guard.
    const bool listed = node && node == m_scanListNode.lock();
    long firstRow = -1;
    for (std::size_t row = 0, rows = listed ? m_scanRows->GetRowCount() : 0; row < rows && firstRow == -1; ++row)
        if (std::find(ids.begin(), ids.end(), m_scanRows->GetId(row)) != ids.end())
            firstRow = static_cast<long>(row);
    bool removed = false;
    if (auto* task = dynamic_cast<TaskNode*>(node.get()))
    {
        if (m_scheduler != nullptr)
            StopScanRuns(m_scheduler->GetScheduler(), *task, ids);
        for (const std::uint64_t id : ids)
            removed = task->RemoveEntry(id) || removed;
    }
    else if (auto* comparisons = dynamic_cast<ComparisonNode*>(node.get()))
    {
        for (const std::uint64_t id : ids)
            removed = comparisons->RemoveComparison(id) || removed;
    }
    else
        return;
    // A deletion left unsaved must not be lost silently either way: saving
    // it is what the user asked for, and closing without asking would bring
    // the scans back.
    if (removed)
        m_project.modified = true;
    RefreshScanList();
    if (removed && firstRow != -1)
        ShowScanRow(firstRow);
    Refresh();
}

void ProjectPanel::CopyScansToNode(const std::shared_ptr<Node>& node, const std::vector<std::uint64_t>& ids)
{
    auto* task = dynamic_cast<TaskNode*>(node.get());
    if (task == nullptr)
        return;
    // The question speaks of the selected node, which must be the one the
    // settings go to: a run that started while the menu was up has chosen
    // its own node meanwhile. A node no longer in the project cannot be
    // chosen, and nothing is copied into it.
    if (node != GetCurrentNode())
    {
        const wxTreeItemId item = ToItem(node->GetTreeItem());
        if (node->GetProject() != &m_project || !item.IsOk())
            return;
        SelectItem(item);
    }
    // The question shows the scans whose settings go in, the last one (it
    // wins) in view: choosing the node showed its newest scan, and a run
    // that started while the menu was up may have highlighted its own.
    if (GetSelectedScanIds() != ids)
    {
        std::vector<std::size_t> rows;
        for (const std::uint64_t id : ids)
            if (const auto row = m_scanRows->FindRow(id))
                rows.push_back(*row);
        ShowScanRows(rows);
    }
    if (!AskProjectYesNo("Warning: This will overwrite the currently selected node's settings with the settings "
                         "used in this scan. Are you sure you want to continue?"))
        return;
    for (const std::uint64_t id : ids)
    {
        const auto data = task->GetScanData(id);
        if (!data)
            continue;
        switch (CopyScanSettingsToNode(*node, *data))
        {
        case CopyScanSettingsResult::Copied: m_project.modified = true; break;
        case CopyScanSettingsResult::NoStoredSettings:
            ShowProjectMessage("This scan was made using an older version of the software. No scan parameters are "
                               "available to be copied.",
                               MessageIcon::Warning);
            return;
        case CopyScanSettingsResult::NotAvailable:
            ShowProjectMessage("This feature is not available for this node type.", MessageIcon::Warning);
            return;
        }
    }
}

} // namespace qel
