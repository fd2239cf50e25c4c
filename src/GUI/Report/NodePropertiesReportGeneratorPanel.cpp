#include "GUI/Report/NodePropertiesReportGeneratorPanel.h"

#include "App/Node/ComparisonNode.h"
#include "App/Node/ReportGeneratorNode.h"
#include "App/Node/RootNode.h"
#include "App/Node/TaskNode.h"
#include "App/Project/Project.h"
#include "GUI/Dips.h"
#include "GUI/Project/ProjectPanel.h"
#include "GUI/Report/ReportGeneratingDialog.h"
#include "GUI/Report/TreeCheckHandler.h"
#include "GUI/WxUtf8.h"
#include "RVL/Base/Log.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/treelist.h>

#include <fmt/format.h>

#include <exception>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace qel {

NodePropertiesReportGeneratorPanel::NodePropertiesReportGeneratorPanel(wxWindow* parent, ReportGeneratorNode* node,
                                                                       std::function<void(const std::string&)> showError,
                                                                       ReportDialogServices reportServices)
    : wxPanel(parent, wxID_ANY), m_node(node), m_showError(std::move(showError)),
      m_reportServices(std::move(reportServices))
{
    if (!m_showError)
        m_showError = [this](const std::string& message) {
            wxMessageBox(FromUtf8(message), "Ravelin", wxOK | wxICON_ERROR, this);
        };
    if (m_node)
        m_selection.insert(m_node->scanIds.begin(), m_node->scanIds.end());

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
    m_generate = new wxButton(this, wxID_ANY, "Generate Report");
    sizer->Add(m_generate, 0, wxALIGN_RIGHT | wxRIGHT, 8);
    sizer->AddSpacer(8);
    // Where the last report went, so that it can be found, and its path
    // copied, whether or not the desktop opened it. Hidden until then.
    m_savedRow = new wxBoxSizer(wxHORIZONTAL);
    m_savedRow->Add(new wxStaticText(this, wxID_ANY, "Report saved as"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    m_savedPath = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 wxTE_READONLY | wxBORDER_NONE);
    m_savedRow->Add(m_savedPath, 1, wxALIGN_CENTER_VERTICAL);
    sizer->Add(m_savedRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    sizer->Hide(m_savedRow);
    // The project tree's pictures, so that nodes look the same in both.
    {
        const auto& icons = ProjectPanel::LoadNodeIcons();
        m_tree->SetImages(wxVector<wxBitmapBundle>(icons.begin(), icons.end()));
    }
    m_tree->AppendColumn("Node", wxCOL_WIDTH_AUTOSIZE, wxALIGN_LEFT, wxCOL_RESIZABLE);

    Project* project = m_node ? m_node->GetProject() : nullptr;
    if (project && project->GetRoot())
    {
        Fill(project->GetRoot(), m_tree->GetRootItem());
        if (const wxTreeListItem first = m_tree->GetFirstChild(m_tree->GetRootItem()); first.IsOk())
            m_tree->Expand(first);
    }
    SetSizer(sizer);

    m_tree->Bind(wxEVT_TREELIST_ITEM_CHECKED, [this](wxTreeListEvent& event) {
        event.Skip();
        ApplyTreeCheck<NodePropertiesReportGeneratorItemData>(*m_tree, event.GetItem(), m_selection);
    });
    m_generate->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        LogInfo("[UI] Report Generator: Generate Report");
        GenerateReport();
    });
}

void NodePropertiesReportGeneratorPanel::Fill(const std::shared_ptr<Node>& node, const wxTreeListItem& parent)
{
    const int icon = ProjectPanel::GetNodeIconIndex(node.get());
    const wxTreeListItem item = m_tree->AppendItem(parent, FromUtf8(node->GetName()), icon, icon);

    std::vector<std::uint64_t> ids;
    const char* format = nullptr;
    if (const auto* task = dynamic_cast<const TaskNode*>(node.get()))
    {
        std::shared_lock lock(task->GetEntriesLock());
        for (const auto& [id, entry] : task->GetEntries())
            ids.push_back(id);
        format = "Scan Data #{}";
    }
    else if (const auto* comparisons = dynamic_cast<const ComparisonNode*>(node.get()))
    {
        // The map keeps them ascending and unique.
        ids = comparisons->GetComparisonIds();
        format = "Comparison Data #{}";
    }

    wxTreeListItem checked;
    for (const std::uint64_t id : ids)
    {
        const wxTreeListItem child =
            m_tree->AppendItem(item, fmt::format(fmt::runtime(format), id), wxWithImages::NO_IMAGE,
                               wxWithImages::NO_IMAGE, new NodePropertiesReportGeneratorItemData(id));
        if (m_selection.contains(id))
        {
            m_tree->CheckItem(child, wxCHK_CHECKED);
            checked = child;
        }
    }
    if (checked.IsOk())
        m_tree->UpdateItemParentStateRecursively(checked);

    // A report never lists reports.
    for (const std::shared_ptr<Node>& child : node->GetChildren())
        if (!dynamic_cast<const ReportGeneratorNode*>(child.get()))
            Fill(child, item);
}

void NodePropertiesReportGeneratorPanel::ClickItem(const wxTreeListItem& item, bool checked)
{
    m_tree->CheckItem(item, checked ? wxCHK_CHECKED : wxCHK_UNCHECKED);
    ApplyTreeCheck<NodePropertiesReportGeneratorItemData>(*m_tree, item, m_selection);
}

void NodePropertiesReportGeneratorPanel::GenerateReport()
{
    try
    {
        ReportGeneratingDialog dialog(this, m_node ? m_node->GetProject() : nullptr, &m_selection, m_reportServices);
        dialog.ShowModal();
        if (const std::string& path = dialog.GetReportPath(); !path.empty())
        {
            m_savedPath->ChangeValue(FromUtf8(path));
            m_savedPath->SetToolTip(FromUtf8(path));
            GetSizer()->Show(m_savedRow);
            Layout();
        }
    }
    catch (const std::exception& error)
    {
        m_showError(error.what());
    }
}

std::string NodePropertiesReportGeneratorPanel::GetSavedReportPath() const
{
    return ToUtf8(m_savedPath->GetValue());
}

void NodePropertiesReportGeneratorPanel::ApplyToNode(Node& node)
{
    if (auto* report = dynamic_cast<ReportGeneratorNode*>(&node))
        report->scanIds.assign(m_selection.begin(), m_selection.end());
}

} // namespace qel
