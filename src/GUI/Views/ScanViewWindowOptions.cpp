// The column of view-option controls at the right of the scan view window.
// Each control writes its field straight into the shared options and fires
// that part's change signal; the views and processors follow the signals.
#include "GUI/Views/ScanViewWindow.h"
#include "GUI/Dips.h"
#include "GUI/NativeHeight.h"
#include "GUI/Views/ColumnWheel.h"
#include "GUI/WxUtf8.h"

#include "App/Node/ScanNode.h"
#include "GUI/RavelinApp/CompensationFolder.h"
#include "RVL/App/Data/ComparisonDataViewOptions.h"
#include "RVL/App/Data/IGeneralDataViewOptions.h"
#include "RVL/App/Data/ISpatialDataViewOptions.h"
#include "RVL/App/Data/ISpectralDataViewOptions.h"
#include "RVL/App/Data/ProbeCompensation.h"
#include "RVL/App/Data/SAScanData.h"
#include "RVL/App/Data/ScanDataEntry.h"
#include "RVL/App/Data/VnaSweepDataViewOptions.h"
#include "RVL/Device/ScannerParameters.h"

#include <algorithm>
#include <fmt/format.h>

#include <wx/arrstr.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace qel {
namespace {

wxCheckBox* AddCheckBox(wxWindow* panel, wxSizer* column, const char* label, bool value)
{
    auto* box = new wxCheckBox(panel, wxID_ANY, FromUtf8(label));
    box->SetValue(value);
    column->Add(box, 0, wxEXPAND);
    return box;
}

void AddLabel(wxWindow* panel, wxSizer* column, const char* label)
{
    column->Add(new wxStaticText(panel, wxID_ANY, FromUtf8(label)), 0, wxEXPAND);
}

wxComboBox* AddChoice(wxWindow* panel, wxSizer* column, std::initializer_list<const char*> entries)
{
    wxArrayString items;
    for (const char* e : entries)
        items.Add(FromUtf8(e));
    auto* box = new wxComboBox(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, items, wxCB_READONLY);
    column->Add(box, 0, wxEXPAND);
    return box;
}

// An option from 0 to 1 as a slider from 0 to 100.
wxSlider* AddFractionSlider(wxWindow* panel, wxSizer* column, const char* label, float value, int spaceAfter)
{
    AddLabel(panel, column, label);
    column->AddSpacer(2);
    auto* slider =
        new wxSlider(panel, wxID_ANY, static_cast<int>(value * 100.0f), 0, 100, wxDefaultPosition, wxDefaultSize,
                     wxSL_HORIZONTAL);
    column->Add(slider, 0, wxEXPAND);
    column->AddSpacer(spaceAfter);
    return slider;
}

// Breaks `text` into lines no wider than `width` at spaces; a word too long
// for a line of its own (a folder's path) is broken after its slashes. The
// toolkit breaks only at spaces and would let a long path widen the column.
wxString WrapToWidth(const wxWindow& window, const wxString& text, int width)
{
    const auto fits = [&](const wxString& candidate) { return window.GetTextExtent(candidate).GetWidth() <= width; };
    wxArrayString lines;
    wxString line;
    const auto add = [&](const wxString& piece, const wxString& separator) {
        if (!line.empty() && !fits(line + separator + piece))
        {
            lines.Add(line);
            line.clear();
        }
        line += (line.empty() ? wxString() : separator) + piece;
    };
    for (const wxString& paragraph : wxSplit(text, '\n', '\0'))
    {
        for (const wxString& word : wxSplit(paragraph, ' ', '\0'))
        {
            if (fits(word) || word.Find('/') == wxNOT_FOUND)
            {
                add(word, " ");
                continue;
            }
            // The word starts a line of its own and goes on over the next.
            if (!line.empty())
            {
                lines.Add(line);
                line.clear();
            }
            wxString part;
            for (const wxUniChar c : word)
            {
                part += c;
                if (c == '/')
                {
                    add(part, wxEmptyString);
                    part.clear();
                }
            }
            add(part, wxEmptyString);
        }
        lines.Add(line);
        line.clear();
    }
    return wxJoin(lines, '\n', '\0');
}

} // namespace

void ScanViewWindow::RecreateOptionsPanel()
{
    m_controls = {};
    if (!m_optionsPanel)
        return;
    m_optionsPanel->DestroyChildren();
    if (!m_general)
    {
        m_optionsPanel->Hide();
        return;
    }
    m_optionsPanel->Show();

    auto* outer = new wxBoxSizer(wxHORIZONTAL);
    outer->AddSpacer(8);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->SetMinSize(Dips(*this, 200), 0);
    outer->Add(column, 0, wxEXPAND);
    outer->AddSpacer(8);
    m_optionsPanel->SetSizer(outer, true);

    wxWindow* panel = m_optionsPanel;
    if (m_spectral && !m_sweep)
        AddSpectralControls(panel, column);
    if (m_spatial)
        AddSpatialControls(panel, column);
    if (!m_sweep)
        AddResultUnitControl(panel, column);
    if (!m_comparison && !m_sweep)
        AddCompensationControl(panel, column);
    if (m_spatial)
        AddCellSizeControls(panel, column);
    if (!m_comparison && !m_sweep && m_controls.compensation && m_controls.compensation->IsEnabled())
        m_controls.compensation->SetSelection(m_general->CompensationChoice());
    UpdateCompensationNote();
    // A wheel turn that scrolls the column must not change whichever slider
    // or choice comes under the pointer.
    ColumnWheel::Route(*m_optionsPanel);
    // The column is as wide as its widest control: 200 pixels at 100 %, more
    // where large text (a desktop's font scale) widens the controls, which
    // a column of 200 would cut.
    SetOptionsColumnWidth(outer->CalcMin().x);
    Layout();
    FitOptionsPanel();
}

void ScanViewWindow::AddSpectralControls(wxWindow* panel, wxSizer* column)
{
    m_controls.logarithmicX = AddCheckBox(panel, column, "Logarithmic X Axis", m_spectral->logarithmicFrequencyAxis);
    m_controls.logarithmicX->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
        const bool on = event.IsChecked();
        m_spectral->logarithmicFrequencyAxis = on;
        if (m_comparison)
            m_comparison->differenceSpectrum.logarithmicFrequencyAxis = on;
        m_spectral->changeSignal();
        if (m_comparison)
            m_comparison->differenceSpectrum.changeSignal();
    });
    m_controls.heatMapShading = AddCheckBox(panel, column, "Heatmap Shading", m_spectral->heatMapShading);
    m_controls.heatMapShading->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
        m_spectral->heatMapShading = event.IsChecked();
        m_spectral->changeSignal();
    });
    column->AddSpacer(12);
}

void ScanViewWindow::FireSpatial()
{
    m_spatial->changeSignal();
}

void ScanViewWindow::AddSpatialControls(wxWindow* panel, wxSizer* column)
{
    if (!m_sweep)
    {
        m_controls.view3D = AddCheckBox(panel, column, "3D View", m_spatial->view3D == 1);
        m_controls.view3D->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
            m_spatial->view3D = event.IsChecked() ? 1 : 0;
            FireSpatial();
        });
    }
    m_controls.scannerGrid = AddCheckBox(panel, column, "Scanner Grid", m_spatial->scannerGridShown);
    m_controls.scannerGrid->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
        m_spatial->scannerGridShown = event.IsChecked();
        FireSpatial();
    });
    if (!m_sweep)
    {
        m_controls.interpolation = AddCheckBox(panel, column, "Interpolation", m_spatial->interpolation);
        m_controls.interpolation->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
            m_spatial->interpolation = event.IsChecked();
            FireSpatial();
        });
    }
    m_controls.overlay = AddCheckBox(panel, column, "Overlay", m_spatial->overlayShown);
    m_controls.overlay->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
        m_spatial->overlayShown = event.IsChecked();
        FireSpatial();
    });
    column->AddSpacer(12);
    column->AddSpacer(16);

    auto bindFraction = [this](wxSlider* slider, float ISpatialDataViewOptions::*field) {
        slider->Bind(wxEVT_SLIDER, [this, field](wxCommandEvent& event) {
            m_spatial->*field = static_cast<float>(event.GetInt()) / 100.0f;
            FireSpatial();
        });
    };
    m_controls.heatMapOpacity = AddFractionSlider(panel, column, "Heatmap opacity", m_spatial->heatMapOpacity, 12);
    bindFraction(m_controls.heatMapOpacity, &ISpatialDataViewOptions::heatMapOpacity);
    m_controls.overlayOpacity = AddFractionSlider(panel, column, "Overlay opacity", m_spatial->overlayOpacity, 12);
    bindFraction(m_controls.overlayOpacity, &ISpatialDataViewOptions::overlayOpacity);
    m_controls.overlayHeight = AddFractionSlider(panel, column, "Overlay height", m_spatial->overlayHeight, 16);
    bindFraction(m_controls.overlayHeight, &ISpatialDataViewOptions::overlayHeight);
}

void ScanViewWindow::AddResultUnitControl(wxWindow* panel, wxSizer* column)
{
    AddLabel(panel, column, "Result unit");
    column->AddSpacer(2);
    m_controls.resultUnit = AddChoice(panel, column, {"Power level (dBm)", "Voltage level (dBuV)"});
    m_controls.resultUnit->SetSelection(0);
    m_controls.resultUnit->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& event) {
        const int entry = event.GetSelection();
        if (entry != 0 && entry != 1)
            return;
        m_general->resultUnit = static_cast<std::uint8_t>(entry);
        m_general->changeSignal();
    });
    column->AddSpacer(12);
}

bool ScanViewWindow::IsOrthogonalPowerOn() const
{
    const auto* node = dynamic_cast<const ScanNode*>(m_node.get());
    return node && node->orthogonalPower && node->scannerParameters && node->scannerParameters->IsOrthogonal();
}

void ScanViewWindow::AddCompensationControl(wxWindow* panel, wxSizer* column)
{
    AddLabel(panel, column, "Compensation");
    column->AddSpacer(2);
    m_controls.compensation = AddChoice(panel, column, {"Disabled", "Threshold", "Enabled"});
    m_controls.compensation->SetSelection(m_general->CompensationChoice());
    m_controls.compensation->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& event) {
        m_general->ChooseCompensationMode(static_cast<CompensationMode>(event.GetSelection()));
        m_general->changeSignal();
        UpdateCompensationNote();
    });
    ApplyOrthogonalPowerRule();
    // The note comes and goes; it lies on a holder that stays shown, since
    // the toolkit moves every child of the column at each scroll step, a
    // hidden one too, which GTK refuses to place. The empty holder takes no
    // room.
    auto* holder = new wxPanel(panel, wxID_ANY);
    auto* holderSizer = new wxBoxSizer(wxVERTICAL);
    m_controls.compensationNote = new wxStaticText(holder, wxID_ANY, wxEmptyString);
    m_controls.compensationNote->Hide();
    holderSizer->Add(m_controls.compensationNote, 0, wxEXPAND | wxTOP, 4);
    holder->SetSizer(holderSizer);
    column->Add(holder, 0, wxEXPAND);
    column->AddSpacer(12);
}

void ScanViewWindow::ApplyOrthogonalPowerRule()
{
    // Summed powers of both probe orientations have no single probe whose
    // table could correct them.
    if (!IsOrthogonalPowerOn())
        return;
    if (m_general->compensationMode != CompensationMode::Disabled)
    {
        m_general->compensationMode = CompensationMode::Disabled;
        m_general->changeSignal();
    }
    m_controls.compensation->SetSelection(0);
    m_controls.compensation->Disable();
    m_controls.compensation->SetToolTip("Probe compensation is unavailable when Orthogonal Power is enabled.");
}

std::optional<std::string> ScanViewWindow::UnappliedCompensationId() const
{
    if (!m_general || !m_controls.compensation || !m_controls.compensation->IsEnabled() ||
        m_general->CompensationChoice() == static_cast<int>(CompensationMode::Disabled))
        return std::nullopt;
    const auto* entry = std::get_if<std::shared_ptr<ScanDataEntry>>(&m_content);
    const auto* data = entry && *entry ? dynamic_cast<const SAScanData*>((*entry)->data.get()) : nullptr;
    if (!data)
        return std::nullopt;
    std::string id = data->GetCompensationId();
    if (!id.empty() && FindCompensation(id) != nullptr)
        return std::nullopt;
    return id;
}

void ScanViewWindow::UpdateCompensationNote()
{
    wxStaticText* note = m_controls.compensationNote;
    if (!note)
        return;
    // The views draw raw amplitudes without a table; the note is the only
    // place that tells the user why the chosen mode changes nothing.
    const std::optional<std::string> unapplied = UnappliedCompensationId();
    if (!unapplied)
        note->Hide();
    else
    {
        // Short of the column's 200 pixels by the label's own padding.
        const int width = note->GetParent()->FromDIP(190);
        note->SetLabel(WrapToWidth(
            *note, FromUtf8(MissingCompensationMessage(*unapplied, MissingCompensationUse::View)), width));
        // The sizer keeps the size the empty label had when it was added.
        note->SetMinSize(wxDefaultSize);
        note->InvalidateBestSize();
        note->SetMinSize(note->GetBestSize());
        note->Show();
    }
    FitOptionsPanel();
}

void ScanViewWindow::FitOptionsPanel()
{
    if (!m_optionsPanel)
        return;
    // The scrolled area follows the column's height, which the note changes.
    m_optionsPanel->FitInside();
    m_optionsPanel->Layout();
}

void ScanViewWindow::AddCellSizeControls(wxWindow* panel, wxSizer* column)
{
    AddLabel(panel, column, "Grid Cell Size");
    column->AddSpacer(2);
    m_controls.cellSize = new wxTextCtrl(panel, wxID_ANY, wxEmptyString);
    m_controls.cellSize->Disable();
    // The toolkit's best height of a field not yet shown falls short of the
    // height GTK draws it at, by more with large text: the field was cut.
    m_controls.cellSize->SetMinSize(wxSize(
        wxDefaultCoord, std::max(m_controls.cellSize->GetBestSize().y, NativeMinimumHeight(*m_controls.cellSize))));
    column->Add(m_controls.cellSize, 0, wxEXPAND);
    column->AddSpacer(2);
    m_controls.cellSizeUnit = AddChoice(panel, column, {"Millimeters (mm)", "Centimeters (cm)", "Inches (″)"});
    if (m_spatial->cellSizeUnit <= 2)
        m_controls.cellSizeUnit->SetSelection(m_spatial->cellSizeUnit);
    m_controls.cellSizeUnit->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { UpdateCellSizeText(); });
    UpdateCellSizeText();
    column->AddSpacer(12);
    if (m_controls.view3D)
        m_controls.view3D->SetValue(m_spatial->view3D == 1);
    m_controls.scannerGrid->SetValue(m_spatial->scannerGridShown);
    if (m_controls.interpolation)
        m_controls.interpolation->SetValue(m_spatial->interpolation);
    column->AddSpacer(12);
}

void ScanViewWindow::UpdateCellSizeText()
{
    if (!m_spatial || !m_controls.cellSizeUnit || !m_controls.cellSize)
        return;
    static constexpr float factors[] = {1000.0f, 100.0f, 39.3701f};
    const int unit = m_controls.cellSizeUnit->GetSelection();
    float shown = 0.0f;
    if (unit >= 0 && unit <= 2)
    {
        m_spatial->cellSizeUnit = static_cast<std::uint8_t>(unit);
        shown = m_spatial->cellSize * factors[unit];
    }
    m_controls.cellSize->ChangeValue(FromUtf8(fmt::format("{:.6g}", shown)));
}

} // namespace qel
