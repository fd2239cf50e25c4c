#include "GUI/FeatureSets/FeatureSetDialog.h"

#include "GUI/FeatureSets/DialogSupport.h"
#include "RVL/KRT/KRTFeatureSet.h"

#include <fmt/format.h>

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace qel {

struct FeatureSetDialog::Choices
{
    wxPGChoices type;
    wxPGChoices setting;
    wxPGChoices unset;
};

FeatureSetDialog::FeatureSetDialog(wxWindow* parent, KRTFeatureSet* featureSet)
    : wxDialog(parent, wxID_ANY, "Feature Set"), m_set(featureSet), m_choices(std::make_unique<Choices>())
{
    // The discovery-only, sweep and fetch types are none of the user's
    // business: such a feature's type row shows no entry.
    m_choices->type.Add("Setup", 1);
    m_choices->type.Add("Device Mode", 2);
    m_choices->type.Add("Sweep Points", 3);
    m_choices->type.Add("Frequency Center", 4);
    m_choices->type.Add("Frequency Span", 5);
    m_choices->type.Add("Byte Order", 6);
    m_choices->type.Add("Power Unit", 7);
    m_choices->setting.Add("", -1);
    m_choices->setting.Add("Any", 0);
    m_choices->setting.Add("Selection (only from value list)", 1);
    m_choices->setting.Add("None (read-only)", 2);
    m_choices->setting.Add("Checkbox (on/off only)", 3);
    m_choices->unset.Add("", -1);
    m_choices->unset.Add("Allow unset", 0);
    m_choices->unset.Add("Disallow unset", 1);
    m_choices->unset.Add("Show warning if unset", 2);

    SetScaledClientSize(*this, 900, 700);
    const wxFont bold = GetFont().Bold();

    auto* inner = new wxBoxSizer(wxVERTICAL);
    auto* modeText = new wxStaticText(this, wxID_ANY, "Select device mode to modify:");
    modeText->SetFont(bold);
    inner->Add(modeText);
    inner->AddSpacer(8);
    m_modes = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE, wxDefaultValidator,
                            "modes");
    m_modes->Append("Spectrum analyzer");
    m_modes->Append("VNA");
    inner->Add(m_modes, 10, wxEXPAND);
    inner->AddSpacer(16);
    auto* featureText = new wxStaticText(this, wxID_ANY, "Select feature:");
    featureText->SetFont(bold);
    inner->Add(featureText);
    inner->AddSpacer(8);
    m_features = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE,
                               wxDefaultValidator, "features");
    inner->Add(m_features, 10, wxEXPAND);
    inner->AddSpacer(16);
    m_grid = new wxPropertyGrid(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxPG_DEFAULT_STYLE, "grid");
    inner->Add(m_grid, 40, wxEXPAND);
    inner->AddSpacer(8);
    for (int i = 0; i < 2; ++i)
    {
        inner->Add(new wxStaticText(this, wxID_ANY, wxEmptyString));
        inner->AddSpacer(8);
    }
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->AddSpacer(4);
    auto* cancel = new wxButton(this, wxID_ANY, "Cancel", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                "cancel");
    buttons->Add(cancel);
    inner->Add(buttons, 0, wxEXPAND);
    inner->AddSpacer(8);

    SetFramedSizer(*this, inner);

    m_modes->Bind(wxEVT_LISTBOX, &FeatureSetDialog::OnModeSelected, this);
    m_features->Bind(wxEVT_LISTBOX, &FeatureSetDialog::OnFeatureSelected, this);
    cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModalOrHide(*this, 0); });
}

FeatureSetDialog::~FeatureSetDialog() = default;

void FeatureSetDialog::OnModeSelected(wxCommandEvent& event)
{
    const int mode = m_modes->GetSelection();
    if (mode != m_mode)
    {
        m_mode = mode;
        ListFeatures();
        ShowFeature();
    }
    event.Skip();
}

void FeatureSetDialog::OnFeatureSelected(wxCommandEvent& event)
{
    const int index = m_features->GetSelection();
    const KRTFeature* feature = nullptr;
    if (index != wxNOT_FOUND && m_set != nullptr && static_cast<std::size_t>(index) < m_set->features.size())
        feature = &m_set->features[static_cast<std::size_t>(index)];
    if (feature != m_feature)
    {
        m_feature = feature;
        ShowFeature();
    }
    event.Skip();
}

void FeatureSetDialog::ListFeatures()
{
    m_features->Clear();
    if (m_set == nullptr)
        return;
    // Every feature, whichever mode: item i stays feature i of the set.
    for (std::size_t i = 0; i < m_set->features.size(); ++i)
    {
        const std::string& label = m_set->features[i].label;
        m_features->Append(label.empty() ? FromUtf8(fmt::format("Setup feature [{}]", i)) : FromUtf8(label));
    }
}

void FeatureSetDialog::ShowFeature()
{
    m_grid->Clear();
    if (m_feature == nullptr)
        return;
    const KRTFeature& f = *m_feature;
    m_grid->Append(new wxPropertyCategory("Feature Settings"));
    m_grid->Append(new wxStringProperty("Label", "label", FromUtf8(f.label)));
    m_grid->Append(new wxStringProperty("Variable", "variable_name", wxString::FromAscii(f.variable_name.c_str())));
    m_grid->Append(new wxStringProperty("Variable (toggle auto)", "variable_auto_name",
                                        wxString::FromAscii(f.variable_auto_name.c_str())));
    m_grid->Append(new wxStringProperty("Command to set", "command", FromUtf8(f.command)));
    m_grid->Append(new wxStringProperty("Command to query", "command_query", FromUtf8(f.command_query)));
    m_grid->Append(new wxStringProperty("Command to set auto", "command_auto", FromUtf8(f.command_auto)));
    m_grid->Append(new wxStringProperty("Command to query auto", "command_auto_query", FromUtf8(f.command_auto_query)));
    m_grid->Append(new wxEnumProperty("Type", "type", m_choices->type, f.type));
    m_grid->Append(new wxEnumProperty("Allowed setting", "set_beh", m_choices->setting, f.set_behavior));
    m_grid->Append(new wxEnumProperty("Unset behavior", "unset_beh", m_choices->unset, f.unset));
    m_grid->Disable();
}

} // namespace qel
