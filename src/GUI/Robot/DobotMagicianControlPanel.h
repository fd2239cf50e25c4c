#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <wx/panel.h>

class wxButton;
class wxCheckBox;
class wxCommandEvent;

namespace qel {

class DobotMagician;
class DobotMagicianParameters;
class IRobotPanelHost;
class RobotCommandThread;
class RobotMovementGrid;
class Scanner;

// Drives a Dobot Magician from the scanner page: homing, alarms, jogging,
// the rail. While it owns the arm (connected, device lock held) no scan task
// can use it; it gives the arm back when destroyed.
//
// It talks to the arm from a thread of its own, one command after the other
// in the order given, so that the window repaints and takes clicks while
// the arm is slow to answer; what a command has to tell the user is shown
// once it is back. The emergency stop is taken at the press of a control,
// on the window's thread: a motion given before a stop is never sent after
// it.
class DobotMagicianControlPanel : public wxPanel
{
public:
    DobotMagicianControlPanel(wxWindow* parent, IRobotPanelHost* host, std::shared_ptr<Scanner> scanner,
                              DobotMagicianParameters* parameters);
    // Waits for the command under way and sends the end of a jog still
    // held, then gives the arm back.
    ~DobotMagicianControlPanel() override;

    // From the grid panel's 100 ms timer: asks the panel's thread where the
    // probe is, and draws what it last found.
    void RefreshProbePosition();

    bool OwnsArm() const { return m_lock.owns_lock(); }
    // A command given from the panel is with the arm, on the panel's thread.
    bool IsCommandRunning() const { return m_commandsRunning + m_jogsRunning > 0; }
    // The probe position has been asked of the panel's thread and is not back.
    bool IsProbePositionPending() const { return m_pollPending; }

    wxButton* HomingButton() const { return m_homing; }
    wxButton* ClearErrorsButton() const { return m_clearErrors; }
    RobotMovementGrid* MovementGrid() const { return m_grid; }
    wxCheckBox* UseRailCheckBox() const { return m_useRail; }
    wxButton* RailLeftButton() const { return m_railLeft; }
    wxButton* RailRightButton() const { return m_railRight; }
    wxButton* MoveToColumnButton() const { return m_moveToColumn; }

private:
    // What the window does once a command is back: given the panel, or null
    // when the panel has gone meanwhile.
    using WindowStep = std::function<void(DobotMagicianControlPanel* panel)>;
    // A command's exchanges with the arm, run on the panel's thread; it
    // catches what it reports and must not throw.
    using Exchange = std::function<WindowStep(DobotMagician& arm)>;
    // While a jog's press or release is with the arm every control but the
    // direction buttons is off, so that the press held goes on; any other
    // command turns them all off. Releases are still sent while the panel
    // closes.
    enum class CommandKind
    {
        Other,
        JogPress,
        JogRelease,
    };
    // What commands waiting on the panel's thread find when their turn comes.
    struct CommandGate
    {
        // The panel closes: only releases go out.
        std::atomic<bool> closing{false};
        // The arm was given up after a failure: nothing goes out.
        std::atomic<bool> armLost{false};
    };

    void OnHoming(wxCommandEvent&);
    void OnClearErrors(wxCommandEvent&);
    bool OnJogPress(int direction);
    void OnJogRelease();
    void OnUseRail(wxCommandEvent&);
    void MoveRail(float delta, float maximum);
    void OnMoveToColumn(wxCommandEvent&);
    // The column asked of the user, then the move there.
    void AskColumn(long proposed);
    void ShowProbePosition(const std::optional<std::array<float, 3>>& position, const std::string& failure);
    void GiveUpArm();
    void StartCommand(CommandKind kind, Exchange exchange);
    void CountCommand(CommandKind kind, int change);
    // Every control on, except while a command runs; off for good when the
    // arm was not the panel's at construction.
    void UpdateControls();
    int Box(const std::string& text, long style);
    int Box(const std::string& text, const std::string& caption, long style);
    // A box on the panel; in the log when the panel has gone.
    static WindowStep Message(std::string text, long style);
    static WindowStep Message(std::string text, std::string caption, long style);

    IRobotPanelHost* m_host;
    std::shared_ptr<Scanner> m_scanner;
    DobotMagicianParameters* m_parameters;
    DobotMagician* m_arm = nullptr;
    std::unique_lock<std::timed_mutex> m_lock;
    // Set while the destructor runs: no box is shown from a panel that goes.
    bool m_closing = false;
    // Whether the arm was the panel's at construction: the controls are on.
    bool m_controlsOn = false;
    std::unique_ptr<RobotCommandThread> m_commands;
    std::shared_ptr<CommandGate> m_gate = std::make_shared<CommandGate>();
    // What the panel's thread posts back reaches the panel through this, while
    // it lives.
    std::shared_ptr<DobotMagicianControlPanel*> m_self = std::make_shared<DobotMagicianControlPanel*>(this);
    int m_commandsRunning = 0;
    int m_jogsRunning = 0;
    // A probe position asked of the panel's thread and not back yet.
    bool m_pollPending = false;

    wxButton* m_homing = nullptr;
    wxButton* m_clearErrors = nullptr;
    RobotMovementGrid* m_grid = nullptr;
    wxCheckBox* m_useRail = nullptr;
    wxButton* m_railLeft = nullptr;
    wxButton* m_railRight = nullptr;
    wxButton* m_moveToColumn = nullptr;
};

} // namespace qel
