/*
 * Shows a text that explains why there are no settings yet, with a button when a resource is known
 * and a menu hint when it is empty. The button runs the launcher installed through
 * SetDiscoveryLauncher, then has the parent page look for a feature set again.
 */
#include "GUI/Properties/AutoSCPIAnalyzerBlankPanel.h"

#include "GUI/Dips.h"
#include "GUI/Properties/DeviceChoicePanel.h"
#include "RVL/Base/Log.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <utility>

namespace qel {

namespace {

// One launcher serves all panels. It is created at the first call, so it can be installed at any
// point of startup, and it is empty until then.
AutoSCPIAnalyzerBlankPanel::DiscoveryLauncher& Launcher()
{
    static AutoSCPIAnalyzerBlankPanel::DiscoveryLauncher launcher;
    return launcher;
}

} // namespace

AutoSCPIAnalyzerBlankPanel::AutoSCPIAnalyzerBlankPanel(wxWindow* parent, std::string_view resource)
    : wxPanel(parent, wxID_ANY), m_resource(resource)
{
    auto* across = new wxBoxSizer(wxHORIZONTAL);
    auto* column = new wxBoxSizer(wxVERTICAL);
    across->AddSpacer(8);
    across->Add(column, 1, wxEXPAND);
    across->AddSpacer(8);
    column->AddSpacer(8);

    const int wrap = Dips(*this, 400);
    if (!m_resource.empty())
    {
        auto* text = new wxStaticText(this, wxID_ANY,
                                      "We need to detect features of the spectrum before you can adjust its "
                                      "settings. Click the button below to start the feature detection process.");
        text->Wrap(wrap);
        column->Add(text);
        column->AddSpacer(8);
        auto* button = new wxButton(this, wxID_ANY, "Run Feature Detection");
        button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RunFeatureDetection(); });
        column->Add(button);
    }
    else
    {
        auto* text = new wxStaticText(this, wxID_ANY,
                                      "We need to detect features of the spectrum before you can adjust its "
                                      "settings. Go to Instrument->SCPI Feature Discovery to begin the process.");
        text->Wrap(wrap);
        column->Add(text);
    }
    column->AddSpacer(8);
    column->AddSpacer(8);
    SetSizer(across);
}

void AutoSCPIAnalyzerBlankPanel::SetDiscoveryLauncher(DiscoveryLauncher launcher)
{
    // Replaces the launcher set before; an empty one brings back the log message.
    Launcher() = std::move(launcher);
}

void AutoSCPIAnalyzerBlankPanel::RunFeatureDetection()
{
    // The launcher is modal, so the discovery is over when the page is asked to rebuild below. The
    // deferred call captures the page and not this panel, which the rebuild may destroy. Under
    // another kind of parent nothing is rebuilt.
    if (Launcher())
        Launcher()(this, m_resource);
    else
        LogInfo("Feature detection for {} is not available in this build.", m_resource);

    // The page replaces this panel when it finds a feature set now, so the
    // rebuild waits until this handler has returned.
    if (auto* page = dynamic_cast<DeviceChoicePanel*>(GetParent()))
        page->CallAfter([page] { page->UpdateSubPanel(); });
}

} // namespace qel
