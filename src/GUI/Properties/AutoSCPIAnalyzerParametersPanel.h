#pragma once

#include "GUI/Properties/IApplyable.h"
#include "GUI/Properties/KRTVariantPanel.h"

#include <wx/panel.h>

#include <functional>
#include <string>
#include <vector>

class wxFlexGridSizer;

namespace qel {

class AnalyzerParameters;
class AutoSCPIAnalyzerParameters;
class AutoSCPIVnaParameters;
class HarogicAnalyzerParameters;
class IFeatureParameters;
class SignalHoundBBParameters;
class TektronixRSAParameters;

// The settings of one instrument as a grid of labelled value editors, for
// every kind of parameter record: the frequency range, the rows of the
// instrument's stored feature set, or the fixed rows of the vendor
// analyzers. The record is borrowed; edits reach it only through Apply.
class AutoSCPIAnalyzerParametersPanel : public wxPanel, public IApplyable
{
public:
    using Setter = std::function<void(const SCPIStoredValue&)>;

    struct Row
    {
        std::string label;
        KRTVariantPanel* editor = nullptr;
        Setter setter;
    };

    AutoSCPIAnalyzerParametersPanel(wxWindow* parent, AnalyzerParameters* parameters);
    AutoSCPIAnalyzerParametersPanel(wxWindow* parent, IFeatureParameters* parameters);

    // Every row whose editor reads a value hands it to its setter, in row
    // order; a row whose field is empty or does not parse leaves its setting
    // as it was.
    void Apply() override;

    const std::vector<Row>& GetRows() const noexcept { return m_rows; }
    // The grid's lines top to bottom: each row's label, "" for an empty line.
    std::vector<std::string> GetGridLines() const;
    // The note below the grid, empty when there is none.
    wxString GetNote() const;

    // The list features of the Harogic rows.
    static const KRTFeature& DetectorFeature();
    static const KRTFeature& GainStrategyFeature();
    static const KRTFeature& SpurRejectionFeature();

private:
    void Initialize();
    KRTVariantPanel* AddRow(wxWindow* parent, wxFlexGridSizer* grid, std::string label, const SCPIStoredValue& value,
                            VariantPanelSetType setType, KRTFeatureSetBehavior behavior, bool automaticAllowed,
                            bool unsetAllowed, Setter setter, const KRTFeature* feature);
    void AddEmptyLine(wxFlexGridSizer* grid);
    void AddFrequencyRows(wxWindow* parent, wxFlexGridSizer* grid);
    void AddFeatureRows(wxWindow* parent, wxFlexGridSizer* grid);
    void AddFixedRows(wxWindow* parent, wxFlexGridSizer* grid);

    AnalyzerParameters* m_analyzer = nullptr;
    AutoSCPIAnalyzerParameters* m_autoScpi = nullptr;
    SignalHoundBBParameters* m_bb = nullptr;
    TektronixRSAParameters* m_tektronix = nullptr;
    AutoSCPIVnaParameters* m_autoScpiVna = nullptr;
    HarogicAnalyzerParameters* m_harogic = nullptr;
    IFeatureParameters* m_features = nullptr;

    std::vector<Row> m_rows;
    wxFlexGridSizer* m_grid = nullptr;
    int m_gap = 8;
    wxString m_note;
};

} // namespace qel
