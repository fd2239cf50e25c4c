#include "GUI/Robot/DobotMagicianControlPanel.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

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

constexpr float RailStep = 150.0f;
constexpr int ColumnRow = 15;
constexpr int ColumnHeight = 50;
constexpr long LastColumn = 120;

const char* const SafetyPrompt =
    "{0}\n\nThe {1} is about to begin the {2}. Please ensure that the scanning area is clear of any obstructions. "
    "Wait for the {3} before approaching or engaging with the {1}.\n\nPress \"OK\" to proceed or \"Cancel\" to stop.";

bool AnyAlarm(const std::array<std::uint8_t, 8>& alarms)
{
    return std::any_of(alarms.begin(), alarms.end(), [](std::uint8_t b) { return b != 0; });
}

wxString Text(const std::string& text)
{
    return FromUtf8(text);
}

} // namespace

DobotMagicianControlPanel::DobotMagicianControlPanel(wxWindow* parent, IRobotPanelHost* host,
                                                     std::shared_ptr<Scanner> scanner,
                                                     DobotMagicianParameters* parameters)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE), m_host(host),
      m_scanner(std::move(scanner)), m_parameters(parameters)
{
    if (auto* arm = dynamic_cast<DobotMagician*>(m_scanner.get())) {
        m_arm = arm;
        std::unique_lock lock(arm->GetDeviceLock(), std::try_to_lock);
        if (lock.owns_lock()) {
            bool connected = false;
            try {
                connected = arm->Connect();
            } catch (const std::exception& e) {
                LogInfo("Failed to connect to Dobot Magician: {}", e.what());
            }
            if (connected)
                m_lock = std::move(lock);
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

    if (OwnsArm()) {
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
    m_railLeft->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { MoveRail(RailStep, 900.0f); });
    m_railRight->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { MoveRail(-RailStep, 1000.0f); });
    m_moveToColumn->Bind(wxEVT_BUTTON, &DobotMagicianControlPanel::OnMoveToColumn, this);
}

DobotMagicianControlPanel::~DobotMagicianControlPanel()
{
    // A jog button held while the panel goes ends its press from the grid's
    // destructor: let that happen while the panel and the arm are whole, so
    // the arm is stopped before it is given back.
    m_closing = true;
    DestroyChildren();
    m_grid = nullptr;
    if (OwnsArm()) {
        try {
            m_arm->Disconnect();
        } catch (const std::exception& e) {
            LogError("Failed to disconnect Dobot Magician: {}", e.what());
        }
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

void DobotMagicianControlPanel::OnHoming(wxCommandEvent&)
{
    if (!OwnsArm())
        return;
    const std::string prompt =
        fmt::format(fmt::runtime(SafetyPrompt), "DOBOT Magician", "SNX Magician", "homing process", "audible beep");
    if (Box(prompt, wxOK | wxCANCEL | wxICON_WARNING) != wxOK)
        return;
    try {
        m_arm->Home();
    } catch (const DobotMagicianStopActive& e) {
        Box(fmt::format("Error\n\n{}", e.what()), wxOK | wxCENTRE);
    } catch (const std::exception&) {
        Box("A communication error occurred while trying to home the device.", wxOK | wxICON_ERROR);
    }
}

void DobotMagicianControlPanel::OnClearErrors(wxCommandEvent&)
{
    if (!OwnsArm())
        return;
    try {
        if (!AnyAlarm(m_arm->GetAlarms())) {
            Box("The device is not in an error state.", wxOK | wxICON_INFORMATION);
            return;
        }
        m_arm->ClearAlarms();
        if (!AnyAlarm(m_arm->GetAlarms()))
            Box("All errors were successfully cleared.", wxOK | wxICON_INFORMATION);
        else
            Box("Errors could not be cleared from the device. Please try restarting it to restore functionality.",
                wxOK | wxICON_INFORMATION);
    } catch (const std::exception&) {
        Box("A communication error occurred while trying to clear the alarms.", wxOK | wxICON_ERROR);
    }
}

bool DobotMagicianControlPanel::OnJogPress(int direction)
{
    if (!OwnsArm())
        return false;
    std::array<std::uint8_t, 8> alarms{};
    try {
        alarms = m_arm->GetAlarms();
    } catch (const std::exception&) {
        Box("A communication error occurred.", wxOK | wxICON_ERROR);
        return false;
    }
    if (AnyAlarm(alarms)) {
        Box("Hardware Error\n\n" + DobotMagician::FormatAlarms(alarms), wxOK | wxCENTRE);
        return false;
    }
    try {
        return m_arm->Jog(static_cast<DobotMagicianDirection>(direction));
    } catch (const std::exception& e) {
        Box(fmt::format("Error\n\n{}", e.what()), wxOK | wxCENTRE);
        return false;
    }
}

void DobotMagicianControlPanel::OnJogRelease()
{
    if (!OwnsArm())
        return;
    try {
        m_arm->StopJog();
    } catch (const std::exception& e) {
        // A lost stop leaves the arm moving: say so.
        if (m_closing)
            LogError("Dobot Magician: the jog could not be stopped: {}", e.what());
        else
            Box(fmt::format("Error\n\n{}", e.what()), wxOK | wxCENTRE);
    }
}

void DobotMagicianControlPanel::OnUseRail(wxCommandEvent& event)
{
    const bool useRail = event.IsChecked();
    if (m_parameters)
        m_parameters->SetUseRail(useRail);
    if (m_host)
        m_host->ApplyRailPattern(m_parameters ? m_parameters->GetUseRail() : useRail);
    if (!OwnsArm())
        return;
    try {
        m_arm->SetRailEnabled(useRail);
    } catch (const std::exception& e) {
        Box(fmt::format("Error\n\n{}", e.what()), wxOK | wxCENTRE);
    }
}

void DobotMagicianControlPanel::MoveRail(float delta, float maximum)
{
    if (!OwnsArm())
        return;
    if (!m_parameters || !m_parameters->GetUseRail()) {
        Box("The sliding rail must be enabled before it can be used.", wxOK | wxICON_INFORMATION);
        return;
    }
    try {
        const auto alarms = m_arm->GetAlarms();
        if (AnyAlarm(alarms)) {
            Box("Magician Alarm\n\n" + DobotMagician::FormatAlarms(alarms), wxOK | wxCENTRE);
            return;
        }
        const auto pose = m_arm->GetPose();
        const float rail = std::clamp(m_arm->GetRailPosition() + delta, 0.0f, maximum);
        m_arm->MoveToWithRail(pose[0], pose[1], pose[2], rail);
    } catch (const std::exception& e) {
        Box(fmt::format("Error\n\n{}", e.what()), wxOK | wxCENTRE);
    }
}

void DobotMagicianControlPanel::OnMoveToColumn(wxCommandEvent&)
{
    if (!OwnsArm()) {
        Box("Connection with Dobot was interrupted.", "Connection Error", wxOK | wxICON_WARNING);
        return;
    }
    try {
        if (!m_arm->IsRailEnabled()) {
            Box("The sliding rail must be enabled before use.", "Failed to move", wxOK | wxICON_WARNING);
            return;
        }
        if (!m_arm->IsHomed()) {
            Box("The device must be homed before moving the rail.", "Failed to move", wxOK | wxICON_WARNING);
            return;
        }
        const auto position = m_arm->GetScanPosition();
        const long proposed =
            std::clamp(static_cast<long>(std::floor(position[0] * 133.33333)), 0L, LastColumn);
        const long column = RobotDialogs::Current().Number(this, "Enter the column to travel to: ", "Column",
                                                           "Move rail to cell", proposed, 0, LastColumn);
        if (column < 0)
            return;
        const auto target =
            DobotMagician::CellToScanPosition(static_cast<int>(column), ColumnRow, 0, 0, ColumnHeight, 1);
        const auto pose = DobotMagician::ScanPositionToPose(target[0], target[1], target[2]);
        m_arm->MoveToWithRail(pose[0], pose[1], pose[2], pose[3]);
    } catch (const std::exception& e) {
        Box(fmt::format("Error\n\n{}", e.what()), wxOK | wxCENTRE);
    }
}

void DobotMagicianControlPanel::RefreshProbePosition()
{
    if (!OwnsArm())
        return;
    try {
        const auto position = m_arm->GetScanPosition();
        if (!m_host)
            return;
        if (position != m_host->GetProbePosition()) {
            m_host->RedrawCanvas();
            m_host->SetProbePosition(position);
        }
    } catch (const std::exception& e) {
        LogInfo("Communication error with Dobot Magician: {}", e.what());
        m_lock.unlock();
        m_scanner.reset();
        m_arm = nullptr;
        if (m_host)
            m_host->ForgetScanner();
    }
}

} // namespace qel
