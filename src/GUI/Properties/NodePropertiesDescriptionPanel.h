#pragma once

#include <wx/panel.h>

#include <string_view>

class wxTextCtrl;

namespace qel {

class Node;

// The "Description" page: the node's name and description. The dialog
// reads the fields when it applies.
class NodePropertiesDescriptionPanel : public wxPanel
{
public:
    NodePropertiesDescriptionPanel(wxWindow* parent, Node* node, std::string_view name, std::string_view description);

    wxTextCtrl* GetNameField() const noexcept { return m_name; }
    wxTextCtrl* GetDescriptionField() const noexcept { return m_description; }

private:
    wxTextCtrl* m_name = nullptr;
    wxTextCtrl* m_description = nullptr;
};

} // namespace qel
