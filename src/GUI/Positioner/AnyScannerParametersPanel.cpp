// The loader's declarations first: they stand in for the system's OpenGL
// header that the toolkit's canvas includes.
#include "RVL/Graphics/GL.h"

#include "GUI/Positioner/AnyScannerParametersPanel.h"

#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "App/Node/ScannerNodeProperties.h"
#include "GUI/Positioner/LinkoraParametersPanel.h"
#include "GUI/Positioner/NullScannerParametersPanel.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2Parameters.h"
#include "RVL/Device/Scanner/NullScannerParameters.h"

namespace qel {

namespace {

// The index is the pattern number. The radio buttons' ids, MakePattern and PatternOf use the same
// numbers, so a new entry has to be added to all of them at the same position.
const char* const kPatternLabels[] = {"None", "Travix", "TravixR", "Sondel", "Sondel with rail", "Sondel-DBM-E6"};

// Makes new parameters for a pattern number. Patterns 3 and 4 share one class and differ in the
// rail flag; 0 and any number outside the list give the null parameters.
std::unique_ptr<ScannerParameters> MakePattern(int pattern)
{
    switch (pattern)
    {
    case 1:
        return std::make_unique<LinkoraV1Parameters>();
    case 2:
        return std::make_unique<LinkoraV2Parameters>();
    case 3:
        return std::make_unique<DobotMagicianParameters>();
    case 4: {
        auto parameters = std::make_unique<DobotMagicianParameters>();
        parameters->SetUseRail(true);
        return parameters;
    }
    case 5:
        return std::make_unique<DobotMagicianE6Parameters>();
    default:
        return std::make_unique<NullScannerParameters>();
    }
}

// The reverse of MakePattern. A null pointer fails every cast and ends as -1, as does a type
// without a pattern.
int PatternOf(const ScannerParameters* parameters)
{
    if (dynamic_cast<const NullScannerParameters*>(parameters) != nullptr)
        return 0;
    // Tested ahead of V1: if a V2 object also passes the V1 cast, the other order would report it
    // as pattern 1.
    if (dynamic_cast<const LinkoraV2Parameters*>(parameters) != nullptr)
        return 2;
    if (dynamic_cast<const LinkoraV1Parameters*>(parameters) != nullptr)
        return 1;
    if (const auto* magician = dynamic_cast<const DobotMagicianParameters*>(parameters))
        return magician->GetUseRail() ? 4 : 3;
    if (dynamic_cast<const DobotMagicianE6Parameters*>(parameters) != nullptr)
        return 5;
    return -1;
}

} // namespace

AnyScannerParametersPanel::AnyScannerParametersPanel(wxWindow* parent, Project* project,
                                                     ScannerNodeProperties* properties)
    : wxPanel(parent, wxID_ANY), m_project(project), m_properties(properties)
{
    m_sizer = new wxBoxSizer(wxVERTICAL);
    m_sizer->Add(new wxStaticText(this, wxID_ANY, "Imitate scanner pattern:"));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    for (int i = 0; i < 6; ++i)
    {
        // The id is the pattern number, which OnPattern reads back from the event. wxRB_GROUP on
        // the first button alone makes the six one exclusive group.
        m_patterns[static_cast<std::size_t>(i)] =
            new wxRadioButton(this, i, kPatternLabels[i], wxDefaultPosition, wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
        m_patterns[static_cast<std::size_t>(i)]->Bind(wxEVT_RADIOBUTTON, &AnyScannerParametersPanel::OnPattern, this);
        row->Add(m_patterns[static_cast<std::size_t>(i)], 0, wxRIGHT, 8);
    }
    m_sizer->Add(row);
    m_sizer->AddSpacer(8);
    SetSizer(m_sizer);

    // With no parameters set this is -1, which equals no index, so each button is given false.
    const int checked = PatternOf(m_properties->scannerParameters.get());
    // The toolkit checks the group's first button by itself.
    for (std::size_t i = 0; i < m_patterns.size(); ++i)
        m_patterns[i]->SetValue(static_cast<int>(i) == checked);
    if (m_properties->scannerParameters)
        RebuildPatternPanel(false);
}

int AnyScannerParametersPanel::GetCheckedPattern() const
{
    for (std::size_t i = 0; i < m_patterns.size(); ++i)
        if (m_patterns[i]->GetValue())
            return static_cast<int>(i);
    return -1;
}

void AnyScannerParametersPanel::OnPattern(wxCommandEvent& event)
{
    ChoosePattern(event.GetId());
}

// Can be called from code as well as from a click: SetValue on a radio button sends no event, so
// OnPattern is not entered again.
void AnyScannerParametersPanel::ChoosePattern(int pattern)
{
    if (pattern < 0 || pattern > 5)
        return;
    m_patterns[static_cast<std::size_t>(pattern)]->SetValue(true);
    // The present sub-panel was made for the parameters being replaced, so the rebuild has to
    // follow straight away.
    m_properties->scannerParameters = MakePattern(pattern);
    RebuildPatternPanel(true);
}

void AnyScannerParametersPanel::RebuildPatternPanel(bool layout)
{
    // Holds back repainting while one sub-panel is swapped for another; each path through the
    // method must reach Thaw.
    Freeze();
    if (m_patternPanel != nullptr)
    {
        // Detached before it is destroyed, so that the sizer is not left managing a window that is
        // going away.
        m_sizer->Detach(m_patternPanel);
        m_patternPanel->Destroy();
        m_patternPanel = nullptr;
    }
    // The Linkora and both Dobot kinds share one panel class, which tells them apart itself. Null
    // or another type leaves m_patternPanel null, and the page then shows just the radio buttons.
    const ScannerParameters* parameters = m_properties->scannerParameters.get();
    if (dynamic_cast<const NullScannerParameters*>(parameters) != nullptr)
        m_patternPanel = new NullScannerParametersPanel(this);
    else if (dynamic_cast<const LinkoraV1Parameters*>(parameters) != nullptr ||
             dynamic_cast<const DobotMagicianParameters*>(parameters) != nullptr ||
             dynamic_cast<const DobotMagicianE6Parameters*>(parameters) != nullptr)
        m_patternPanel = new LinkoraParametersPanel(this, m_project, m_properties, nullptr);
    if (m_patternPanel != nullptr)
        m_sizer->Add(m_patternPanel, 1, wxEXPAND);
    if (layout)
        Layout();
    Thaw();
}

void AnyScannerParametersPanel::Apply()
{
    // The cast of a null sub-panel gives null, so without one there is nothing to apply.
    if (auto* applyable = dynamic_cast<IApplyable*>(m_patternPanel))
        applyable->Apply();
}

} // namespace qel
