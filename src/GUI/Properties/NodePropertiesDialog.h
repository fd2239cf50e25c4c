#pragma once

#include "GUI/Properties/INodePropertiesPage.h"
#include "GUI/Properties/NodePropertiesPages.h"

#include <wx/propdlg.h>
#include <wx/treebase.h>

#include <string_view>
#include <utility>
#include <vector>

class wxTreeCtrl;

namespace qel {

class EmergencyStopPanel;
class Node;
class NodePropertiesAdditionalOptionsPanel;
class NodePropertiesAnalyzerPanel;
class NodePropertiesDescriptionPanel;
class NodePropertiesVnaPanel;

// The modal property sheet of one project node. Its pages edit working
// copies and plain controls; nothing reaches the node before Apply, which
// OK runs and which writes everything back in one fixed order.
class NodePropertiesDialog : public wxPropertySheetDialog
{
public:
    // `node` is not owned and may be null; `item` (may be unset) is the
    // node's row in `tree`, whose label follows the node's name.
    NodePropertiesDialog(wxWindow* parent, wxTreeCtrl* tree, wxTreeItemId item, Node* node, bool readOnly);

    // Installs the factory of a page another window provides (an empty
    // factory removes it). Affects dialogs created afterwards.
    static void RegisterPage(NodePropertiesPageKind kind, NodePropertiesPageFactory factory);

    // Selects the first top-level page whose tab text equals the title
    // exactly; without one the selection stays.
    void SelectPage(std::string_view title);

    // Writes every page back into the node.
    void Apply();

    // False while a page refuses OK.
    bool IsOkAllowed() const;

    // Shown while a registered device offers an emergency stop: modal, the
    // dialog keeps the user from the main window's.
    EmergencyStopPanel* GetEmergencyStop() const noexcept { return m_stop; }

    // The pages as created, in tab order.
    const std::vector<std::pair<NodePropertiesPageKind, wxWindow*>>& GetPages() const noexcept { return m_pages; }
    wxWindow* GetPage(NodePropertiesPageKind kind) const;

    NodePropertiesDescriptionPanel* GetDescriptionPage() const noexcept { return m_description; }
    NodePropertiesAdditionalOptionsPanel* GetViewOptionsPage() const noexcept { return m_viewOptions; }
    NodePropertiesAnalyzerPanel* GetAnalyzerPage() const noexcept { return m_analyzer; }
    NodePropertiesVnaPanel* GetVnaPage() const noexcept { return m_vna; }

private:
    wxWindow* CreatePage(NodePropertiesPageKind kind);
    INodePropertiesPage* Provided(NodePropertiesPageKind kind) const;
    void ApplyProvided(NodePropertiesPageKind kind);

    Node* m_node = nullptr;
    wxTreeCtrl* m_tree = nullptr;
    wxTreeItemId m_item;
    bool m_readOnly = false;

    std::vector<std::pair<NodePropertiesPageKind, wxWindow*>> m_pages;
    std::vector<std::pair<NodePropertiesPageKind, INodePropertiesPage*>> m_provided;
    NodePropertiesDescriptionPanel* m_description = nullptr;
    NodePropertiesAdditionalOptionsPanel* m_viewOptions = nullptr;
    NodePropertiesAnalyzerPanel* m_analyzer = nullptr;
    NodePropertiesVnaPanel* m_vna = nullptr;
    EmergencyStopPanel* m_stop = nullptr;
};

} // namespace qel
