#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include <wx/panel.h>
#include <wx/timer.h>

#include "GUI/Properties/IApplyable.h"
#include "GUI/Robot/RobotPanelHost.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxScrolledWindow;
class wxSpinCtrl;
class wxSpinCtrlDouble;
class wxStaticText;
class wxUpdateUIEvent;

namespace qel {

class DobotMagician;
class DobotMagicianE6;
class DobotMagicianE6Parameters;
class DobotMagicianParameters;
class LinkoraParametersCanvas;
class LinkoraV1Parameters;
class LinkoraV2Parameters;
class Project;
class Scanner;
class ScannerNodeProperties;
class ScannerParameters;
struct OverlayPlacement;

// The robot arm's control panel that the scan-grid panel hosts beside its
// controls, as the panel sees it.
struct HostedArmPanel
{
    wxWindow* window = nullptr;
    // Called from the panel's 100 ms timer.
    std::function<void()> periodicUpdate;
    // The arm's jog step in millimetres (E6); 0 or less keeps the stored one.
    std::function<double()> stepValue;
};

// The sub-panel of the scanner page for grid positioners (Linkora boards,
// Dobot Magician and E6): the cell grid, bulk selection, the interleave
// option, the control level, the probe height, the hosted arm panel, and
// the write-back of selection and heights on Apply, with the E6 altitude
// rule. Interleave and level changes reach the parameters at once; cells
// and heights only on Apply. It is the host the arm panels reach back
// through. GUI thread only.
class LinkoraParametersPanel : public wxPanel, public IApplyable, public IRobotPanelHost
{
public:
    // Makes the arm's control panel as a child of `parent`, for the
    // parameters under edit; the factory links the arm's driver through
    // LinkMagician / LinkE6, and the arm panel reports the probe position
    // through the host interface.
    using ArmPanelFactory = std::function<HostedArmPanel(LinkoraParametersPanel& host, wxWindow* parent,
                                                         const std::shared_ptr<Scanner>& scanner,
                                                         ScannerParameters& parameters)>;
    // Installed once at start-up (InstallRobotArmPanels): one factory for
    // the Magician, one for the E6. Without one no arm panel is hosted.
    static void SetMagicianPanelFactory(ArmPanelFactory factory);
    static void SetE6PanelFactory(ArmPanelFactory factory);

    // "Overlay Editor": opens the modal overlay design dialog for the
    // panel's node and returns when it is closed.
    using OverlayEditorOpener =
        std::function<void(wxWindow* parent, Project* project, ScannerNodeProperties& properties,
                           OverlayPlacement& placement, ScannerParameters* parameters,
                           const std::shared_ptr<Scanner>& scanner)>;
    static void SetOverlayEditorOpener(OverlayEditorOpener opener);

    // Keys held when "Select All" is handled.
    struct Modifiers
    {
        bool control = false;
        bool shift = false;
        bool alt = false;
    };
    // By default the toolkit's mouse state; tests set the keys.
    void SetModifierSource(std::function<Modifiers()> source) { m_modifiers = std::move(source); }

    LinkoraParametersPanel(wxWindow* parent, Project* project, ScannerNodeProperties* properties,
                           std::shared_ptr<Scanner> scanner);
    ~LinkoraParametersPanel() override;

    void Apply() override;

    // OK of the properties dialog stays disabled while an arm grid has no
    // Selected cell.
    bool BlocksOk() const;

    LinkoraParametersCanvas* GetCanvas() const { return m_canvas; }
    // The pane beside the grid that holds its column of controls and the
    // arm's own panel; it scrolls where the screen is too low for them.
    wxScrolledWindow* GetControlsPane() const { return m_controlsPane; }
    ScannerParameters* GetParameters() const;
    const HostedArmPanel& GetArmPanel() const { return m_arm; }
    double GetHeightMillimetres() const;

    // Filled when the arm panel is made: the driver it drives, if any.
    void LinkMagician(std::shared_ptr<DobotMagician> driver) { m_magicianDriver = std::move(driver); }
    void LinkE6(std::shared_ptr<DobotMagicianE6> driver) { m_e6Driver = std::move(driver); }
    const std::shared_ptr<DobotMagician>& GetLinkedMagician() const { return m_magicianDriver; }
    const std::shared_ptr<DobotMagicianE6>& GetLinkedE6() const { return m_e6Driver; }
    const std::shared_ptr<Scanner>& GetScanner() const { return m_scanner; }

    // IRobotPanelHost: what the hosted arm panel asks of this panel.
    void RedrawCanvas() override;
    std::array<float, 3> GetProbePosition() const override;
    void SetProbePosition(const std::array<float, 3>& metres) override;
    void ForgetScanner() override;
    void ApplyRailPattern(bool useRail) override;
    void ShowReachabilityMap(const GridData<ScannerCellState>& map) override;
    void ResetCanvasGrid() override;
    bool HasHeightControl() const override { return m_height != nullptr; }
    double GetHeight() const override { return GetHeightMillimetres(); }
    void SetHeight(double millimetres) override;

    // The button handlers, public for tests.
    void OnSelectAll(wxCommandEvent& event);
    void OnSelectSparse(wxCommandEvent& event);
    void OnClearSelection(wxCommandEvent& event);
    void OnOverlayEditor(wxCommandEvent& event);

    wxStaticText* GetInformationText() const { return m_information; }
    wxSpinCtrl* GetControlLevel() const { return m_level; }
    wxSpinCtrlDouble* GetHeightControl() const { return m_height; }
    wxCheckBox* GetInterleaved() const { return m_interleaved; }
    wxChoice* GetInterleaveMode() const { return m_interleaveMode; }
    // The E6's tool position, X, Y, Z (0..2); null without E6 parameters.
    wxStaticText* GetPositionText(std::size_t axis) const { return m_position.at(axis); }
    // Whether the bulk controls are usable (the update rule).
    bool AreControlsEnabled() const;

private:
    void BuildControls(wxSizer* column);
    // Sizes the dialog for the grid once the panel is in it, and grows it to
    // show the whole panel, on a queued call.
    void FitDialogLater();
    // Sizes the controls' pane to the width of its content and lets it
    // scroll over their height.
    void FitControlsPane();
    void UpdateInformation();
    void OnInterleaved(wxCommandEvent& event);
    void OnInterleaveMode(wxCommandEvent& event);
    void OnLevel(wxCommandEvent& event);
    void OnUpdateControls(wxUpdateUIEvent& event);
    void OnTimer(wxTimerEvent& event);
    void ApplyE6();
    std::optional<std::array<float, 3>> ArmPosition() const;

    Project* m_project;
    ScannerNodeProperties* m_properties;
    std::shared_ptr<Scanner> m_scanner;
    LinkoraV1Parameters* m_linkora = nullptr;
    LinkoraV2Parameters* m_linkoraV2 = nullptr;
    DobotMagicianParameters* m_magician = nullptr;
    DobotMagicianE6Parameters* m_e6 = nullptr;

    LinkoraParametersCanvas* m_canvas = nullptr;
    wxStaticText* m_information = nullptr;
    wxCheckBox* m_interleaved = nullptr;
    wxStaticText* m_interleaveLabel = nullptr;
    wxChoice* m_interleaveMode = nullptr;
    wxSpinCtrl* m_level = nullptr;
    wxSpinCtrlDouble* m_height = nullptr;
    std::array<wxStaticText*, 3> m_position{};
    HostedArmPanel m_arm;
    wxTimer m_timer;
    std::function<Modifiers()> m_modifiers;
    wxScrolledWindow* m_controlsPane = nullptr;
    wxPanel* m_controlsHolder = nullptr;
    bool m_fitQueued = false;
    bool m_dialogFitted = false;

    std::shared_ptr<DobotMagician> m_magicianDriver;
    std::shared_ptr<DobotMagicianE6> m_e6Driver;
    std::optional<std::array<float, 3>> m_magicianPosition;
};

} // namespace qel
