/*
 * Lets a user home, jog and clear alarms on a Dobot Magician arm and drive its sliding rail,
 * without the window waiting for the arm's answers. The constructor claims the arm by its device
 * lock and connects; if either fails, the controls stay disabled. Handlers run on the window's
 * thread and post an exchange to the panel's command thread, which talks to the arm and sends back
 * a step for the window to run through CallAfter. Two counts of commands under way decide which
 * controls are enabled, and a shared gate tells queued commands that the panel is closing or the
 * arm is lost.
 */
#include "GUI/Robot/DobotMagicianControlPanel.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "GUI/Robot/RobotCommandThread.h"
#include "GUI/Robot/RobotDialogs.h"
#include "GUI/Robot/RobotMovementGrid.h"
#include "GUI/Robot/RobotPanelHost.h"
#include "GUI/WxUtf8.h"
#include "RVL/Base/Log.h"
#include "RVL/Device/Scanner/Dobot/DobotMagician.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "RVL/System/Version.h"

namespace qel {
namespace {

// Added to or taken from the rail position by one press of an arrow button, before MoveRail clamps
// the result.
constexpr float RailStep = 150.0f;
constexpr int ColumnRow = 15;
constexpr int ColumnHeight = 50;
// Upper end both for the column proposed and for the one the user may enter. It is a long because
// std::clamp needs its three arguments to be of one type.
constexpr long LastColumn = 120;

// {0} is the heading, {1} the device, which appears twice, {2} the procedure and {3} the signal
// that ends it. The text is not a compile-time constant for fmt, so it has to be passed through
// fmt::runtime.
const char* const SafetyPrompt =
    "{0}\n\nThe {1} is about to begin the {2}. Please ensure that the scanning area is clear of any obstructions. "
    "Wait for the {3} before approaching or engaging with the {1}.\n\nPress \"OK\" to proceed or \"Cancel\" to stop.";

// One nonzero byte among the eight is enough: 0,0,4,0,0,0,0,0 counts as an alarm.
bool AnyAlarm(const std::array<std::uint8_t, 8>& alarms)
{
    return std::any_of(alarms.begin(), alarms.end(), [](std::uint8_t b) { return b != 0; });
}

wxString Text(const std::string& text)
{
    return FromUtf8(text);
}

} // namespace

// Host and parameters may be null and are checked where they are used.
DobotMagicianControlPanel::DobotMagicianControlPanel(wxWindow* parent, IRobotPanelHost* host,
                                                     std::shared_ptr<Scanner> scanner,
                                                     DobotMagicianParameters* parameters)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE), m_host(host),
      m_scanner(std::move(scanner)), m_parameters(parameters)
{
    // A null scanner, or one of another type, gives null here: the panel is still built, but
    // without an arm.
    if (auto* arm = dynamic_cast<DobotMagician*>(m_scanner.get())) {
        m_arm = arm;
        // Tried, not waited for: while somebody else holds the device the window must not freeze.
        // A lock not handed on to m_lock below is released at the end of this block.
        std::unique_lock lock(arm->GetDeviceLock(), std::try_to_lock);
        if (lock.owns_lock()) {
            bool connected = false;
            try {
                connected = arm->Connect();
            } catch (const std::exception& e) {
                LogInfo("Failed to connect to Dobot Magician: {}", e.what());
            }
            if (connected) {
                try {
                    // The thread comes first and the lock is handed over after it: if the thread
                    // cannot start, m_lock stays empty and the panel does not count as the arm's
                    // owner.
                    m_commands = std::make_unique<RobotCommandThread>();
                    m_lock = std::move(lock);
                } catch (const std::system_error& e) {
                    // Without its thread the panel cannot talk to the arm
                    // and leaves it to others.
                    LogError("Dobot Magician: the control panel could not start its thread: {}", e.what());
                    // The connection was already made, so it is closed again while the local lock
                    // is still held. A failure here adds nothing to the error just logged.
                    try {
                        arm->Disconnect();
                    } catch (const std::exception&) {
                    }
                }
            }
        }
    }

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_homing = new wxButton(this, wxID_ANY, "Homing");
    m_clearErrors = new wxButton(this, wxID_ANY, "Clear Errors");
    sizer->Add(m_homing, 0, wxEXPAND);
    sizer->Add(m_clearErrors, 0, wxEXPAND);
    sizer->AddSpacer(12);
    sizer->Add(new wxStaticText(this, wxID_ANY, "Movement"), 0, wxLEFT | wxRIGHT, 5);
    sizer->AddSpacer(4);
    // The grid learns from the result of OnJogPress whether the press was taken; OnJogRelease ends
    // it.
    m_grid = new RobotMovementGrid(
        this, [this](DobotMagicianDirection d) { return OnJogPress(static_cast<int>(d)); }, [this] { OnJogRelease(); });
    sizer->Add(m_grid, 0, wxEXPAND);
    sizer->AddSpacer(12);

    auto* rail = new wxStaticBoxSizer(wxVERTICAL, this, "Rail Controls");
    wxWindow* box = rail->GetStaticBox();
    m_useRail = new wxCheckBox(box, wxID_ANY, "Use Sliding Rail");
    m_useRail->SetValue(m_parameters && m_parameters->GetUseRail());
    rail->Add(m_useRail, 0, wxEXPAND | wxLEFT | wxRIGHT, 12);
    rail->AddSpacer(12);
    auto* arrows = new wxFlexGridSizer(1, 4, 2, 2);
    const wxSize arrowSize(24, 24);
    m_railLeft = new wxButton(box, wxID_ANY, wxString(wchar_t(0x1F878)), wxDefaultPosition, arrowSize, wxBU_EXACTFIT);
    m_railRight = new wxButton(box, wxID_ANY, wxString(wchar_t(0x1F87A)), wxDefaultPosition, arrowSize, wxBU_EXACTFIT);
    for (wxButton* b : {m_railLeft, m_railRight}) {
        b->SetMinSize(arrowSize);
        b->SetMaxSize(arrowSize);
    }
    arrows->Add(m_railLeft);
    arrows->Add(1, 1);
    arrows->Add(m_railRight);
    arrows->Add(1, 1);
    rail->Add(arrows);
    rail->AddSpacer(12);
    m_moveToColumn = new wxButton(box, wxID_ANY, "Move To Column");
    rail->Add(m_moveToColumn, 0, wxEXPAND);
    rail->AddSpacer(2);
    sizer->Add(rail, 0, wxEXPAND);

    // Remembers whether the arm was claimed at the start. UpdateControls leaves the controls alone
    // when it was not, so the ones disabled below stay that way.
    m_controlsOn = OwnsArm();
    if (OwnsArm()) {
        // Called directly on the window's thread, as no command has been posted yet. A failure is
        // logged and the panel stays usable, so that homing or clearing errors remains possible.
        try {
            m_arm->SetRailEnabled(m_useRail->GetValue());
        } catch (const std::exception& e) {
            LogError("Dobot Magician: could not switch the rail: {}", e.what());
        }
    } else {
        m_homing->Disable();
        m_clearErrors->Disable();
        m_grid->EnableButtons(false);
        m_useRail->Disable();
        m_railLeft->Disable();
        m_railRight->Disable();
        m_moveToColumn->Disable();
    }
    SetSizerAndFit(sizer);

    m_homing->Bind(wxEVT_BUTTON, &DobotMagicianControlPanel::OnHoming, this);
    m_clearErrors->Bind(wxEVT_BUTTON, &DobotMagicianControlPanel::OnClearErrors, this);
    m_useRail->Bind(wxEVT_CHECKBOX, &DobotMagicianControlPanel::OnUseRail, this);
    // The left arrow raises the rail position and the right one lowers it; the second argument is
    // the upper limit of the target.
    m_railLeft->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { MoveRail(RailStep, 900.0f); });
    m_railRight->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { MoveRail(-RailStep, 1000.0f); });
    m_moveToColumn->Bind(wxEVT_BUTTON, &DobotMagicianControlPanel::OnMoveToColumn, this);
}

DobotMagicianControlPanel::~DobotMagicianControlPanel()
{
    // A jog button held while the panel goes ends its press from the grid's
    // destructor: let that happen while the panel and the arm are whole, so
    // the arm is stopped before it is given back. Commands not begun yet are
    // not carried out for a panel that has gone.
    m_closing = true;
    // The command thread reads the gate, while m_closing serves the code on the window's thread.
    // From here on, queued commands other than a jog release are skipped.
    m_gate->closing = true;
    // Has to come while m_commands still exists, because a held button posts its release through
    // it from here.
    DestroyChildren();
    m_grid = nullptr;
    // Steps still queued for the window now find no panel and get null, so they write to the log
    // instead of touching a destroyed window.
    m_self.reset();
    if (m_commands)
        m_commands->Finish();
    // Skipped when GiveUpArm has already released the lock: unlocking a unique_lock that owns
    // nothing throws.
    if (OwnsArm()) {
        try {
            m_arm->Disconnect();
        } catch (const std::exception& e) {
            LogError("Failed to disconnect Dobot Magician: {}", e.what());
        }
        // Released after disconnecting, so that the next holder of the device does not meet this
        // panel's connection.
        m_lock.unlock();
    }
    m_scanner.reset();
}

int DobotMagicianControlPanel::Box(const std::string& text, long style)
{
    return Box(text, std::string(GetProductName()), style);
}

int DobotMagicianControlPanel::Box(const std::string& text, const std::string& caption, long style)
{
    return RobotDialogs::Current().Message(this, Text(text), Text(caption), style);
}

DobotMagicianControlPanel::WindowStep DobotMagicianControlPanel::Message(std::string text, long style)
{
    return Message(std::move(text), std::string(GetProductName()), style);
}

// Builds a step without touching the window, so it can be called on the command thread. If the
// panel has gone by the time the step runs, the text goes to the log: as information if the style
// has the information icon, otherwise as an error, warnings included.
DobotMagicianControlPanel::WindowStep DobotMagicianControlPanel::Message(std::string text, std::string caption,
                                                                         long style)
{
    return [text = std::move(text), caption = std::move(caption), style](DobotMagicianControlPanel* panel) {
        if (panel && !panel->m_closing)
            panel->Box(text, caption, style);
        else if ((style & wxICON_INFORMATION) != 0)
            LogInfo("Dobot Magician: {}", text);
        else
            LogError("Dobot Magician: {}", text);
    };
}

// Call on the window's thread and only while the panel owns the arm, since m_commands is null
// otherwise. The captured scanner keeps the arm behind the raw pointer alive until the exchange is
// over. An exchange has to catch its own exceptions: one that escaped would skip the CallAfter
// below, and the count would never go down again.
void DobotMagicianControlPanel::StartCommand(CommandKind kind, Exchange exchange)
{
    CountCommand(kind, 1);
    m_commands->Post([kind, exchange = std::move(exchange), scanner = m_scanner, arm = m_arm, gate = m_gate,
                      self = std::weak_ptr<DobotMagicianControlPanel*>(m_self)]() mutable {
        WindowStep step;
        // A lost arm drops whatever is queued. A closing panel still lets a jog release through,
        // as without it the arm would go on moving. A skipped command has an empty step but is
        // still counted down.
        const bool skipped = gate->armLost || (gate->closing && kind != CommandKind::JogRelease);
        if (!skipped)
            step = exchange(*arm);
        // The arm goes before the window hears of the end.
        exchange = nullptr;
        scanner.reset();
        if (wxTheApp == nullptr)
            return;
        // Back to the window's thread, where the counts and controls are used. The weak pointer is
        // locked there, so the panel cannot be destroyed between the check and the step.
        wxTheApp->CallAfter([self, kind, step = std::move(step)] {
            const auto panel = self.lock();
            DobotMagicianControlPanel* const alive = panel ? *panel : nullptr;
            // Counted down before the step runs: AskColumn is such a step and returns if a command
            // is still running, so in the other order Move To Column would refuse itself.
            if (alive)
                alive->CountCommand(kind, -1);
            // Runs with null too, so that a failure is still logged after the panel has gone.
            if (step)
                step(alive);
        });
    });
}

// A jog's press and its release share one count, apart from the other commands, because the two
// counts affect the direction buttons differently. Each start adds 1 and its end takes it away.
void DobotMagicianControlPanel::CountCommand(CommandKind kind, int change)
{
    (kind == CommandKind::Other ? m_commandsRunning : m_jogsRunning) += change;
    UpdateControls();
}

void DobotMagicianControlPanel::UpdateControls()
{
    // While the destructor destroys the children, a held button's release still comes through
    // here, and the control pointers may no longer be valid.
    if (m_closing || !m_controlsOn)
        return;
    const bool idle = !IsCommandRunning();
    for (wxWindow* control : std::initializer_list<wxWindow*>{m_homing, m_clearErrors, m_useRail, m_railLeft,
                                                              m_railRight, m_moveToColumn})
        control->Enable(idle);
    // The direction buttons stay on while a jog is with the arm: the press
    // held goes on, and its release still reaches the panel.
    m_grid->EnableButtons(m_commandsRunning == 0);
}

void DobotMagicianControlPanel::OnHoming(wxCommandEvent&)
{
    if (!OwnsArm() || IsCommandRunning())
        return;
    const std::string prompt =
        fmt::format(fmt::runtime(SafetyPrompt), "DOBOT Magician", "SNX Magician", "homing process", "audible beep");
    if (Box(prompt, wxOK | wxCANCEL | wxICON_WARNING) != wxOK)
        return;
    const std::uint64_t stopMark = m_arm->StopMark();
    StartCommand(CommandKind::Other, [stopMark](DobotMagician& arm) -> WindowStep {
        try {
            arm.Home(stopMark);
        } catch (const DobotMagicianStopActive& e) {
            // This exception is caught ahead of the general one so that its own text is shown;
            // other failures get the fixed text below.
            return Message(fmt::format("Error\n\n{}", e.what()), wxOK | wxCENTRE);
        } catch (const std::exception&) {
            return Message("A communication error occurred while trying to home the device.", wxOK | wxICON_ERROR);
        }
        return {};
    });
}

void DobotMagicianControlPanel::OnClearErrors(wxCommandEvent&)
{
    if (!OwnsArm() || IsCommandRunning())
        return;
    StartCommand(CommandKind::Other, [](DobotMagician& arm) -> WindowStep {
        try {
            // Read before clearing, to tell an arm without errors from one just cleared. The
            // second reading decides which result is reported.
            if (!AnyAlarm(arm.GetAlarms()))
                return Message("The device is not in an error state.", wxOK | wxICON_INFORMATION);
            arm.ClearAlarms();
            if (!AnyAlarm(arm.GetAlarms()))
                return Message("All errors were successfully cleared.", wxOK | wxICON_INFORMATION);
            return Message(
                "Errors could not be cleared from the device. Please try restarting it to restore functionality.",
                wxOK | wxICON_INFORMATION);
        } catch (const std::exception&) {
            return Message("A communication error occurred while trying to clear the alarms.", wxOK | wxICON_ERROR);
        }
    });
}

bool DobotMagicianControlPanel::OnJogPress(int direction)
{
    if (!OwnsArm())
        return false;
    // Taken at the press, on the thread the emergency stop is pressed on:
    // a stop pressed from now on keeps the jog from going out, however long
    // the arm takes with the commands before it.
    const std::uint64_t stopMark = m_arm->StopMark();
    // Alarms are read first, and the jog is not sent while one is set: the user sees the alarm
    // text instead.
    StartCommand(CommandKind::JogPress, [direction, stopMark](DobotMagician& arm) -> WindowStep {
        std::array<std::uint8_t, 8> alarms{};
        try {
            alarms = arm.GetAlarms();
        } catch (const std::exception&) {
            return Message("A communication error occurred.", wxOK | wxICON_ERROR);
        }
        if (AnyAlarm(alarms))
            return Message("Hardware Error\n\n" + DobotMagician::FormatAlarms(alarms), wxOK | wxCENTRE);
        try {
            arm.Jog(static_cast<DobotMagicianDirection>(direction), stopMark);
        } catch (const std::exception& e) {
            return Message(fmt::format("Error\n\n{}", e.what()), wxOK | wxCENTRE);
        }
        return {};
    });
    // The button holds the press until it is let go, whatever the arm then
    // answers: its release follows the press to the arm.
    return true;
}

// Unlike the rail and homing handlers, this neither asks whether a command is running nor takes a
// stop mark: a release must go out in any case.
void DobotMagicianControlPanel::OnJogRelease()
{
    if (!OwnsArm())
        return;
    StartCommand(CommandKind::JogRelease, [](DobotMagician& arm) -> WindowStep {
        try {
            arm.StopJog();
        } catch (const std::exception& e) {
            // A lost stop leaves the arm moving: say so.
            return [why = std::string(e.what())](DobotMagicianControlPanel* panel) {
                if (panel && !panel->m_closing)
                    panel->Box(fmt::format("Error\n\n{}", why), wxOK | wxCENTRE);
                else
                    LogError("Dobot Magician: the jog could not be stopped: {}", why);
            };
        }
        return {};
    });
}

void DobotMagicianControlPanel::OnUseRail(wxCommandEvent& event)
{
    const bool useRail = event.IsChecked();
    if (m_parameters)
        m_parameters->SetUseRail(useRail);
    // After the parameters are set, so that the host gets the value as stored; the checkbox counts
    // only when there are no parameters.
    if (m_host)
        m_host->ApplyRailPattern(m_parameters ? m_parameters->GetUseRail() : useRail);
    if (!OwnsArm())
        return;
    StartCommand(CommandKind::Other, [useRail](DobotMagician& arm) -> WindowStep {
        try {
            arm.SetRailEnabled(useRail);
        } catch (const std::exception& e) {
            return Message(fmt::format("Error\n\n{}", e.what()), wxOK | wxCENTRE);
        }
        return {};
    });
}

void DobotMagicianControlPanel::MoveRail(float delta, float maximum)
{
    if (!OwnsArm() || IsCommandRunning())
        return;
    // Taken from the parameters, so the refusal needs no exchange with the arm.
    if (!m_parameters || !m_parameters->GetUseRail()) {
        Box("The sliding rail must be enabled before it can be used.", wxOK | wxICON_INFORMATION);
        return;
    }
    const std::uint64_t stopMark = m_arm->StopMark();
    StartCommand(CommandKind::Other, [delta, maximum, stopMark](DobotMagician& arm) -> WindowStep {
        try {
            const auto alarms = arm.GetAlarms();
            if (AnyAlarm(alarms))
                return Message("Magician Alarm\n\n" + DobotMagician::FormatAlarms(alarms), wxOK | wxCENTRE);
            const auto pose = arm.GetPose();
            // Relative to the position the arm reports now. Left from 800 gives 950 and is held at
            // 900; right from 100 gives -50 and is held at 0.
            const float rail = std::clamp(arm.GetRailPosition() + delta, 0.0f, maximum);
            // The arm's current x, y and z are sent back unchanged, so that the rail is what
            // moves.
            arm.MoveToWithRail(pose[0], pose[1], pose[2], rail, stopMark);
        } catch (const std::exception& e) {
            return Message(fmt::format("Error\n\n{}", e.what()), wxOK | wxCENTRE);
        }
        return {};
    });
}

// Works in two commands: the first checks the arm and reads its position, its step asks the user
// for a column in the window, and AskColumn then posts the move.
void DobotMagicianControlPanel::OnMoveToColumn(wxCommandEvent&)
{
    if (!OwnsArm()) {
        Box("Connection with Dobot was interrupted.", "Connection Error", wxOK | wxICON_WARNING);
        return;
    }
    if (IsCommandRunning())
        return;
    StartCommand(CommandKind::Other, [](DobotMagician& arm) -> WindowStep {
        try {
            if (!arm.IsRailEnabled())
                return Message("The sliding rail must be enabled before use.", "Failed to move",
                               wxOK | wxICON_WARNING);
            if (!arm.IsHomed())
                return Message("The device must be homed before moving the rail.", "Failed to move",
                               wxOK | wxICON_WARNING);
            const auto position = arm.GetScanPosition();
            // 0.5 gives 66.67 and so column 66. A position below zero proposes column 0, and 1.0
            // gives 133, which is held at 120.
            const long proposed =
                std::clamp(static_cast<long>(std::floor(position[0] * 133.33333)), 0L, LastColumn);
            // Carries just the number to the window's thread, where a dialog may be opened.
            // Without a panel there is nobody to ask, and the move is dropped.
            return [proposed](DobotMagicianControlPanel* panel) {
                if (panel && !panel->m_closing)
                    panel->AskColumn(proposed);
            };
        } catch (const std::exception& e) {
            return Message(fmt::format("Error\n\n{}", e.what()), wxOK | wxCENTRE);
        }
    });
}

void DobotMagicianControlPanel::AskColumn(long proposed)
{
    const long column = RobotDialogs::Current().Number(this, "Enter the column to travel to: ", "Column",
                                                       "Move rail to cell", proposed, 0, LastColumn);
    // A negative answer cannot be a column and ends the request. The arm is checked again because
    // a failed position poll may have given it up while the question was open.
    if (column < 0 || !OwnsArm() || IsCommandRunning())
        return;
    // The user's go is the answer: a stop pressed after it keeps the move
    // from going out.
    const std::uint64_t stopMark = m_arm->StopMark();
    const auto target = DobotMagician::CellToScanPosition(static_cast<int>(column), ColumnRow, 0, 0, ColumnHeight, 1);
    // The fourth value of the pose is the rail position, passed where MoveRail passes its own.
    const auto pose = DobotMagician::ScanPositionToPose(target[0], target[1], target[2]);
    StartCommand(CommandKind::Other, [pose, stopMark](DobotMagician& arm) -> WindowStep {
        try {
            arm.MoveToWithRail(pose[0], pose[1], pose[2], pose[3], stopMark);
        } catch (const std::exception& e) {
            return Message(fmt::format("Error\n\n{}", e.what()), wxOK | wxCENTRE);
        }
        return {};
    });
}

void DobotMagicianControlPanel::RefreshProbePosition()
{
    // One poll at a time: a slow arm would otherwise gather a queue of them. A poll is not counted
    // as a command, so it leaves the controls enabled.
    if (!OwnsArm() || m_pollPending)
        return;
    m_pollPending = true;
    // The position asks the arm whether its rail is on: not on the window's
    // thread.
    m_commands->Post([scanner = m_scanner, arm = m_arm, gate = m_gate,
                      self = std::weak_ptr<DobotMagicianControlPanel*>(m_self)]() mutable {
        // m_pollPending stays set here, which does no harm: a panel that is closing or has lost
        // its arm polls no more.
        if (gate->armLost || gate->closing)
            return;
        std::optional<std::array<float, 3>> position;
        std::string failure;
        try {
            position = arm->GetScanPosition();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        // Dropped before the answer is sent, so that this poll does not keep the arm alive if the
        // window then gives it up.
        scanner.reset();
        if (wxTheApp == nullptr)
            return;
        wxTheApp->CallAfter([self, position, failure] {
            if (const auto panel = self.lock())
                (*panel)->ShowProbePosition(position, failure);
        });
    });
}

void DobotMagicianControlPanel::ShowProbePosition(const std::optional<std::array<float, 3>>& position,
                                                  const std::string& failure)
{
    m_pollPending = false;
    if (!OwnsArm())
        return;
    // One failed poll is enough to give up the arm; there is no second try.
    if (!position) {
        LogInfo("Communication error with Dobot Magician: {}", failure);
        GiveUpArm();
        return;
    }
    if (!m_host)
        return;
    // An arm at rest causes no repainting.
    if (*position != m_host->GetProbePosition()) {
        m_host->RedrawCanvas();
        m_host->SetProbePosition(*position);
    }
}

// Needs the lock to be held, which ShowProbePosition checks. Afterwards the handlers that need the
// arm find it gone and return early, Move To Column with a message.
void DobotMagicianControlPanel::GiveUpArm()
{
    // Commands still waiting for the panel's thread no longer find the arm.
    m_gate->armLost = true;
    // The mutex was obtained from the arm, so it is unlocked while m_scanner still keeps the arm
    // alive.
    m_lock.unlock();
    m_scanner.reset();
    m_arm = nullptr;
    // Told last, when the panel itself no longer holds the lock or the scanner.
    if (m_host)
        m_host->ForgetScanner();
}

} // namespace qel
