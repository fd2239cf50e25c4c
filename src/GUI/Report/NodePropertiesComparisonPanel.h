#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include <boost/signals2/signal.hpp>

#include <wx/panel.h>

#include "GUI/Properties/INodePropertiesPage.h"

namespace qel {

class ComparisonNode;
class ScanSelectorPanel;

// The "Comparison" page of a comparison node: the user checks two scans of
// the project and "Generate Comparison" adds a comparison of them to the
// node at once; the dialog then applies and closes. Starts with nothing
// selected.
class NodePropertiesComparisonPanel : public wxPanel, public INodePropertiesPage
{
public:
    static constexpr const char* SelectTwoText = "Please select 2 scans to compare (Currently selected {})";

    // `showError` shows a refusal (by default an error box).
    NodePropertiesComparisonPanel(wxWindow* parent, ComparisonNode* node,
                                  std::function<void(const std::string&)> showError = {});

    // Adds the comparison of the two selected scans, or refuses.
    void GenerateComparison();

    wxWindow* GetWindow() override { return this; }
    // The comparison is added when it is generated; nothing waits for OK.
    void ApplyToNode(Node&) override {}

    ScanSelectorPanel* GetScanSelector() const noexcept { return m_scanSelector; }
    const std::set<std::uint64_t>& GetSelection() const noexcept { return m_selection; }

    // Fired after a comparison was added.
    boost::signals2::signal<void()> generated;

private:
    ComparisonNode* m_node = nullptr;
    ScanSelectorPanel* m_scanSelector = nullptr;
    std::set<std::uint64_t> m_selection;
    std::function<void(const std::string&)> m_showError;
};

} // namespace qel
