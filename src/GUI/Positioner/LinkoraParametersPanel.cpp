// The loader's declarations first: they stand in for the system's OpenGL
// header that the toolkit's canvas includes.
#include "RVL/Graphics/GL.h"

#include "GUI/Positioner/LinkoraParametersPanel.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "App/Node/ScannerNodeProperties.h"
#include "GUI/Dips.h"
#include "GUI/GrowToShow.h"
#include "GUI/Positioner/LinkoraParametersCanvas.h"
#include "GUI/Positioner/NodePropertiesScannerPanel.h"
#include "GUI/Positioner/PositionerKind.h"
#include "GUI/Positioner/PositionerPrompts.h"
#include "GUI/Positioner/ScanGridRules.h"
#include "GUI/Views/ColumnWheel.h"
#include "GUI/WxUtf8.h"
#include "RVL/Device/Scanner.h"
#include "RVL/Device/Scanner/Dobot/DobotE6Geometry.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2Parameters.h"
#include "RVL/Device/Scanner/ScanGridMath.h"

namespace qel {

namespace {

// The widest coordinate the E6's position texts show: the arm reaches less
// than a metre from its base.
const char* const WidestE6Coordinate = "-999.9 mm";

// The grid's dialog opens 1150 x 900 pixels at 100 %, at least 1100 wide,
// as far as the display it opens on (its parent's) holds them, less room
// for its title bar and the desktop's panel: OK and Cancel stay on a
// 1280 x 720 screen (a 2560 x 1440 laptop at 200 %), where it is 640 high,
// and a 1080-line screen gives it its 900. The user may enlarge it.
void FitGridDialog(wxWindow& top)
{
    const wxWindow* anchor = top.GetParent() != nullptr ? top.GetParent() : &top;
    const int index = wxDisplay::GetFromWindow(anchor);
    const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
    const int height = std::min(Dips(top, 900), area.height - Dips(top, TitleBarAndPanelHeight));
    const int width = std::min(Dips(top, 1150), area.width);
    top.SetMinSize(wxSize(std::min(Dips(top, 1100), width), height));
    top.SetSize(wxSize(width, height));
    top.Layout();
    top.CentreOnParent();
    // Centred on a parent near the display's edge it would reach past it.
    const wxRect at = top.GetRect();
    top.Move(std::clamp(at.x, area.x, std::max(area.x, area.GetRight() + 1 - at.width)),
             std::clamp(at.y, area.y, std::max(area.y, area.GetBottom() + 1 - at.height)));
}

LinkoraParametersPanel::ArmPanelFactory& MagicianFactory()
{
    static LinkoraParametersPanel::ArmPanelFactory factory;
    return factory;
}

LinkoraParametersPanel::ArmPanelFactory& E6Factory()
{
    static LinkoraParametersPanel::ArmPanelFactory factory;
    return factory;
}

LinkoraParametersPanel::OverlayEditorOpener& OverlayOpener()
{
    static LinkoraParametersPanel::OverlayEditorOpener opener;
    return opener;
}

// The first stored height in row-major order, in millimetres; 0 without one.
double FirstStoredHeight(const GridData<std::int16_t>& heights)
{
    const std::int16_t* begin = heights.Data();
    const std::int16_t* end = begin + heights.CellCount();
    const auto* found = std::find_if(begin, end, [](std::int16_t h) { return h != ScannerGrid::kNoHeight; });
    return found == end ? 0.0 : *found / 10.0;
}

wxFont SmallFont(const wxWindow& window)
{
    wxFont font = window.GetFont();
    font.SetFractionalPointSize(font.GetFractionalPointSize() * 0.75);
    return font;
}

} // namespace

void LinkoraParametersPanel::SetMagicianPanelFactory(ArmPanelFactory factory)
{
    MagicianFactory() = std::move(factory);
}

void LinkoraParametersPanel::SetE6PanelFactory(ArmPanelFactory factory)
{
    E6Factory() = std::move(factory);
}

void LinkoraParametersPanel::SetOverlayEditorOpener(OverlayEditorOpener opener)
{
    OverlayOpener() = std::move(opener);
}

LinkoraParametersPanel::LinkoraParametersPanel(wxWindow* parent, Project* project, ScannerNodeProperties* properties,
                                               std::shared_ptr<Scanner> scanner)
    : wxPanel(parent, wxID_ANY), m_project(project), m_properties(properties), m_scanner(std::move(scanner)),
      m_timer(this)
{
    ScannerParameters* parameters = GetParameters();
    m_linkora = dynamic_cast<LinkoraV1Parameters*>(parameters);
    m_linkoraV2 = dynamic_cast<LinkoraV2Parameters*>(parameters);
    m_magician = dynamic_cast<DobotMagicianParameters*>(parameters);
    m_e6 = dynamic_cast<DobotMagicianE6Parameters*>(parameters);
    m_modifiers = [] {
        const wxMouseState state = wxGetMouseState();
        return Modifiers{state.ControlDown(), state.ShiftDown(), state.AltDown()};
    };

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    m_canvas = new LinkoraParametersCanvas(this, m_project, *m_properties);
    m_canvas->SetMinSize(wxSize(400, 300));
    m_canvas->SetHeightSource([this] { return GetHeightMillimetres(); });
    m_canvas->SetArmPositionSource([this] { return ArmPosition(); });
    row->Add(m_canvas, 1, wxEXPAND);
    row->AddSpacer(20);

    // The column and the arm's panel can be taller than the dialog can be on
    // a low screen, with large text above all: they scroll there.
    m_controlsPane = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL);
    m_controlsPane->SetScrollRate(0, 10);
    // Each scroll step moves every child of the pane, a hidden one too,
    // which GTK refuses to place: the controls, some of which come and go,
    // lie on one holder that stays shown.
    m_controlsHolder = new wxPanel(m_controlsPane, wxID_ANY);
    auto* group = new wxBoxSizer(wxHORIZONTAL);
    auto* column = new wxBoxSizer(wxVERTICAL);
    BuildControls(column);
    group->Add(column, 0, wxEXPAND);

    // The arm's own panel, when a scanner is given (never in read-only
    // mode, which passes none).
    const ArmPanelFactory* factory = nullptr;
    if (m_scanner && m_magician != nullptr)
        factory = &MagicianFactory();
    else if (m_scanner && m_e6 != nullptr)
        factory = &E6Factory();
    if (factory != nullptr && *factory)
    {
        m_arm = (*factory)(*this, m_controlsHolder, m_scanner, *parameters);
        if (m_arm.window != nullptr)
        {
            group->AddSpacer(12);
            group->Add(m_arm.window, 1, wxEXPAND);
        }
    }
    m_controlsHolder->SetSizer(group);
    auto* pane = new wxBoxSizer(wxVERTICAL);
    pane->Add(m_controlsHolder, 1, wxEXPAND);
    m_controlsPane->SetSizer(pane);
    row->Add(m_controlsPane, m_arm.window != nullptr ? 1 : 0, wxEXPAND | wxLEFT, 10);
    SetSizer(row);
    FitControlsPane();
    // A wheel turn meant to scroll the pane would otherwise change the
    // level, the height or a step that comes under the pointer.
    ColumnWheel::Route(*m_controlsPane);

    UpdateInformation();
    Bind(wxEVT_TIMER, &LinkoraParametersPanel::OnTimer, this, m_timer.GetId());
    m_timer.Start(100);

    FitDialogLater();
    // Sizes change once GTK has measured the page in its fonts.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        FitDialogLater();
    });
}

LinkoraParametersPanel::~LinkoraParametersPanel()
{
    m_timer.Stop();
    // The arm panel gives the arm back and may still reach this panel as
    // its host while it goes, so it goes while the host is whole rather
    // than from the toolkit's base destructor.
    DestroyChildren();
    m_arm = {};
}

void LinkoraParametersPanel::FitDialogLater()
{
    if (m_fitQueued)
        return;
    m_fitQueued = true;
    // Never from within a layout under way, which the panel's size events
    // come from: the dialog grown there was laid out anew at its new size,
    // and the layout under way then went on placing OK and Cancel for the
    // old one, over the page's lowest controls.
    CallAfter([this] {
        m_fitQueued = false;
        wxWindow* top = wxGetTopLevelParent(this);
        if (top == nullptr || top == this)
            return;
        if (!m_dialogFitted)
        {
            m_dialogFitted = true;
            FitGridDialog(*top);
        }
        // The column of controls, or the arm's panel beside it, can be
        // taller than the grid's dialog (large text makes them so): the
        // dialog grows to show them whole, within the screen. What the
        // dialog's content needs, not what this panel lacks: a page of a
        // book has its size only once GTK has laid the book out anew, and
        // the size it had before made the dialog grow twice over.
        wxWindow* content = this;
        while (content->GetParent() != top)
            content = content->GetParent();
        FitControlsPane();
        InvalidateBestSize();
        // The pane asks only for the grid's least height; the dialog grows
        // by what it lacks of its whole content, and it scrolls over what the
        // screen cannot hold.
        wxSize needed = content->GetBestSize();
        needed.y += std::max(0, m_controlsPane->GetSizer()->GetMinSize().y - m_controlsPane->GetMinSize().y);
        GrowToShow(*content, needed);
    });
}

void LinkoraParametersPanel::FitControlsPane()
{
    const int bar = std::max(wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, m_controlsPane), 0);
    m_controlsPane->SetMinSize(
        wxSize(m_controlsPane->GetSizer()->GetMinSize().x + bar, m_canvas->GetMinSize().y));
    m_controlsPane->FitInside();
    m_controlsPane->Layout();
}

ScannerParameters* LinkoraParametersPanel::GetParameters() const
{
    return m_properties != nullptr ? m_properties->scannerParameters.get() : nullptr;
}

void LinkoraParametersPanel::BuildControls(wxSizer* column)
{
    const auto add = [&](wxWindow* window, int flags = 0) {
        column->Add(window, 0, wxEXPAND | wxLEFT | wxRIGHT | flags, 12);
    };
    auto* selectAll = new wxButton(m_controlsHolder, wxID_ANY, "Select All");
    auto* selectSparse = new wxButton(m_controlsHolder, wxID_ANY, "Select Sparse");
    auto* clear = new wxButton(m_controlsHolder, wxID_ANY, "Clear Selection");
    auto* overlay = new wxButton(m_controlsHolder, wxID_ANY, "Overlay Editor");
    selectAll->Bind(wxEVT_BUTTON, &LinkoraParametersPanel::OnSelectAll, this);
    selectSparse->Bind(wxEVT_BUTTON, &LinkoraParametersPanel::OnSelectSparse, this);
    clear->Bind(wxEVT_BUTTON, &LinkoraParametersPanel::OnClearSelection, this);
    overlay->Bind(wxEVT_BUTTON, &LinkoraParametersPanel::OnOverlayEditor, this);
    for (wxWindow* w : {static_cast<wxWindow*>(selectAll), static_cast<wxWindow*>(selectSparse),
                        static_cast<wxWindow*>(clear), static_cast<wxWindow*>(overlay)})
        w->Bind(wxEVT_UPDATE_UI, &LinkoraParametersPanel::OnUpdateControls, this);
    add(selectAll);
    add(selectSparse);
    add(clear);
    column->AddSpacer(12);
    add(overlay);
    column->AddSpacer(12);

    m_interleaved = new wxCheckBox(m_controlsHolder, wxID_ANY, "Interleaved");
    bool interleaved = false;
    if (m_magician != nullptr)
        interleaved = m_magician->orthogonal;
    else if (m_linkora != nullptr)
        interleaved = m_linkora->orthogonal;
    else if (m_e6 != nullptr)
        interleaved = m_e6->orthogonal;
    m_interleaved->SetValue(interleaved);
    m_interleaved->Bind(wxEVT_CHECKBOX, &LinkoraParametersPanel::OnInterleaved, this);
    m_interleaved->Bind(wxEVT_UPDATE_UI, &LinkoraParametersPanel::OnUpdateControls, this);
    add(m_interleaved);

    if (auto* page = dynamic_cast<NodePropertiesScannerPanel*>(GetParent()))
    {
        m_interleaveLabel = new wxStaticText(m_controlsHolder, wxID_ANY, "Interleave mode");
        m_interleaveMode = new wxChoice(m_controlsHolder, wxID_ANY);
        m_interleaveMode->Append("Highest");
        m_interleaveMode->Append("Orthogonal");
        m_interleaveMode->SetSelection(page->GetInterleaveMode() != 0 ? 1 : 0);
        m_interleaveMode->SetToolTip("Choose whether interleaved results use the stronger probe measurement or the "
                                     "RF power sum of both probes.");
        m_interleaveMode->Bind(wxEVT_CHOICE, &LinkoraParametersPanel::OnInterleaveMode, this);
        m_interleaveMode->Bind(wxEVT_UPDATE_UI, &LinkoraParametersPanel::OnUpdateControls, this);
        add(m_interleaveLabel, wxTOP);
        add(m_interleaveMode);
        m_interleaveLabel->Show(interleaved);
        m_interleaveMode->Show(interleaved);
    }
    column->AddSpacer(12);

    auto* help = new wxStaticText(m_controlsHolder, wxID_ANY, "LEFT-CLICK:\nEnable cells\n\nRIGHT-CLICK:\nDisable cells");
    help->SetFont(SmallFont(*m_controlsHolder));
    add(help);
    column->AddSpacer(6);
    m_information = new wxStaticText(m_controlsHolder, wxID_ANY, "NO INFORMATION");
    m_information->SetFont(SmallFont(*m_controlsHolder));
    add(m_information);
    column->AddSpacer(12);

    const bool notMotorizedV2 = m_scanner && GetPositionerKind(*m_scanner) == PositionerKind::LinkoraV2 &&
                                !m_scanner->IsMotorized();
    if ((m_linkoraV2 != nullptr || m_magician != nullptr || m_e6 != nullptr) && !notMotorizedV2)
    {
        int level = 1;
        int highest = LinkoraMaxResolution;
        if (m_magician != nullptr)
        {
            level = m_magician->GetResolution();
            highest = DobotMagicianMaxResolution;
        }
        else if (m_linkoraV2 != nullptr)
            level = m_linkoraV2->GetResolution();
        else
        {
            level = m_e6->GetResolution();
            highest = DobotE6MaxResolution;
        }
        add(new wxStaticText(m_controlsHolder, wxID_ANY, "Control level"));
        column->AddSpacer(2);
        m_level = new wxSpinCtrl(m_controlsHolder, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 wxSP_ARROW_KEYS, 1, highest, std::clamp(level, 1, highest));
        m_level->Bind(wxEVT_SPINCTRL, &LinkoraParametersPanel::OnLevel, this);
        add(m_level);
    }
    if (m_magician != nullptr || m_e6 != nullptr)
    {
        add(new wxStaticText(m_controlsHolder, wxID_ANY, "Height (mm)"));
        column->AddSpacer(2);
        const double initial = FirstStoredHeight(m_magician != nullptr ? m_magician->heights : m_e6->heights);
        m_height = new wxSpinCtrlDouble(m_controlsHolder, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                        wxSP_ARROW_KEYS, -200.0, 200.0, initial, 0.1);
        m_height->SetDigits(1);
        add(m_height);
    }
    if (m_e6 != nullptr)
    {
        column->AddSpacer(8);
        add(new wxStaticText(m_controlsHolder, wxID_ANY, "Cartesian coordinates:"));
        auto* grid = new wxFlexGridSizer(3, 2, 2, 8);
        const char* names[] = {"X:", "Y:", "Z:"};
        for (std::size_t i = 0; i < 3; ++i)
        {
            grid->Add(new wxStaticText(m_controlsHolder, wxID_ANY, names[i]));
            m_position[i] = new wxStaticText(m_controlsHolder, wxID_ANY, "0.00 mm", wxDefaultPosition,
                                             wxDefaultSize, wxST_NO_AUTORESIZE);
            // The column keeps room for the widest value in the font as the
            // desktop scales it, so that a longer one is not cut at the edge.
            m_position[i]->SetMinSize(
                wxSize(m_position[i]->GetTextExtent(WidestE6Coordinate).x, m_position[i]->GetBestSize().y));
            grid->Add(m_position[i]);
        }
        column->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, 12);
    }
}

void LinkoraParametersPanel::UpdateInformation()
{
    int level = 1;
    float cell = 0.0f;
    GetLevelAndCellSize(GetParameters(), level, cell);
    m_information->SetLabel(FromUtf8(LevelSummary(level, cell)));
    FitControlsPane();
    Layout();
}

double LinkoraParametersPanel::GetHeightMillimetres() const
{
    return m_height != nullptr ? m_height->GetValue() : 0.0;
}

bool LinkoraParametersPanel::BlocksOk() const
{
    if (m_magician == nullptr && m_e6 == nullptr)
        return false;
    return !HasSelectedCell(m_canvas->GetGrid());
}

bool LinkoraParametersPanel::AreControlsEnabled() const
{
    if (m_e6 == nullptr)
        return true;
    return !m_e6->cellStates.IsEmpty() && HasSelectableCell(m_canvas->GetGrid());
}

void LinkoraParametersPanel::OnUpdateControls(wxUpdateUIEvent& event)
{
    event.Enable(AreControlsEnabled());
}

void LinkoraParametersPanel::OnSelectAll(wxCommandEvent&)
{
    spdlog::info("[UI] Scanner Grid: 'Select All' clicked");
    const Modifiers keys = m_modifiers ? m_modifiers() : Modifiers{};
    SelectAllCells(m_canvas->GetGrid(), m_canvas->GetCellKind(), HeightToTenths(GetHeightMillimetres()),
                   keys.control && keys.shift, keys.alt);
    m_canvas->Refresh(false);
}

void LinkoraParametersPanel::OnSelectSparse(wxCommandEvent&)
{
    spdlog::info("[UI] Scanner Grid: 'Select Sparse' clicked");
    SelectSparseCells(m_canvas->GetGrid(), m_canvas->GetCellKind(), HeightToTenths(GetHeightMillimetres()));
    m_canvas->Refresh(false);
}

void LinkoraParametersPanel::OnClearSelection(wxCommandEvent&)
{
    spdlog::info("[UI] Scanner Grid: 'Clear Selection' clicked");
    ClearCellSelection(m_canvas->GetGrid());
    m_canvas->Refresh(false);
}

void LinkoraParametersPanel::OnOverlayEditor(wxCommandEvent&)
{
    if (OverlayOpener() && m_properties != nullptr)
        OverlayOpener()(this, m_project, *m_properties, m_properties->placement, GetParameters(), m_scanner);
    m_canvas->Refresh(false);
}

void LinkoraParametersPanel::OnInterleaved(wxCommandEvent&)
{
    const bool on = m_interleaved->GetValue();
    if (m_magician != nullptr)
        m_magician->orthogonal = on;
    else if (m_linkora != nullptr)
        m_linkora->orthogonal = on;
    else if (m_e6 != nullptr)
        m_e6->orthogonal = on;
    if (m_interleaveMode != nullptr)
    {
        m_interleaveLabel->Show(on);
        m_interleaveMode->Show(on);
    }
    FitControlsPane();
    Layout();
    FitDialogLater();
}

void LinkoraParametersPanel::OnInterleaveMode(wxCommandEvent&)
{
    if (auto* page = dynamic_cast<NodePropertiesScannerPanel*>(GetParent()))
        page->SetInterleaveMode(m_interleaveMode->GetSelection() == 1 ? 1 : 0);
}

void LinkoraParametersPanel::OnLevel(wxCommandEvent&)
{
    const int level = m_level->GetValue();
    if (m_magician != nullptr)
        m_magician->SetResolution(level);
    else if (m_linkoraV2 != nullptr)
        m_linkoraV2->SetResolution(level);
    else if (m_e6 != nullptr)
        m_e6->resolution = level;
    UpdateInformation();
}

void LinkoraParametersPanel::OnTimer(wxTimerEvent&)
{
    if (m_arm.periodicUpdate)
        m_arm.periodicUpdate();
    if (m_e6Driver && m_e6Driver->IsConnected() && m_position[0] != nullptr)
    {
        const auto pose = m_e6Driver->GetToolPose();
        for (std::size_t i = 0; i < 3; ++i)
            m_position[i]->SetLabel(wxString::Format("%.1f mm", pose[i]));
    }
}

std::optional<std::array<float, 3>> LinkoraParametersPanel::ArmPosition() const
{
    if (m_magicianDriver)
        return m_magicianPosition;
    if (m_e6Driver && m_e6Driver->IsConnected())
    {
        std::array<float, 3> p = m_e6Driver->GetPlanePosition();
        p[0] += 0.00375f;
        p[1] += 0.00375f;
        p[2] += 0.00002f;
        return p;
    }
    return std::nullopt;
}

void LinkoraParametersPanel::RedrawCanvas()
{
    m_canvas->Refresh(false);
    m_canvas->Update();
}

std::array<float, 3> LinkoraParametersPanel::GetProbePosition() const
{
    // Before the first report nothing compares equal, so the first position
    // the arm gives is always taken and drawn.
    constexpr float unknown = std::numeric_limits<float>::quiet_NaN();
    return m_magicianPosition.value_or(std::array<float, 3>{unknown, unknown, unknown});
}

void LinkoraParametersPanel::SetProbePosition(const std::array<float, 3>& metres)
{
    m_magicianPosition = metres;
}

void LinkoraParametersPanel::ForgetScanner()
{
    m_scanner.reset();
    m_magicianDriver.reset();
    m_e6Driver.reset();
}

void LinkoraParametersPanel::ApplyRailPattern(bool useRail)
{
    ScannerGrid& grid = m_canvas->GetGrid();
    if (useRail)
        grid.ApplyRailPattern();
    else
        grid.ApplySondelPattern();
    m_canvas->Refresh(false);
}

void LinkoraParametersPanel::ShowReachabilityMap(const GridData<ScannerCellState>& map)
{
    ScannerGrid& grid = m_canvas->GetGrid();
    grid.Configure({-38, -38}, {77, 77}, map);
    grid.SetAllHeights(ScannerGrid::kNoHeight);
    MarkGridChanged(grid);
    m_canvas->Refresh(false);
}

void LinkoraParametersPanel::ResetCanvasGrid()
{
    ScannerGrid& grid = m_canvas->GetGrid();
    grid.Reset();
    MarkGridChanged(grid);
    m_canvas->Refresh(false);
}

void LinkoraParametersPanel::SetHeight(double millimetres)
{
    if (m_height == nullptr)
        return;
    m_height->SetValue(millimetres);
    wxSpinDoubleEvent event(wxEVT_SPINCTRLDOUBLE, m_height->GetId(), m_height->GetValue());
    event.SetEventObject(m_height);
    m_height->GetEventHandler()->ProcessEvent(event);
}

void LinkoraParametersPanel::Apply()
{
    const ScannerGrid& grid = m_canvas->GetGrid();
    if (m_linkora != nullptr)
    {
        const Vector<int, 2> size = grid.GetGridSize();
        const Vector<int, 2> offset = grid.GetCellOffset();
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                m_linkora->SetCellSelected(x, y,
                                           grid.GetCellState({x - offset.x, y - offset.y}) ==
                                               ScannerCellState::Selected);
    }
    else if (m_magician != nullptr)
    {
        m_magician->heights = grid.GetHeights();
    }
    else if (m_e6 != nullptr)
    {
        ApplyE6();
    }
}

void LinkoraParametersPanel::ApplyE6()
{
    if (m_arm.stepValue)
    {
        const double step = m_arm.stepValue();
        if (step > 0.0)
            m_e6->jogStep = step;
    }
    ScannerGrid& grid = m_canvas->GetGrid();
    m_e6->heights = grid.GetHeights();
    m_e6->cellStates = grid.GetStates();

    const double minimum = GetPlaneMinimumHeight(m_e6->orientation);
    const Vector<int, 2> centre = grid.GetCellOffset();
    const auto tooClose = FindCellsTooClose(*m_e6, m_e6->cellStates, m_e6->heights, centre, minimum);
    if (!tooClose.empty())
    {
        spdlog::info("[UI] Rule triggered: 'absolute_z <= {:.1f}' ({} points too close to robot base).", minimum,
                     tooClose.size());
        const YesNoQuestion question{
            "Warning! Points have been selected that are too close to the level on which the robot base stands."
            "\n\nDo you want to scan them anyway or exclude these points?",
            "Altitude warning", "Scan anyway", "Exclude points", wxICON_WARNING};
        if (AskYesNo(this, question))
        {
            spdlog::info("[UI] User chose to scan anyway despite {} points too close to robot base.",
                         tooClose.size());
        }
        else
        {
            spdlog::info("[UI] Excluding {} points too close to robot base.", tooClose.size());
            for (const Vector<int, 2> index : tooClose)
            {
                m_e6->cellStates.At(index.x, index.y) = ScannerCellState::Unselected;
                if (m_e6->heights.Contains(index.x, index.y))
                    m_e6->heights.At(index.x, index.y) = ScannerGrid::kNoHeight;
                const Vector<int, 2> cell{index.x - centre.x, index.y - centre.y};
                grid.SetCellState(cell, ScannerCellState::Unselected);
                grid.SetHeight(cell, ScannerGrid::kNoHeight);
            }
            MarkGridChanged(grid);
            m_canvas->Refresh(false);
        }
    }
    double lowest = 0.0;
    double highest = 0.0;
    if (SelectedHeightRange(*m_e6, m_e6->cellStates, m_e6->heights, centre, lowest, highest))
    {
        m_e6->minTargetZ = lowest;
        m_e6->maxTargetZ = highest;
        spdlog::info("[UI] Map heights applied: map_base_pose=({:.2f}, {:.2f}, {:.2f}) | Min selected absolute "
                     "Z={:.1f} mm, Max={:.1f} mm",
                     m_e6->originPose[0], m_e6->originPose[1], m_e6->originPose[2], lowest, highest);
    }
}

} // namespace qel
