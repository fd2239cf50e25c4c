#pragma once

#include <wx/panel.h>

#include <functional>
#include <string>
#include <string_view>

namespace qel {

// Stands in for the settings of an SCPI instrument whose features are not
// known yet, and leads the user to feature detection.
class AutoSCPIAnalyzerBlankPanel : public wxPanel
{
public:
    // Shows the feature discovery dialog for a VISA resource, modally.
    using DiscoveryLauncher = std::function<void(wxWindow* parent, std::string_view resource)>;

    AutoSCPIAnalyzerBlankPanel(wxWindow* parent, std::string_view resource);

    // The application installs the discovery dialog here; without one the
    // button only logs.
    static void SetDiscoveryLauncher(DiscoveryLauncher launcher);

    const std::string& GetResource() const noexcept { return m_resource; }

    // What "Run Feature Detection" does: the discovery, then the page that
    // holds this panel looks for a feature set again.
    void RunFeatureDetection();

private:
    std::string m_resource;
};

} // namespace qel
