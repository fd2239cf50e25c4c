#include "GUI/Report/ScanSelectorPanel.h"

#include "App/Node/ScanNode.h"
#include "App/Project/Project.h"
#include "App/Node/RootNode.h"
#include "GUI/Dips.h"
#include "GUI/Project/ProjectPanel.h"
#include "GUI/Report/TreeCheckHandler.h"
#include "GUI/WxUtf8.h"

#include <wx/sizer.h>
#include <wx/treelist.h>

#include <fmt/format.h>

#include <mutex>
#include <shared_mutex>

namespace qel {

ScanSelectorPanel::ScanSelectorPanel(wxWindow* parent, Project* project, std::set<std::uint64_t>* selection)
    : wxPanel(parent, wxID_ANY), m_project(project), m_selection(selection)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // The list starts at, and never goes below, a size that holds its scroll
    // bars: GTK lays it out once before the page has its size, and at the
    // toolkit's default 20 x 20 pixels it gave a scroll bar a negative height.
    const wxSize listSize = Dips(*this, 200, 120);
    m_tree = new wxTreeListCtrl(this, wxID_ANY, wxDefaultPosition, listSize,
                                wxTL_SINGLE | wxTL_3STATE | wxTL_NO_HEADER);
    m_tree->SetMinSize(listSize);
    sizer->Add(m_tree, 1, wxEXPAND);
    sizer->AddSpacer(8);
    // The project tree's pictures, so that nodes look the same in both.
    {
        const auto& icons = ProjectPanel::LoadNodeIcons();
        m_tree->SetImages(wxVector<wxBitmapBundle>(icons.begin(), icons.end()));
    }
    m_tree->AppendColumn("Node", wxCOL_WIDTH_AUTOSIZE, wxALIGN_LEFT, wxCOL_RESIZABLE);

    if (m_project && m_project->GetRoot())
    {
        Fill(m_project->GetRoot(), m_tree->GetRootItem());
        if (const wxTreeListItem first = m_tree->GetFirstChild(m_tree->GetRootItem()); first.IsOk())
            m_tree->Expand(first);
    }
    // The panel starts at the size its list needs. GTK lays it out at its
    // own size before the page gives it another, and at the toolkit's
    // default 20 x 20 pixels of a new panel the list was squeezed below the
    // room its scroll bars need.
    SetSizerAndFit(sizer);
    m_tree->Bind(wxEVT_TREELIST_ITEM_CHECKED, [this](wxTreeListEvent& event) {
        event.Skip();
        OnItemChecked(event.GetItem());
    });
}

void ScanSelectorPanel::OnItemChecked(const wxTreeListItem& item)
{
    if (m_selection)
        ApplyTreeCheck<NodePropertiesScanSelectorItemData>(*m_tree, item, *m_selection);
}

void ScanSelectorPanel::ClickItem(const wxTreeListItem& item, bool checked)
{
    m_tree->CheckItem(item, checked ? wxCHK_CHECKED : wxCHK_UNCHECKED);
    OnItemChecked(item);
}

void ScanSelectorPanel::Fill(const std::shared_ptr<Node>& node, const wxTreeListItem& parent)
{
    auto* scanNode = dynamic_cast<ScanNode*>(node.get());
    wxTreeListItem item = parent;
    if (scanNode || node->GetChildCount() > 0)
    {
        const int icon = ProjectPanel::GetNodeIconIndex(node.get());
        item = m_tree->AppendItem(parent, FromUtf8(node->GetName()), icon, icon);
    }

    if (scanNode)
    {
        wxTreeListItem checked;
        {
            std::shared_lock lock(scanNode->GetEntriesLock());
            for (const auto& [id, entry] : scanNode->GetEntries())
            {
                const wxTreeListItem scan = m_tree->AppendItem(item, fmt::format("Scan #{}", id), wxWithImages::NO_IMAGE,
                                                               wxWithImages::NO_IMAGE,
                                                               new NodePropertiesScanSelectorItemData(id));
                if (m_selection && m_selection->contains(id))
                {
                    m_tree->CheckItem(scan, wxCHK_CHECKED);
                    checked = scan;
                }
            }
        }
        if (checked.IsOk())
            m_tree->UpdateItemParentStateRecursively(checked);
    }

    for (const std::shared_ptr<Node>& child : node->GetChildren())
        Fill(child, item);
}

} // namespace qel
