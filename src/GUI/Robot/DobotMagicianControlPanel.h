#pragma once

#include <memory>
#include <mutex>

#include <wx/panel.h>

class wxButton;
class wxCheckBox;
class wxCommandEvent;

namespace qel {

class DobotMagician;
class DobotMagicianParameters;
class IRobotPanelHost;
class RobotMovementGrid;
class Scanner;

// Drives a Dobot Magician from the scanner page: homing, alarms, jogging,
// the rail. While it owns the arm (connected, device lock held) no scan task
// can use it; it gives the arm back when destroyed.
class DobotMagicianControlPanel : public wxPanel
{
public:
    DobotMagicianControlPanel(wxWindow* parent, IRobotPanelHost* host, std::shared_ptr<Scanner> scanner,
                              DobotMagicianParameters* parameters);
    ~DobotMagicianControlPanel() override;

    // From the grid panel's 100 ms timer.
    void RefreshProbePosition();

    bool OwnsArm() const { return m_lock.owns_lock(); }

    wxButton* HomingButton() const { return m_homing; }
    wxButton* ClearErrorsButton() const { return m_clearErrors; }
    RobotMovementGrid* MovementGrid() const { return m_grid; }
    wxCheckBox* UseRailCheckBox() const { return m_useRail; }
    wxButton* RailLeftButton() const { return m_railLeft; }
    wxButton* RailRightButton() const { return m_railRight; }
    wxButton* MoveToColumnButton() const { return m_moveToColumn; }

private:
    void OnHoming(wxCommandEvent&);
    void OnClearErrors(wxCommandEvent&);
    bool OnJogPress(int direction);
    void OnJogRelease();
    void OnUseRail(wxCommandEvent&);
    void MoveRail(float delta, float maximum);
    void OnMoveToColumn(wxCommandEvent&);
    int Box(const std::string& text, long style);
    int Box(const std::string& text, const std::string& caption, long style);

    IRobotPanelHost* m_host;
    std::shared_ptr<Scanner> m_scanner;
    DobotMagicianParameters* m_parameters;
    DobotMagician* m_arm = nullptr;
    std::unique_lock<std::timed_mutex> m_lock;
    // Set while the destructor runs: no box is shown from a panel that goes.
    bool m_closing = false;

    wxButton* m_homing = nullptr;
    wxButton* m_clearErrors = nullptr;
    RobotMovementGrid* m_grid = nullptr;
    wxCheckBox* m_useRail = nullptr;
    wxButton* m_railLeft = nullptr;
    wxButton* m_railRight = nullptr;
    wxButton* m_moveToColumn = nullptr;
};

} // namespace qel
