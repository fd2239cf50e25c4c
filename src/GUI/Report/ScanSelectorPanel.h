#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <set>

#include <wx/clntdata.h>
#include <wx/panel.h>

class wxTreeListCtrl;
class wxTreeListItem;

namespace qel {

class Node;
class Project;

// The client data of a scan's row in the scan selector.
class NodePropertiesScanSelectorItemData : public wxClientData
{
public:
    explicit NodePropertiesScanSelectorItemData(std::uint64_t scanId = std::numeric_limits<std::uint64_t>::max())
        : id(scanId)
    {
    }
    std::uint64_t id;
};

// The project's node tree with the scans of each scan node as check boxes,
// kept in step with a set of scan ids the caller owns: checking a node
// checks all its scans. Built once; scans added later appear only in a new
// panel. GUI thread only.
class ScanSelectorPanel : public wxPanel
{
public:
    // `selection` must outlive the panel; the ids it holds show checked.
    ScanSelectorPanel(wxWindow* parent, Project* project, std::set<std::uint64_t>* selection);

    wxTreeListCtrl* GetTree() const noexcept { return m_tree; }
    // What a click on the item's box does, for callers that script the tree.
    void ClickItem(const wxTreeListItem& item, bool checked);

private:
    void OnItemChecked(const wxTreeListItem& item);
    void Fill(const std::shared_ptr<Node>& node, const wxTreeListItem& parent);

    Project* m_project = nullptr;
    std::set<std::uint64_t>* m_selection = nullptr;
    wxTreeListCtrl* m_tree = nullptr;
};

} // namespace qel
