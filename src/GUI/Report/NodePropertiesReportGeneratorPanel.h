#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>

#include <wx/clntdata.h>
#include <wx/panel.h>

#include "GUI/Properties/INodePropertiesPage.h"
#include "GUI/Report/ReportDialogServices.h"

class wxButton;
class wxSizer;
class wxTextCtrl;
class wxTreeListCtrl;
class wxTreeListItem;

namespace qel {

class ReportGeneratorNode;

// The client data of a scan's or comparison's row in the report tree.
class NodePropertiesReportGeneratorItemData : public wxClientData
{
public:
    explicit NodePropertiesReportGeneratorItemData(std::uint64_t itemId = std::numeric_limits<std::uint64_t>::max())
        : id(itemId)
    {
    }
    std::uint64_t id;
};

// The "Report Generator" page of a report generator node: the project's
// tree with every scan (of any task node) and every comparison as a check
// box, starting from the node's stored choice; "Generate Report" writes the
// report of what is checked at once, and the page then shows where the
// report was saved. OK stores the choice in the node, ascending, ids that no
// longer exist in the project included.
class NodePropertiesReportGeneratorPanel : public wxPanel, public INodePropertiesPage
{
public:
    // `showError` shows a failed report (by default an error box);
    // `reportServices` go to the report dialog.
    NodePropertiesReportGeneratorPanel(wxWindow* parent, ReportGeneratorNode* node,
                                       std::function<void(const std::string&)> showError = {},
                                       ReportDialogServices reportServices = {});

    // Writes the report of the checked items through the report dialog,
    // shown modally.
    void GenerateReport();

    wxWindow* GetWindow() override { return this; }
    void ApplyToNode(Node& node) override;

    wxTreeListCtrl* GetTree() const noexcept { return m_tree; }
    // What a click on the item's box does, for callers that script the tree.
    void ClickItem(const wxTreeListItem& item, bool checked);
    wxButton* GetGenerateButton() const noexcept { return m_generate; }
    // The path of the last report written from this page; empty before.
    std::string GetSavedReportPath() const;
    const std::set<std::uint64_t>& GetSelection() const noexcept { return m_selection; }

private:
    void Fill(const std::shared_ptr<Node>& node, const wxTreeListItem& parent);

    std::set<std::uint64_t> m_selection;
    ReportGeneratorNode* m_node = nullptr;
    wxTreeListCtrl* m_tree = nullptr;
    wxButton* m_generate = nullptr;
    wxSizer* m_savedRow = nullptr;
    wxTextCtrl* m_savedPath = nullptr;
    std::function<void(const std::string&)> m_showError;
    ReportDialogServices m_reportServices;
};

} // namespace qel
