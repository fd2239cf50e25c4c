#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <wx/window.h>

class wxCheckBox;
class wxComboBox;
class wxPanel;
class wxScrolledWindow;
class wxSizer;
class wxSlider;
class wxStaticText;
class wxTextCtrl;

namespace qel {

class BaseDataView;
class ComparisonData;
class ComparisonDataViewOptions;
class DataViewOptions;
class IGeneralDataViewOptions;
class IScanData;
class ISpatialDataViewOptions;
class ISpectralDataViewOptions;
class Node;
class VnaSweepDataViewOptions;
struct ScanDataEntry;

// Shows one item of a project, a scan-data entry of a task node or a
// comparison, in the data view its kind needs, beside the column of controls
// that change how it is drawn. Every new item replaces the views and the
// controls together, so a view never outlives what it was given. GUI thread
// only.
class ScanViewWindow : public wxWindow
{
public:
    // The text shown where no view exists for the data.
    static constexpr const char* NoViewText = "There is no view available for this scan data.";
    // A combined scan's spectrum takes this share of the height above its
    // map, and of every later change of it.
    static constexpr double CombinedSashShare = 0.3;
    // The narrowest room, in pixels at 100 %, in which each kind of view
    // shows its whole picture: title, axes and their labels, legend and
    // colour scale. Where the window leaves the views less, they step aside
    // for the options column. Each was found by drawing the view with a
    // scan at falling widths, 5 px apart, and looking for the first thing
    // it gives up or cuts; the plots' labels are in the 16 px font.
    // The map: at 190 px the board's cells grow too small for their labels.
    // In 3-D the board only shrinks with the width; the colour scale stays.
    static constexpr int MinimumSpatialViewWidth = 200;
    // The spectrum gives up its legend below 400 px.
    static constexpr int MinimumSpectralViewWidth = 400;
    // The spectral delta keeps its legend ("#123-#124") from 405 px; scans
    // numbered up to three digits.
    static constexpr int MinimumComparisonViewWidth = 410;
    // The S21 maps two to a row over the peaks plot, whose legend goes
    // below 315 px.
    static constexpr int MinimumSweepViewWidth = 320;

    // The option controls of the current panel; null where the shown
    // options have no such control.
    struct OptionControls
    {
        wxCheckBox* logarithmicX = nullptr;
        wxCheckBox* heatMapShading = nullptr;
        wxCheckBox* view3D = nullptr;
        wxCheckBox* scannerGrid = nullptr;
        wxCheckBox* interpolation = nullptr;
        wxCheckBox* overlay = nullptr;
        wxSlider* heatMapOpacity = nullptr;
        wxSlider* overlayOpacity = nullptr;
        wxSlider* overlayHeight = nullptr;
        wxComboBox* resultUnit = nullptr;
        wxComboBox* compensation = nullptr;
        // Below the compensation box: shown while the chosen compensation
        // cannot be applied, and why.
        wxStaticText* compensationNote = nullptr;
        wxTextCtrl* cellSize = nullptr;
        wxComboBox* cellSizeUnit = nullptr;
    };

    ScanViewWindow(wxWindow* parent, const std::shared_ptr<ScanDataEntry>& entry);
    ~ScanViewWindow() override;

    // Shows the views only where they have their room, then lays out.
    bool Layout() override;

    // The node whose data are shown; set it before the entry or comparison.
    void SetNode(const std::shared_ptr<Node>& node) { m_node = node; }
    std::shared_ptr<Node> GetNode() const { return m_node; }

    void SetScanDataEntry(const std::shared_ptr<ScanDataEntry>& entry);
    void SetComparisonData(const std::shared_ptr<ComparisonData>& comparison);
    void ClearView();
    void RecreateOptionsPanel();
    // Stores the unit chosen for the cell size and shows the size in it.
    void UpdateCellSizeText();

    // The views shown, in order (a combined scan: spectral, then spatial).
    const std::vector<BaseDataView*>& GetViews() const { return m_views; }
    // Scrolls when its controls are taller than the window.
    wxScrolledWindow* GetOptionsPanel() const { return m_optionsPanel; }
    const OptionControls& GetOptionControls() const { return m_controls; }

    // The room the current views need to be shown, in the window's own
    // units: the widest need of its views.
    int GetMinimumViewWidth() const;

private:
    // How the shown content is drawn; kinds without a view show the
    // message.
    enum class ViewKind
    {
        None,
        Combined,
        Spectral,
        Spatial,
        Comparison,
        Sweep,
        Message,
    };

    void ResetContent();
    void TakeOptions(const std::shared_ptr<DataViewOptions>& options);
    void CopyReachabilityMap();
    void LayOutFrame();
    // The options column's width for its controls and margins; it keeps
    // room for its scroll bar besides, so that the bar's coming never
    // narrows the controls.
    void SetOptionsColumnWidth(int controlsWidth);
    ViewKind ChooseView(const std::shared_ptr<IScanData>& data) const;
    // In pixels at 100 %.
    static int MinimumViewWidth(ViewKind kind);
    void CreateViews(ViewKind kind);
    void CreateCombinedViews();
    void AddView(BaseDataView* view);
    void ShowNoViewMessage();
    void SelectResultUnit();
    void FinishLayout();
    void ShowViewsThatFit();

    // Panel building and reactions (ScanViewWindowOptions.cpp).
    void AddSpectralControls(wxWindow* panel, wxSizer* column);
    void AddSpatialControls(wxWindow* panel, wxSizer* column);
    void AddResultUnitControl(wxWindow* panel, wxSizer* column);
    void AddCompensationControl(wxWindow* panel, wxSizer* column);
    void AddCellSizeControls(wxWindow* panel, wxSizer* column);
    void ApplyOrthogonalPowerRule();
    void UpdateCompensationNote();
    // Lays the options column out again and lets the panel scroll over all
    // of it.
    void FitOptionsPanel();
    // Why the chosen compensation cannot be applied: the id of the table the
    // scan names that is not loaded, or an empty id when the scan names no
    // table; nothing when it can be applied or none is chosen.
    std::optional<std::string> UnappliedCompensationId() const;
    bool IsOrthogonalPowerOn() const;
    void FireSpatial();

    std::shared_ptr<Node> m_node;
    std::variant<std::monostate, std::shared_ptr<ScanDataEntry>, std::shared_ptr<ComparisonData>> m_content;
    std::vector<BaseDataView*> m_views;
    wxSizer* m_viewSizer = nullptr;
    wxScrolledWindow* m_optionsPanel = nullptr;
    IGeneralDataViewOptions* m_general = nullptr;
    ISpectralDataViewOptions* m_spectral = nullptr;
    ISpatialDataViewOptions* m_spatial = nullptr;
    ComparisonDataViewOptions* m_comparison = nullptr;
    VnaSweepDataViewOptions* m_sweep = nullptr;
    OptionControls m_controls;
    // In pixels at 100 %.
    int m_minimumViewWidth = MinimumSpatialViewWidth;
};

} // namespace qel
