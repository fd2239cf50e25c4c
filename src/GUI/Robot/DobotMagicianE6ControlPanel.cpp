/*
 * Lets the user move a Dobot E6 arm from the scanner page and keeps the scan map in step with
 * where the arm stands. The constructor takes the device lock without waiting and leaves the arm
 * controls off if it fails. Handlers run on the window's thread, check the state there, then hand
 * exchanges that move the arm to detached threads through StartPreset or StartCommand; these post
 * the end back with CallAfter and reach the panel only through a weak pointer. Three flags, for a
 * preset, a command and a map build, decide together whether the controls are on. The freeze state
 * in the parameters decides whether a move changes the height shown or discards the map.
 */
#include "GUI/Robot/DobotMagicianE6ControlPanel.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include <fmt/format.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "GUI/RavelinApp/UserChoiceHook.h"
#include "GUI/Robot/DobotE6ArmRelease.h"
#include "GUI/Robot/DobotE6SetPlaneDialog.h"
#include "GUI/Robot/RobotDialogs.h"
#include "GUI/Robot/RobotMovementGrid.h"
#include "GUI/Robot/RobotPanelHost.h"
#include "GUI/WxUtf8.h"
#include "RVL/App/UserChoice/StoppableUserChoice.h"
#include "RVL/Base/Log.h"
#include "RVL/Device/Scanner.h"
#include "RVL/Device/Scanner/Dobot/DobotE6Arm.h"
#include "RVL/Device/Scanner/Dobot/DobotE6JogGuard.h"
#include "RVL/Device/Scanner/Dobot/DobotE6PlaneMath.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/System/Version.h"

namespace qel {
namespace {

// The step survives from one panel to the next.
double g_lastStep = 7.5;

constexpr std::int32_t ModeDrag = 6;
const char* const NotConnected = "Dobot E6 is not connected.";

// The placeholders are the headline, the device (used twice), the process about to start and what
// to wait for. SafetyPrompt formats it through fmt::runtime, so nothing checks at compile time
// that the four arguments match; a placeholder without an argument would throw when the prompt is
// due.
const char* const SafetyTemplate =
    "{0}\n\nThe {1} is about to begin the {2}. Please ensure that the scanning area is clear of any obstructions. "
    "Wait for the {3} before approaching or engaging with the {1}.\n\nPress \"OK\" to proceed or \"Cancel\" to stop.";

// Used in two places: JogCartesian refuses to jog in these modes and lets the driver handle the
// error instead, and OnClearErrors reports success only when the mode read after clearing is
// neither of them.
bool IsErrorMode(std::int32_t mode)
{
    return mode == 9 || mode == 11;
}

// Four zeros are no rotation, so they count as "no orientation stored" and give the default one.
// The comparison is exact: a quaternion with just one component other than zero is passed on as it
// is, without being normalised here.
E6Quaternion PlaneOrientationOf(const DobotMagicianE6Parameters& p)
{
    const auto& q = p.orientation;
    if (q[0] == 0 && q[1] == 0 && q[2] == 0 && q[3] == 0)
        return E6DefaultPlaneOrientation;
    return {q[0], q[1], q[2], q[3]};
}

E6Vector Position(const E6Pose& pose)
{
    return {pose[0], pose[1], pose[2]};
}

// Derives from std::runtime_error so that the std::exception handlers in MoveToPreset and
// JogCartesian report a missing connection the same way as a failure of the driver.
struct NotConnectedError : std::runtime_error
{
    explicit NotConnectedError(const char* text) : std::runtime_error(text) {}
};

} // namespace

DobotMagicianE6ControlPanel::DobotMagicianE6ControlPanel(wxWindow* parent, IRobotPanelHost* host,
                                                         std::shared_ptr<Scanner> scanner,
                                                         DobotMagicianE6Parameters* parameters)
    : DobotMagicianE6ControlPanel(parent, host, std::move(scanner), parameters, Options{})
{
}

// m_builder is constructed from m_motions, and members are initialised in the order the class
// declares them, so m_motions has to be declared before m_builder whatever the order written here.
DobotMagicianE6ControlPanel::DobotMagicianE6ControlPanel(wxWindow* parent, IRobotPanelHost* host,
                                                         std::shared_ptr<Scanner> scanner,
                                                         DobotMagicianE6Parameters* parameters, Options options)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE),
      m_options(options), m_host(host), m_scanner(std::move(scanner)), m_parameters(parameters),
      m_builder(options.builder, m_motions)
{
    m_arm = DobotE6ArmOf(m_scanner);
    if (m_arm) {
        // Does not wait: if something else holds the device, the panel opens at once with its
        // controls off. The lock moves to m_lock only after Connect has returned true; in the
        // other cases this local one releases the device at the end of the block.
        std::unique_lock lock(m_scanner->GetDeviceLock(), std::try_to_lock);
        if (lock.owns_lock()) {
            try {
                if (m_scanner->Connect()) {
                    m_lock = std::move(lock);
                    if (m_parameters)
                        m_arm->SetPlane(m_parameters->originPose, PlaneOrientationOf(*m_parameters));
                }
            } catch (const std::exception& e) {
                LogInfo("Failed to connect to Dobot E6: {}", e.what());
                // m_lock owns the lock here only if SetPlane threw after the move above. It is let
                // go so that the panel does not count as owner of an arm whose set-up failed.
                if (m_lock.owns_lock())
                    m_lock.unlock();
            }
        }
    }

    // The dialog reaches the panel only through these three callbacks: one releases the frozen
    // plane, one reads the present tool pose and one builds a map from the recorded poses. It is
    // made once and reused, and the destructor destroys it.
    m_wizard = new DobotE6SetPlaneDialog(
        this, [this] { Unfreeze(); },
        [this](E6Pose& pose, std::string& error) { return GetCurrentPose(pose, error); },
        [this](const std::vector<E6Pose>& poses) { BuildPointBasedMap(poses); });

    BuildLayout();

    // A stored step of zero or less counts as not set, and the step of the last panel is used: 7.5
    // for the first panel of a run, or 2.0 if that was the last one stored.
    const double stored = m_parameters ? m_parameters->jogStep : 0.0;
    m_step->SetValue(stored > 0 ? stored : g_lastStep);
    if (m_parameters && m_parameters->originFromRobot) {
        // wxCheckBox::SetValue sends no event, so OnFreeze does not run. That matters here:
        // OnFreeze would replace the stored reference point and plane with the pose the arm
        // happens to have now.
        m_freeze->SetValue(true);
        TrackFrozenHeight();
    }
    // A map counts as available when cells are stored or when the plane was frozen. The flag
    // decides whether the freeze box can be used and whether RefreshStatus still has a map to
    // discard.
    m_mapAvailable = m_parameters && (!m_parameters->cellStates.IsEmpty() || m_parameters->originFromRobot);
    if (OwnsArm()) {
        m_freeze->Enable(m_mapAvailable);
    } else {
        // The type of the list is spelled out because the braces mix wxButton and wxCheckBox
        // pointers, from which no common type would be deduced. The step field is left on, as
        // changing it sends nothing to the arm.
        for (wxWindow* w : std::initializer_list<wxWindow*>{m_createMap, m_freeze, m_home, m_ninety, m_pack, m_attach,
                                                            m_clearErrors, m_setPlane})
            w->Disable();
        m_grid->EnableButtons(false);
        for (wxButton* b : m_jointButtons)
            b->Disable();
    }
}

void DobotMagicianE6ControlPanel::BuildLayout()
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_home = new wxButton(this, wxID_ANY, FromUtf8("Home Position"));
    m_ninety = new wxButton(this, wxID_ANY, FromUtf8("90° Position"));
    m_pack = new wxButton(this, wxID_ANY, "Pack Position");
    m_attach = new wxButton(this, wxID_ANY, "Attach Probe");
    m_clearErrors = new wxButton(this, wxID_ANY, "Clear Errors");
    for (wxButton* b : {m_home, m_ninety, m_pack, m_attach, m_clearErrors})
        sizer->Add(b, 0, wxEXPAND);
    sizer->Add(new wxStaticLine(this), 0, wxEXPAND | wxTOP | wxBOTTOM, 5);
    // The direction goes on as a plain number, and JogCartesian relies on its values: 0 and 2 are
    // the two height directions, 0 adding to the height shown and 2 taking from it.
    m_grid = new RobotMovementGrid(this, [this](DobotMagicianDirection d) { return JogCartesian(static_cast<int>(d)); });
    sizer->Add(m_grid, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    sizer->AddSpacer(8);

    auto* stepRow = new wxBoxSizer(wxHORIZONTAL);
    stepRow->Add(new wxStaticText(this, wxID_ANY, "Step (mm):"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    m_step = new wxSpinCtrlDouble(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                                  0.01, 30.0, 7.5, 0.1);
    m_step->SetDigits(1);
    stepRow->Add(m_step, 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(stepRow, 0, wxLEFT | wxBOTTOM, 5);
    sizer->Add(new wxStaticLine(this), 0, wxEXPAND | wxTOP | wxBOTTOM, 5);

    sizer->Add(new wxStaticText(this, wxID_ANY, FromUtf8("Step (°):")), 0,
               wxALIGN_CENTER_HORIZONTAL | wxTOP | wxBOTTOM, 4);
    auto* radios = new wxBoxSizer(wxHORIZONTAL);
    // The order is relied on by JogJoint, which tests the first three buttons by index and takes 1
    // degree if none of them is set. A step added here needs its case there.
    const char* const steps[] = {"0.01", "0.1", "0.5", "1"};
    for (std::size_t i = 0; i < 4; ++i) {
        // wxRB_GROUP on the first button starts the group and the next ones join it, so exactly
        // these four exclude each other.
        m_jointSteps[i] = new wxRadioButton(this, wxID_ANY, steps[i], wxDefaultPosition, wxDefaultSize,
                                            i == 0 ? wxRB_GROUP : 0);
        radios->Add(m_jointSteps[i], 0, wxALIGN_CENTER_VERTICAL | (i < 3 ? wxRIGHT : 0), 8);
    }
    m_jointSteps[3]->SetValue(true);
    sizer->Add(radios, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, 8);

    const wxFont fixed(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE));
    // The widest angle a joint label shows: the arm reports every joint
    // within ±360°, with two decimals.
    const char* const widestAngle = "-360.00";
    for (int n = 1; n <= 6; ++n) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        auto* minus = new wxButton(this, wxID_ANY, fmt::format("J{}-", n), wxDefaultPosition, wxSize(40, -1));
        auto* label = new wxStaticText(this, wxID_ANY, "0.00", wxDefaultPosition, wxDefaultSize,
                                       wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
        label->SetFont(fixed);
        // Measured in the font as the desktop scales it: 50 pixels cut the
        // sign and the last digit off with large text.
        label->SetMinSize(wxSize(std::max(FromDIP(50), label->GetTextExtent(widestAngle).x), -1));
        auto* plus = new wxButton(this, wxID_ANY, fmt::format("J{}+", n), wxDefaultPosition, wxSize(40, -1));
        row->Add(minus, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
        row->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
        row->Add(plus, 0, wxALIGN_CENTER_VERTICAL);
        sizer->Add(row, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, 6);
        // Buttons lie in pairs, minus before plus, and JointButton computes the same index. For
        // joint 3 the minus button is at 2 * (3 - 1) = 4, the plus button at 5 and the label at 2.
        m_jointButtons[static_cast<std::size_t>(2 * (n - 1))] = minus;
        m_jointButtons[static_cast<std::size_t>(2 * (n - 1) + 1)] = plus;
        m_jointLabels[static_cast<std::size_t>(n - 1)] = label;
        // The joint number is captured by value because the loop variable is gone by the time a
        // button is clicked.
        minus->Bind(wxEVT_BUTTON, [this, n](wxCommandEvent&) { JogJoint(n, false); });
        plus->Bind(wxEVT_BUTTON, [this, n](wxCommandEvent&) { JogJoint(n, true); });
    }
    sizer->Add(new wxStaticLine(this), 0, wxEXPAND | wxTOP | wxBOTTOM, 5);

    m_setPlane = new wxButton(this, wxID_ANY, "Set a Plane");
    m_setPlane->SetToolTip("The RVL2.0 automatically defines the scanning plane using three points.\nSet the arm to "
                           "Drag mode, move to P1, P2, and P3, and click Record at each position.");
    sizer->Add(m_setPlane, 0, wxEXPAND);
    sizer->AddSpacer(6);
    m_createMap = new wxButton(this, wxID_ANY, "Create Map");
    sizer->Add(m_createMap, 0, wxEXPAND);
    sizer->AddSpacer(4);
    m_freeze = new wxCheckBox(this, wxID_ANY, "Freeze Map");
    sizer->Add(m_freeze, 0, wxEXPAND);
    SetSizerAndFit(sizer);

    // Two events store the step: this one for a changed value and wxEVT_TEXT for edits in the text
    // field. Skip lets the control and other handlers still have the event.
    m_step->Bind(wxEVT_SPINCTRLDOUBLE, [this](wxSpinDoubleEvent& e) {
        StoreStep(e.GetValue());
        e.Skip();
    });
    m_step->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
        StoreStep(m_step->GetValue());
        e.Skip();
    });
    m_freeze->Bind(wxEVT_CHECKBOX, &DobotMagicianE6ControlPanel::OnFreeze, this);
    m_createMap->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { BuildE6Map(); });
    m_setPlane->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (!m_wizard)
            return;
        m_wizard->Reset();
        m_wizard->Show();
        m_wizard->Raise();
    });
    // The preset numbers 0, 1 and 2 index the prompt texts in MoveToPreset and the failure texts
    // in PresetFailures, and are passed to the driver as they are. Number 2 is also treated apart,
    // since it always discards the map.
    m_home->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { MoveToPreset(0); });
    m_ninety->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { MoveToPreset(1); });
    m_pack->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { MoveToPreset(2); });
    m_attach->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAttachProbe(); });
    m_clearErrors->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnClearErrors(); });
}

DobotMagicianE6ControlPanel::~DobotMagicianE6ControlPanel()
{
    // Goes first, so that a step posted by a thread from here on finds its weak pointer empty and
    // leaves the panel alone. Those steps run on the window's thread, as this destructor does, so
    // none can be halfway through using the panel.
    m_self.reset();
    // The spin control can still be read here: child windows are destroyed by the wxWidgets base
    // class, after this body has run.
    StoreStep(m_step->GetValue());
    // The moves under way end on the arm, but none begins another one or
    // keeps a question open for a panel that is gone.
    m_motions->Stop();
    // Ends the build at once; a move it started goes on, counted in the
    // motions in flight.
    m_builder.Stop();
    if (m_wizard) {
        m_wizard->Destroy();
        m_wizard = nullptr;
    }
    // An arm that still moves stays connected and locked until its moves
    // have ended, without holding the window meanwhile.
    if (OwnsArm())
        DobotE6ArmRelease::Start(m_scanner, std::move(m_lock), m_motions);
    m_arm.reset();
    m_scanner.reset();
}

double DobotMagicianE6ControlPanel::GetStep() const
{
    return m_step ? m_step->GetValue() : g_lastStep;
}

// Keeps the step in two places: the global serves a next panel whose parameters hold none, and the
// parameter is what JogRecord also uses as the cell size.
void DobotMagicianE6ControlPanel::StoreStep(double step)
{
    g_lastStep = step;
    if (m_parameters)
        m_parameters->jogStep = step;
}

// A scanner that throws when asked counts as not connected, so callers need no handler of their
// own. True also means that m_arm is not null, which JogJoint, OnClearErrors and GetCurrentPose
// rely on before they use it.
bool DobotMagicianE6ControlPanel::Connected() const
{
    if (!m_arm || !m_scanner)
        return false;
    try {
        return m_scanner->IsConnected();
    } catch (const std::exception&) {
        return false;
    }
}

int DobotMagicianE6ControlPanel::Box(const std::string& text, long style)
{
    return RobotDialogs::Current().Message(this, FromUtf8(text),
                                           FromUtf8(GetProductName()), style);
}

// Gives the arm up after a failed status read. From then on m_arm is null, so RefreshStatus
// returns at its first check, Connected says no and JogCartesian refuses.
void DobotMagicianE6ControlPanel::DropArm()
{
    // Unlocked before the scanner is released: the mutex comes from the scanner, which may go with
    // its last reference.
    if (m_lock.owns_lock())
        m_lock.unlock();
    m_arm.reset();
    m_scanner.reset();
    if (m_host)
        m_host->ForgetScanner();
}

// Reads the arm's state once and spreads it: the joint labels, the height or the map while the arm
// is in drag mode, and the canvas if the probe has moved. An arm that says it is disconnected is
// left alone until the next call; one that throws is given up through DropArm.
void DobotMagicianE6ControlPanel::RefreshStatus()
{
    if (!OwnsArm() || !m_arm)
        return;
    E6ArmFeedback feedback;
    try {
        if (!m_scanner->IsConnected())
            return;
        feedback = m_arm->GetFeedback();
    } catch (const std::exception& e) {
        DropArm();
        LogInfo("Communication error with Dobot E6 in timer: {}", e.what());
        return;
    }
    // Runs once, with the first feedback that arrives: a plane frozen in the stored parameters is
    // given to the arm again and the height is worked out from the pose it has now.
    if (!m_statusSeen) {
        m_statusSeen = true;
        if (m_parameters && m_parameters->originFromRobot) {
            m_arm->SetPlane(m_parameters->originPose, PlaneOrientationOf(*m_parameters));
            TrackFrozenHeight();
        }
    }
    // In drag mode the arm changes place without a command from the panel. With a frozen plane the
    // height shown follows it; without one the map no longer fits and goes. ClearMap resets
    // m_mapAvailable, so this happens once and not at each call while the mode lasts.
    if (feedback.mode == ModeDrag && m_parameters) {
        if (m_parameters->originFromRobot) {
            if (m_parameters->referenceSet)
                TrackFrozenHeight();
        } else if (m_mapAvailable) {
            ClearMap();
        }
    }
    for (std::size_t i = 0; i < 6; ++i)
        m_jointLabels[i]->SetLabel(wxString::Format("%.2f", feedback.joints[i]));

    const std::array<float, 3> position{static_cast<float>(feedback.toolPose[0]),
                                        static_cast<float>(feedback.toolPose[1]),
                                        static_cast<float>(feedback.toolPose[2])};
    // Compared with the position at the last redraw, not at the last call, so that a slow drift
    // adds up. Moving 0.04 along one axis per call gives 0.04, 0.08, then 0.12, which is over 0.1
    // and redraws at the third call.
    bool moved = false;
    for (std::size_t i = 0; i < 3; ++i)
        moved = moved || std::abs(position[i] - m_lastToolPosition[i]) > 0.1f;
    if (moved) {
        if (m_host)
            m_host->RedrawCanvas();
        m_lastToolPosition = position;
    }
}

// Empties the stored heights and cells and turns the freeze box off, but leaves its tick and the
// frozen plane as they are; callers that also want the plane released call Unfreeze first. The box
// comes on again only when a map is available.
void DobotMagicianE6ControlPanel::ClearMap()
{
    m_mapAvailable = false;
    m_freeze->Disable();
    if (m_parameters) {
        m_parameters->heights.Resize(0, 0, 0);
        m_parameters->cellStates.Resize(0, 0, ScannerCellState::Unselected);
    }
    if (m_host)
        m_host->ResetCanvasGrid();
}

// Does nothing when the plane is not frozen, so it can be called ahead of any motion. Only the two
// flags are cleared: the origin and orientation stay stored, and KeepMapAfterStop uses them to
// restore the plane. Unticking the box by SetValue sends no event, so OnFreeze is not entered
// again.
void DobotMagicianE6ControlPanel::Unfreeze()
{
    if (!m_parameters || !m_parameters->originFromRobot || !m_freeze)
        return;
    m_freeze->SetValue(false);
    m_parameters->originFromRobot = false;
    m_parameters->referenceSet = false;
    ResetHeight();
}

void DobotMagicianE6ControlPanel::ResetHeight()
{
    if (m_host && m_host->HasHeightControl() && m_host->GetHeight() != 0.0)
        m_host->SetHeight(0.0);
}

// Works out how far the tool stands from the frozen reference plane and shows that as the height.
// Whatever fails leaves the height as it was. No exception may leave here, as the constructor
// calls it outside any handler.
void DobotMagicianE6ControlPanel::TrackFrozenHeight()
{
    if (!m_parameters || !m_parameters->originFromRobot || !m_parameters->referenceSet || !Connected())
        return;
    try {
        const E6Pose pose = m_arm->GetFeedback().toolPose;
        // A position with all three coordinates this close to zero is taken for no reading, not
        // for a place the tool is at, and the height is left alone.
        if (std::abs(pose[0]) < 1e-4 && std::abs(pose[1]) < 1e-4 && std::abs(pose[2]) < 1e-4)
            return;
        E6Vector n{m_parameters->referenceNormal[0], m_parameters->referenceNormal[1],
                   m_parameters->referenceNormal[2]};
        // A normal of nearly zero length gives no direction to measure along, so the z axis of the
        // stored plane orientation takes its place.
        if (std::abs(n[0]) < 1e-4 && std::abs(n[1]) < 1e-4 && std::abs(n[2]) < 1e-4)
            n = QuaternionZAxis(PlaneOrientationOf(*m_parameters));
        const auto& r = m_parameters->referencePoint;
        const double h = HeightAbovePlane(Position(pose), {r[0], r[1], r[2]}, n);
        // Small differences are left out so that the height control is not set again for noise:
        // with 3.00 shown, a height of 3.04 changes nothing and 3.06 is set.
        if (m_host && m_host->HasHeightControl() && std::abs(m_host->GetHeight() - h) > 0.05)
            m_host->SetHeight(h);
    } catch (...) {
    }
}

void DobotMagicianE6ControlPanel::OnFreeze(wxCommandEvent& event)
{
    if (!event.IsChecked()) {
        Unfreeze();
        return;
    }
    if (!m_parameters)
        return;
    DobotMagicianE6Parameters& p = *m_parameters;
    p.originFromRobot = true;
    if (Connected()) {
        try {
            // Both readings are taken before anything is stored. If one fails, the origin and
            // orientation keep their old values and the handler below clears the reference, after
            // which TrackFrozenHeight does nothing although the box stays ticked.
            const E6ArmFeedback feedback = m_arm->GetFeedback();
            const E6Pose tool = m_arm->GetToolPose();
            p.robotToolZ = feedback.toolPose[0];
            p.robotToolPose = tool;
            p.referenceSet = true;
            p.referencePoint = {feedback.toolPose[0], feedback.toolPose[1], feedback.toolPose[2]};
            p.referenceNormal = QuaternionZAxis(feedback.toolOrientation);
            p.originPose = tool;
            p.orientation = feedback.toolOrientation;
            m_arm->SetPlane(p.originPose, PlaneOrientationOf(p));
        } catch (const std::exception&) {
            p.robotToolZ = 0.0;
            p.referenceSet = false;
            p.referencePoint = {0.0, 0.0, 0.0};
            p.referenceNormal = {0.0, 0.0, -1.0};
        }
    }
    // The plane has just been laid through the tool, so the present place is height zero.
    ResetHeight();
}

// A build that ends with neither a new map nor a stop discards the old map, which is what the true
// passed to MapBuildEnds asks for. The height goes back to zero before the build begins.
void DobotMagicianE6ControlPanel::BuildE6Map()
{
    ResetHeight();
    // The map goes once the build has ended without a new one, not before it
    // starts: a build that the emergency stop ends keeps it.
    MapBuildCallbacks ends = MapBuildEnds(true);
    m_builder.BuildE6Map(this, m_host, m_scanner, m_arm, OwnsArm(), m_parameters, std::move(ends.busy),
                         std::move(ends.done), std::move(ends.stopped));
}

// Builds from the poses recorded in the plane dialog. Unlike BuildE6Map it passes false, so a
// build that ends without reporting a result or a stop leaves the present map in place. The busy
// cursor lasts only as long as this call.
void DobotMagicianE6ControlPanel::BuildPointBasedMap(const std::vector<E6Pose>& poses)
{
    wxBusyCursor busy;
    MapBuildCallbacks ends = MapBuildEnds(false);
    m_builder.BuildPointBasedMap(poses, this, m_host, m_scanner, m_arm, OwnsArm(), m_parameters,
                                 std::move(ends.busy), std::move(ends.done), std::move(ends.stopped));
}

DobotMagicianE6ControlPanel::MapBuildCallbacks DobotMagicianE6ControlPanel::MapBuildEnds(bool discard)
{
    // Taken before the build unfreezes the plane.
    const bool frozen = m_parameters && m_parameters->originFromRobot;
    const bool referenceSet = m_parameters && m_parameters->referenceSet;
    // Whether the build stored a map or the stop ended it; shared by the
    // three callbacks of one build.
    auto ended = std::make_shared<bool>(false);
    // The builder has to report the result or the stop before it reports busy(false): that call
    // discards the map if neither has come. The map is cleared ahead of SetBusy, which reads
    // m_mapAvailable to decide whether the freeze box comes on.
    return {[this, ended, discard](bool busy) {
                if (!busy && !*ended && discard)
                    ClearMap();
                SetBusy(busy);
            },
            [this, ended](bool ok) {
                *ended = true;
                OnMapDone(ok);
            },
            [this, ended, frozen, referenceSet] {
                *ended = true;
                KeepMapAfterStop(frozen, referenceSet);
            }};
}

void DobotMagicianE6ControlPanel::KeepMapAfterStop(bool frozen, bool referenceSet)
{
    if (!m_parameters)
        return;
    // The build may have given the arm its new plane already; the canvas
    // draws the probe in the arm's plane, the map's again now.
    if (m_arm) {
        try {
            m_arm->SetPlane(m_parameters->originPose, PlaneOrientationOf(*m_parameters));
        } catch (const std::exception& e) {
            LogError("Failed to give Dobot E6 its plane back: {}", e.what());
        }
    }
    // Applies only if the plane was frozen before the build and the build released it. The flags
    // are set by hand and not through OnFreeze, which would take the place where the arm was
    // stopped as the new reference.
    if (frozen && !m_parameters->originFromRobot) {
        m_parameters->originFromRobot = true;
        m_parameters->referenceSet = referenceSet;
        m_freeze->SetValue(true);
        TrackFrozenHeight();
    }
}

// Starting a build releases the frozen plane, which is why MapBuildEnds notes the freeze state
// beforehand. The step field is off too while a build runs; the freeze box comes back only if
// there is a map.
void DobotMagicianE6ControlPanel::SetBusy(bool busy)
{
    if (busy)
        Unfreeze();
    m_busy = busy;
    EnableArmControls({m_createMap, m_attach, m_clearErrors, m_home, m_ninety, m_setPlane, m_step}, !busy);
    m_freeze->Enable(!busy && m_mapAvailable);
    UpdateRecording();
}

// Poses can be recorded only while the arm has nothing to do: a pose read during a build, preset
// or command could be one the arm is just passing through.
void DobotMagicianE6ControlPanel::UpdateRecording()
{
    if (m_wizard)
        m_wizard->EnableRecording(!m_busy && !m_presetMoving && !m_commandRunning);
}

void DobotMagicianE6ControlPanel::OnMapDone(bool ok)
{
    m_mapAvailable = ok;
    // With the box already ticked there is nothing to do; ticking it again would take a new
    // reference from the present pose.
    if (!ok || m_freeze->GetValue())
        return;
    m_freeze->SetValue(true);
    m_freeze->Enable(true);
    // SetValue sends no event, so one is made by hand to have OnFreeze store the reference plane
    // as if the user had ticked the box. SetInt(1) is needed because IsChecked reads that number.
    // ProcessEvent runs the handler before it returns.
    wxCommandEvent tick(wxEVT_CHECKBOX, m_freeze->GetId());
    tick.SetEventObject(m_freeze);
    tick.SetInt(1);
    m_freeze->GetEventHandler()->ProcessEvent(tick);
}

// Motions.

bool DobotMagicianE6ControlPanel::SafetyPrompt(const char* process)
{
    const std::string text =
        fmt::format(fmt::runtime(SafetyTemplate), "DOBOT E6", "SNX E6", process, "movement to complete");
    return Box(text, wxOK | wxCANCEL | wxICON_WARNING) == wxOK;
}

namespace {

// Indexed by the preset number, so the order has to stay homing, tool alignment, pack pose. Each
// text has one placeholder, for the reason.
const char* const PresetFailures[] = {"An error occurred while homing the device: {}",
                                      "An error occurred while aligning the tool: {}",
                                      "An error occurred while moving the device to the pack pose: {}"};

} // namespace

void DobotMagicianE6ControlPanel::StartPreset(int preset)
{
    // A preset pose takes up to two moves, each within the driver's move
    // time-out: the driver waits for them on a thread of the panel, which
    // then follows the motion to its end like the wait thread, while the
    // window goes on.
    SetPresetMoving(true);
    // Taken here, on the thread the emergency stop is pressed on: a stop
    // pressed from now on ends the preset, whenever its moves come due.
    const E6MotionStop stop = m_arm->BeginMotion(m_motions->Stopped());
    // The thread may outlive the panel, so it gets shared pointers of its own and just a weak one
    // to the panel. The captures are evaluated here, before the thread exists: the motion is
    // counted from this moment, and a panel closed at once already finds it in flight.
    std::thread([scanner = m_scanner, arm = m_arm, preset, stop, timings = m_options.watch, motions = m_motions,
                 motion = m_motions->Begin(), self = std::weak_ptr<DobotMagicianE6ControlPanel*>(m_self)]() mutable {
        // A closed panel withdraws the question a failed move asks, and the
        // preset begins no further move.
        StoppableUserChoice questions(motions->Stopped(), std::chrono::milliseconds(10), UserChoiceHook::WithdrawLater);
        // Declared after the object it points to, so it is destroyed first and never refers to one
        // that has gone.
        ThreadTaskEventHandlerScope scope(&questions);
        bool accepted = false;
        // The reason logged when the driver returns false without a stop. A stop or an exception
        // replaces it below.
        std::string why = "Dobot E6 did not complete the move.";
        try {
            accepted = arm->MoveToPresetPose(preset, stop);
            if (!accepted && stop.ByEmergencyStop())
                why = "the emergency stop ended the move.";
            else if (!accepted && stop.ByHolder())
                why = "its control panel was closed before the move had ended.";
        } catch (const std::exception& e) {
            why = e.what();
        } catch (...) {
            why = "unknown error";
        }
        if (accepted)
            WatchE6MoveEnd(scanner, arm, timings);
        else
            LogError(fmt::runtime(PresetFailures[preset]), why);
        // The window hears of the end only once this thread holds neither the
        // arm nor its motion: a panel closed then gives the arm back at once,
        // and no thread of the panel is left to drop the arm later, after its
        // owner has shut down what the arm's connections run on.
        arm.reset();
        scanner.reset();
        motion.reset();
        // CallAfter queues the step for the window's thread, where the panel is also destroyed. A
        // panel found alive by lock therefore stays alive until the step has finished.
        wxTheApp->CallAfter([self] {
            if (const auto panel = self.lock())
                (*panel)->SetPresetMoving(false);
        });
    }).detach();
}

void DobotMagicianE6ControlPanel::SetPresetMoving(bool moving)
{
    m_presetMoving = moving;
    UpdateArmControls();
}

// Runs the exchange on a thread of its own, which returns two optional parts: window, run on the
// window's thread with the panel or null, and follow, run on the same thread afterwards. The
// controls come back when the exchange is done, not when follow ends, so the arm may still be
// moving by then.
void DobotMagicianE6ControlPanel::StartCommand(std::function<CommandEnd()> exchange)
{
    SetCommandRunning(true);
    auto run = [exchange = std::move(exchange), motions = m_motions, motion = m_motions->Begin(),
                self = std::weak_ptr<DobotMagicianE6ControlPanel*>(m_self)]() mutable {
        // A closed panel withdraws the question a refused command asks.
        StoppableUserChoice questions(motions->Stopped(), std::chrono::milliseconds(10), UserChoiceHook::WithdrawLater);
        ThreadTaskEventHandlerScope scope(&questions);
        CommandEnd end = exchange();
        std::function<void()> follow = std::move(end.follow);
        // As for a preset: with nothing to follow, the window hears of the
        // end once this thread holds neither the arm nor its motion.
        exchange = nullptr;
        if (!follow)
            motion.reset();
        wxTheApp->CallAfter([self, window = std::move(end.window)] {
            const auto panel = self.lock();
            DobotMagicianE6ControlPanel* const alive = panel ? *panel : nullptr;
            // The flag is cleared before the step runs, because the step may start the next
            // command, as EnableAfterAttaching does. In the other order the flag of that new
            // command would be cleared while it runs.
            if (alive)
                alive->SetCommandRunning(false);
            // Called with null as well when the panel has gone, so that the step can write to the
            // log what it would have shown.
            if (window)
                window(alive);
        });
        // The motion stays counted until follow has returned, which keeps the arm from being given
        // back while its move is still watched. Setting follow to null first drops the arm and
        // scanner it holds.
        if (follow) {
            follow();
            follow = nullptr;
            motion.reset();
        }
    };
    try {
        std::thread(std::move(run)).detach();
    } catch (...) {
        // No thread, no command: the controls come back at once.
        SetCommandRunning(false);
        // Passed on so that callers can undo what they set themselves: JogCartesian clears
        // m_moving in its handler and shows the failure.
        throw;
    }
}

void DobotMagicianE6ControlPanel::SetCommandRunning(bool running)
{
    m_commandRunning = running;
    UpdateArmControls();
}

void DobotMagicianE6ControlPanel::UpdateArmControls()
{
    // One motion at a time, as when it held the window: while a preset, a
    // command or a map build runs, nothing else that moves the arm can be
    // started.
    EnableArmControls({m_home, m_ninety, m_pack, m_attach, m_clearErrors, m_createMap, m_setPlane},
                      !m_presetMoving && !m_commandRunning && !m_busy);
    UpdateRecording();
}

// The jog grid and the joint buttons always go along with the controls listed, so no caller can
// leave a jog possible while the rest is off.
void DobotMagicianE6ControlPanel::EnableArmControls(std::initializer_list<wxWindow*> controls, bool enable)
{
    for (wxWindow* w : controls)
        w->Enable(enable);
    m_grid->EnableButtons(enable);
    for (wxButton* b : m_jointButtons)
        b->Enable(enable);
}

void DobotMagicianE6ControlPanel::MoveToPreset(int preset)
{
    static const char* const processes[] = {"homing process", "90-degree alignment process", "packing process"};
    if (m_presetMoving || m_commandRunning)
        return;
    if (!SafetyPrompt(processes[preset]))
        return;
    Unfreeze();
    ResetHeight();
    // The pack pose always discards the map. The other two presets discard it only if the tool is
    // not on the preset's plane already, which is checked below from the pose before the move.
    if (preset == 2)
        ClearMap();
    try {
        if (preset == 2) {
            if (m_arm && !Connected())
                throw NotConnectedError(NotConnected);
        } else {
            // Connected is false without an arm too, so m_arm can be used from here on. The pack
            // preset needs no pose, as its map has gone already; without an arm it ends silently.
            if (!Connected())
                throw NotConnectedError(NotConnected);
            const E6ArmFeedback feedback = m_arm->GetFeedback();
            if (!ToolOnPresetPlane(preset, feedback.toolOrientation, Position(feedback.toolPose)))
                ClearMap();
        }
        if (m_arm)
            StartPreset(preset);
    } catch (const std::exception& e) {
        LogError(fmt::runtime(PresetFailures[preset]), e.what());
    }
}

namespace {

constexpr const char* AttachFailure = "An error occurred while moving the device to the attach probe position: {}";

} // namespace

// Turns the messages a command gathered on its thread into one step for the window's thread. The
// step owns the texts, since the command has ended by the time it runs. No messages give an empty
// step, which StartCommand skips.
DobotMagicianE6ControlPanel::WindowStep DobotMagicianE6ControlPanel::Report(std::vector<Message> messages)
{
    if (messages.empty())
        return {};
    return [messages = std::move(messages)](DobotMagicianE6ControlPanel* panel) {
        for (const auto& [text, style] : messages) {
            if (panel)
                panel->Box(text, style);
            else if ((style & wxICON_ERROR) != 0 || (style & wxICON_INFORMATION) == 0)
                LogError("{}", text);
            else
                LogInfo("{}", text);
        }
    };
}

// Runs in three stages: a command disables the arm, its window step asks the user to attach the
// probe, and a second command enables the arm again and watches the move that may follow. If
// disabling fails, the first command logs it and the user is not asked.
void DobotMagicianE6ControlPanel::OnAttachProbe()
{
    if (m_presetMoving || m_commandRunning)
        return;
    if (!SafetyPrompt("probe attachment process"))
        return;
    Unfreeze();
    ResetHeight();
    ClearMap();
    if (!m_arm) {
        EnableAfterAttaching();
        return;
    }
    if (!Connected()) {
        LogError(AttachFailure, NotConnected);
        return;
    }
    StartCommand([arm = m_arm]() -> CommandEnd {
        try {
            arm->DisableRobot();
        } catch (const std::exception& e) {
            // The text is copied because the exception is gone when the step runs later on the
            // window's thread.
            return {[why = std::string(e.what())](DobotMagicianE6ControlPanel*) { LogError(AttachFailure, why); },
                    {}};
        }
        return {[](DobotMagicianE6ControlPanel* panel) {
                    if (panel)
                        panel->EnableAfterAttaching();
                    else
                        LogInfo("Dobot E6 was disabled to attach the probe; its panel closed before it was enabled "
                                "again.");
                },
                {}};
    });
}

void DobotMagicianE6ControlPanel::EnableAfterAttaching()
{
    Box("Please attach the probe and press ok when done. The robot will re-enable itself and move to the zero point.",
        wxOK | wxICON_WARNING);
    // Asked again because the box may have been open for long, and the connection may have been
    // lost meanwhile.
    if (!Connected()) {
        LogError(AttachFailure, "Dobot E6 disconnected during attachment.");
        return;
    }
    StartCommand([arm = m_arm, scanner = m_scanner, timings = m_options.watch]() -> CommandEnd {
        try {
            arm->EnableRobot();
        } catch (const std::exception& e) {
            return {[why = std::string(e.what())](DobotMagicianE6ControlPanel*) { LogError(AttachFailure, why); },
                    {}};
        }
        // Keeps the driver alive while the arm may still move.
        return {{}, [scanner, arm, timings] { WatchE6MoveEnd(scanner, arm, timings); }};
    });
}

void DobotMagicianE6ControlPanel::OnClearErrors()
{
    if (!Connected()) {
        Box(NotConnected, wxOK | wxICON_ERROR);
        return;
    }
    if (m_presetMoving || m_commandRunning)
        return;
    // Reads the state, clears the alarms and reads the state again, gathering the messages to be
    // shown together at the end. The first read only finds out whether the arm answers: its
    // results are dropped, and a failure ends the command before anything is cleared.
    StartCommand([arm = m_arm, scanner = m_scanner]() -> CommandEnd {
        std::vector<Message> messages;
        const auto error = [&](std::string text) { messages.push_back({std::move(text), wxOK | wxICON_ERROR}); };
        try {
            try {
                (void)arm->GetRobotMode();
                (void)arm->CheckJointLimits();
            } catch (const std::exception& e) {
                error(fmt::format("Failed to get device status: {}", e.what()));
                return {Report(std::move(messages)), {}};
            }
            try {
                arm->ClearAlarms();
            } catch (const std::exception& e) {
                // A failed clear does not end the command: the state is read again as long as the
                // scanner is still connected.
                error(fmt::format("An error occurred while clearing device errors: {}", e.what()));
            }
            if (!scanner->IsConnected())
                return {Report(std::move(messages)), {}};
            std::int32_t mode = 0;
            bool jointsOk = false;
            try {
                mode = arm->GetRobotMode();
                jointsOk = arm->CheckJointLimits();
            } catch (const std::exception& e) {
                error(fmt::format("Failed to get device status after clearing errors: {}", e.what()));
                return {Report(std::move(messages)), {}};
            }
            // Success is reported only from the state read after clearing: with an error mode or a
            // joint outside its limits no such message is added.
            if (!IsErrorMode(mode) && jointsOk)
                messages.push_back({"All errors were successfully cleared.", wxOK | wxICON_INFORMATION});
        } catch (...) {
            error("A communication error occurred while trying to clear the alarms.");
        }
        return {Report(std::move(messages)), {}};
    });
}

// Returns true only when the jog has been handed to a thread; a refused, blocked or failed one
// returns false. Connection, moves under way, error mode and the target are checked here on the
// window's thread, and only the sending runs on the other.
bool DobotMagicianE6ControlPanel::JogCartesian(int direction)
{
    if (!m_arm)
        return false;
    try {
        if (!Connected())
            throw NotConnectedError(NotConnected);
        if (m_moving->load() || m_presetMoving || m_commandRunning)
            return false;
        if (IsErrorMode(m_arm->GetRobotMode())) {
            HandleJogError();
            return false;
        }
        // Without a frozen plane a move in height leaves the plane the map was built for, so the
        // map goes. With one the map stays, and the height shown changes by the step once the arm
        // has taken the command.
        const bool height = direction == 0 || direction == 2;
        const bool frozen = m_parameters && m_parameters->originFromRobot;
        if (!frozen && height)
            ClearMap();
        const double step = m_step ? m_step->GetValue() : 7.5;
        const E6ArmFeedback feedback = m_arm->GetFeedback();
        const E6Pose current = m_arm->GetToolPose();
        const E6Pose target = PredictJogTarget(current, feedback.toolOrientation, direction, step);
        // The guard judges the predicted target before anything is sent. A blocked target is
        // logged with its reason and ends the jog; a recovery motion is logged and goes on; other
        // verdicts go on without a word.
        const JogGuardVerdict verdict = CheckJogTarget(current, target, feedback.toolOrientation);
        if (verdict.kind == JogGuardVerdict::Kind::Recovery) {
            LogInfo("[Dobot E6] Recovery motion permitted (moving away/up from hazard): X:{:.1f} Y:{:.1f} Z:{:.1f}",
                    target[0], target[1], target[2]);
        } else if (verdict.kind == JogGuardVerdict::Kind::Blocked) {
            LogWarning("[Dobot E6] Target Pose is BLOCKED (Collision risk): X:{:.1f} Y:{:.1f} Z:{:.1f} Rx:{:.2f} "
                       "Ry:{:.2f} Rz:{:.2f} | Reason: {}",
                       target[0], target[1], target[2], target[3], target[4], target[5], verdict.reason);
            return false;
        }

        E6MoveRecord record = JogRecord();
        record.moving = m_moving;
        // Set before the thread starts, so that a second press cannot slip in. The flag is shared
        // with the record, and each path on which no move begins from here has to clear it: a
        // command without an id, and the handler at the end.
        m_moving->store(true);
        // Taken at the press, on the thread the emergency stop is pressed
        // on: a stop pressed from now on keeps the jog from going out,
        // however late the controller lets it.
        const E6MotionStop stop = m_arm->BeginMotion(m_motions->Stopped());
        const bool followHeight = frozen && height;
        StartCommand([arm = m_arm, record = std::move(record), stop, direction, step, followHeight,
                      timings = m_options.watch]() mutable -> CommandEnd {
            std::optional<std::uint64_t> id;
            std::string failure;
            try {
                id = arm->MoveRelativeTool(JogDriverVector(direction), step, stop);
            } catch (const std::exception& e) {
                failure = e.what();
            } catch (...) {
                failure = "unknown error";
            }
            // Without an id no move was begun. If the driver gave none but did not throw either,
            // the failure text is empty and JogFailed shows nothing.
            if (!id) {
                record.moving->store(false);
                return {JogFailed(failure), {}};
            }
            record.commandId = *id;
            CommandEnd end;
            if (followHeight)
                end.window = [direction, step](DobotMagicianE6ControlPanel* panel) {
                    if (panel && panel->m_host && panel->m_host->HasHeightControl()) {
                        // The step is the one read at the press, so later changes to the field do
                        // not count. From 10.0 with a step of 7.5, direction 0 leads to 17.5 and
                        // direction 2 to 2.5, each passed through RoundHeight.
                        const double now = panel->m_host->GetHeight();
                        panel->m_host->SetHeight(RoundHeight(direction == 0 ? now + step : now - step));
                    }
                };
            end.follow = [record = std::move(record), timings] { MonitorE6Move(record, timings); };
            return end;
        });
        return true;
    } catch (const std::exception& e) {
        m_moving->store(false);
        Box(fmt::format("Could not move Dobot: {}", e.what()), wxOK | wxCENTRE);
        return false;
    }
}

// Asks the arm for its error and lets the driver deal with the answer. It goes through
// StartCommand like a motion, so the controls are off until the answer is in, and only a failure
// of the exchange itself is shown here.
void DobotMagicianE6ControlPanel::HandleJogError()
{
    StartCommand([arm = m_arm]() -> CommandEnd {
        std::string failure;
        try {
            arm->HandleCommandError(arm->SendCommand("GetErrorID()"));
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown error";
        }
        return {JogFailed(failure), {}};
    });
}

DobotMagicianE6ControlPanel::WindowStep DobotMagicianE6ControlPanel::JogFailed(const std::string& failure)
{
    if (failure.empty())
        return {};
    return Report({{fmt::format("Could not move Dobot: {}", failure), wxOK | wxCENTRE}});
}

// Turns one joint by the chosen angle. A joint jog can take the tool off the map's plane, so the
// map goes unless the plane is frozen. The target is not put through CheckJogTarget as in
// JogCartesian.
void DobotMagicianE6ControlPanel::JogJoint(int joint, bool plus)
{
    if (!Connected() || m_presetMoving || m_commandRunning)
        return;
    if (!m_parameters || !m_parameters->originFromRobot)
        ClearMap();
    double a = 1.0;
    if (m_jointSteps[0]->GetValue())
        a = 0.01;
    else if (m_jointSteps[1]->GetValue())
        a = 0.1;
    else if (m_jointSteps[2]->GetValue())
        a = 0.5;
    std::array<double, 6> deltas{};
    // Joints count from 1 and the array from 0: joint 3 with minus and a step of 0.5 gives {0, 0,
    // -0.5, 0, 0, 0}.
    deltas[static_cast<std::size_t>(joint - 1)] = plus ? a : -a;
    try {
        // Counted from before it is sent, like every motion of the panel, so
        // that a panel closed while the joint turns keeps the arm until the
        // jog has ended.
        E6MoveRecord record = JogRecord();
        const E6Pose p = m_arm->GetToolPose();
        // The cell only goes into the log line; the jog does not depend on it.
        const auto [column, row] = MapCellOf(Position(p), record.planeOrigin, record.planeOrientation, record.cellSize);
        LogInfo("[Dobot E6] Jog {} {:.2f}\u00b0 from Cartesian: X:{:.1f} Y:{:.1f} Z:{:.1f} Rx:{:.2f} Ry:{:.2f} "
                "Rz:{:.2f} [Map: [{}; {}]]",
                fmt::format("J{}{}", joint, plus ? "+" : "-"), a, p[0], p[1], p[2], p[3], p[4], p[5], column, row);
        // Unlike the jog in tool coordinates, a joint jog may follow one that
        // still runs: it takes no notice of the move in progress.
        const E6MotionStop stop = m_arm->BeginMotion(m_motions->Stopped());
        StartCommand([arm = m_arm, record = std::move(record), deltas, stop,
                      timings = m_options.watch]() mutable -> CommandEnd {
            std::optional<std::uint64_t> id;
            std::string failure;
            try {
                id = arm->JogJoints(deltas, stop);
            } catch (const std::exception& e) {
                failure = e.what();
            } catch (...) {
                failure = "unknown error";
            }
            if (!id)
                return {JogFailed(failure), {}};
            record.commandId = *id;
            return {{}, [record = std::move(record), timings] { MonitorE6Move(record, timings); }};
        });
    } catch (const std::exception& e) {
        Box(fmt::format("Could not move Dobot: {}", e.what()), wxOK | wxCENTRE);
    }
}

// Gathers on the window's thread what MonitorE6Move needs, so that it does not have to go back to
// the panel. Begin counts the motion from here on. The cell size is the jog step, or 7.5 if none
// above zero is stored.
E6MoveRecord DobotMagicianE6ControlPanel::JogRecord()
{
    E6MoveRecord record;
    record.scanner = m_scanner;
    record.arm = m_arm;
    record.motion = m_motions->Begin();
    record.planeOrigin = m_parameters ? m_parameters->originPose : E6DefaultPlaneOrigin;
    record.planeOrientation = m_parameters ? PlaneOrientationOf(*m_parameters) : E6DefaultPlaneOrientation;
    record.cellSize = m_parameters && m_parameters->jogStep > 0 ? m_parameters->jogStep : 7.5;
    return record;
}

// Called by the plane dialog for each pose it records. On failure it returns false with the reason
// in error and leaves pose as it was.
bool DobotMagicianE6ControlPanel::GetCurrentPose(E6Pose& pose, std::string& error)
{
    if (!Connected()) {
        error = NotConnected;
        return false;
    }
    try {
        pose = m_arm->GetToolPose();
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

wxButton* DobotMagicianE6ControlPanel::JointButton(int joint, bool plus) const
{
    // The same layout as in BuildLayout: joint 1 minus is 0 and joint 6 plus is 11. A joint of 0
    // gives a negative number that becomes a huge index, for which at() throws std::out_of_range.
    return m_jointButtons.at(static_cast<std::size_t>(2 * (joint - 1) + (plus ? 1 : 0)));
}

} // namespace qel
