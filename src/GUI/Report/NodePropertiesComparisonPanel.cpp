#include "GUI/Report/NodePropertiesComparisonPanel.h"

#include "App/Node/ComparisonNode.h"
#include "GUI/Report/ScanSelectorPanel.h"
#include "GUI/WxUtf8.h"
#include "RVL/Base/Log.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include <fmt/format.h>

namespace qel {

NodePropertiesComparisonPanel::NodePropertiesComparisonPanel(wxWindow* parent, ComparisonNode* node,
                                                             std::function<void(const std::string&)> showError)
    : wxPanel(parent, wxID_ANY), m_node(node), m_showError(std::move(showError))
{
    if (!m_showError)
        m_showError = [this](const std::string& message) {
            wxMessageBox(FromUtf8(message), "Ravelin", wxOK | wxICON_ERROR, this);
        };

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_scanSelector = new ScanSelectorPanel(this, m_node ? m_node->GetProject() : nullptr, &m_selection);
    sizer->Add(m_scanSelector, 1, wxEXPAND);
    sizer->AddSpacer(4);
    auto* button = new wxButton(this, wxID_ANY, "Generate Comparison");
    sizer->Add(button, 0, wxALIGN_RIGHT);
    sizer->AddSpacer(4);
    SetSizer(sizer);
    button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        LogInfo("[UI] Comparison: Generate Comparison");
        GenerateComparison();
    });
}

void NodePropertiesComparisonPanel::GenerateComparison()
{
    if (m_selection.size() != 2 || !m_node || !m_node->GetProject())
    {
        m_showError(fmt::format(fmt::runtime(SelectTwoText), m_selection.size()));
        return;
    }
    const std::uint64_t id = m_node->AddComparison();
    if (const auto found = m_node->comparisons.find(id); found != m_node->comparisons.end())
        for (const std::uint64_t scanId : m_selection)
            found->second->AddScanId(scanId);
    m_node->changeSignal();
    generated();
}

} // namespace qel
