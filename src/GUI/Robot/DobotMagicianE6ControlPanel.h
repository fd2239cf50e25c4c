#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <wx/panel.h>

#include "GUI/Robot/DobotE6MapBuilder.h"
#include "RVL/Device/Scanner/Dobot/DobotE6Geometry.h"
#include "RVL/Device/Scanner/Dobot/DobotE6MoveWatch.h"

class wxButton;
class wxCheckBox;
class wxCommandEvent;
class wxRadioButton;
class wxSpinCtrlDouble;
class wxStaticText;

namespace qel {

class DobotE6Arm;
class DobotE6SetPlaneDialog;
class DobotMagicianE6Parameters;
class IRobotPanelHost;
class RobotMovementGrid;
class Scanner;

// The operator's desk for a Dobot E6 from the scanner page: the scan plane
// (current pose, three points, or frozen), its reachability map, the preset
// poses, alarms, and jogs in tool coordinates or by joint. While it owns the
// arm (connected, device lock held) no scan task can use it.
class DobotMagicianE6ControlPanel : public wxPanel
{
public:
    struct Options
    {
        E6MoveWatchTimings watch;
        DobotE6MapBuilder::Timings builder;
    };

    DobotMagicianE6ControlPanel(wxWindow* parent, IRobotPanelHost* host, std::shared_ptr<Scanner> scanner,
                                DobotMagicianE6Parameters* parameters);
    DobotMagicianE6ControlPanel(wxWindow* parent, IRobotPanelHost* host, std::shared_ptr<Scanner> scanner,
                                DobotMagicianE6Parameters* parameters, Options options);
    ~DobotMagicianE6ControlPanel() override;

    // From the grid panel's 100 ms timer.
    void RefreshStatus();
    // The jog step (mm), or the last one used when there is no control.
    double GetStep() const;

    bool OwnsArm() const { return m_lock.owns_lock(); }
    bool IsMapAvailable() const { return m_mapAvailable; }
    bool IsMoveInProgress() const { return m_moving->load(); }
    // A preset pose is on its way.
    bool IsPresetMoving() const { return m_presetMoving; }
    // A command of a jog, Clear Errors or Attach Probe is with the
    // controller, on a thread of the panel.
    bool IsCommandRunning() const { return m_commandRunning; }
    bool IsBuilding() const { return m_builder.IsRunning(); }

    // The direction grid's press callback.
    bool JogCartesian(int direction);
    // The plane wizard's pose callback.
    bool GetCurrentPose(E6Pose& pose, std::string& error);

    wxButton* SetPlaneButton() const { return m_setPlane; }
    wxButton* CreateMapButton() const { return m_createMap; }
    wxCheckBox* FreezeMapCheckBox() const { return m_freeze; }
    wxButton* HomeButton() const { return m_home; }
    wxButton* NinetyButton() const { return m_ninety; }
    wxButton* PackButton() const { return m_pack; }
    wxButton* AttachProbeButton() const { return m_attach; }
    wxButton* ClearErrorsButton() const { return m_clearErrors; }
    RobotMovementGrid* MovementGrid() const { return m_grid; }
    wxSpinCtrlDouble* StepControl() const { return m_step; }
    wxRadioButton* JointStepButton(int index) const { return m_jointSteps.at(static_cast<std::size_t>(index)); }
    // Joint n (1..6), minus or plus.
    wxButton* JointButton(int joint, bool plus) const;
    wxStaticText* JointLabel(int joint) const { return m_jointLabels.at(static_cast<std::size_t>(joint - 1)); }
    DobotE6SetPlaneDialog* PlaneWizard() const { return m_wizard; }

private:
    void BuildLayout();
    void StoreStep(double step);
    void ClearMap();
    void Unfreeze();
    void ResetHeight();
    void TrackFrozenHeight();
    void OnFreeze(wxCommandEvent& event);
    void BuildE6Map();
    void BuildPointBasedMap(const std::vector<E6Pose>& poses);
    // What a map build calls back. `discard`: a build that ends without a
    // map, unless the emergency stop ended it, discards the map.
    struct MapBuildCallbacks
    {
        DobotE6MapBuilder::Callback busy, done;
        DobotE6MapBuilder::StoppedCallback stopped;
    };
    MapBuildCallbacks MapBuildEnds(bool discard);
    void SetBusy(bool busy);
    void OnMapDone(bool ok);
    // The map stays as the build found it: the plane goes back into the
    // arm, and a frozen plane is frozen again.
    void KeepMapAfterStop(bool frozen, bool referenceSet);
    // The wizard records points only while the panel runs no motion.
    void UpdateRecording();
    void DropArm();

    // What the window does once a command's exchange is over: given the
    // panel, or null when the panel has gone meanwhile.
    using WindowStep = std::function<void(DobotMagicianE6ControlPanel* panel)>;
    // How a command's thread ends: the step for the window, then, on the
    // thread and holding the arm, the wait for the motion it started (none
    // when it started nothing).
    struct CommandEnd
    {
        WindowStep window;
        std::function<void()> follow;
    };
    // A message box's text and style.
    using Message = std::pair<std::string, long>;

    bool Connected() const;
    bool SafetyPrompt(const char* process);
    void MoveToPreset(int preset);
    void StartPreset(int preset);
    void SetPresetMoving(bool moving);
    // Runs `exchange` on a thread of the panel, which counts as one of its
    // motions, with the controls that start motions off until it is over:
    // the controller may be slow to answer while the window goes on.
    // `exchange` must not throw.
    void StartCommand(std::function<CommandEnd()> exchange);
    void SetCommandRunning(bool running);
    // The arm controls on exactly when neither a preset nor a command runs.
    void UpdateArmControls();
    // The given controls, the jog grid and the joint buttons, all of which
    // start motions.
    void EnableArmControls(std::initializer_list<wxWindow*> controls, bool enable);
    void OnAttachProbe();
    // The end of Attach Probe, once the user has attached it.
    void EnableAfterAttaching();
    void OnClearErrors();
    void JogJoint(int joint, bool plus);
    // A jog in tool coordinates refused by an arm in error: its alarms are
    // shown and may be cleared.
    void HandleJogError();
    // What the monitor of a jog needs, holding one of the panel's motions.
    E6MoveRecord JogRecord();
    int Box(const std::string& text, long style);
    // The messages in boxes on the panel, one after the other; in the log
    // when the panel has gone.
    static WindowStep Report(std::vector<Message> messages);
    // "Could not move Dobot", unless `failure` is empty.
    static WindowStep JogFailed(const std::string& failure);

    Options m_options;
    IRobotPanelHost* m_host;
    std::shared_ptr<Scanner> m_scanner;
    DobotMagicianE6Parameters* m_parameters;
    std::shared_ptr<DobotE6Arm> m_arm;
    std::unique_lock<std::timed_mutex> m_lock;
    // What moves the arm that this panel started; a closed panel stops them
    // and gives the arm back only when none is left.
    std::shared_ptr<E6MotionsInFlight> m_motions = std::make_shared<E6MotionsInFlight>();
    DobotE6MapBuilder m_builder;
    // Calls that move threads queue to the GUI thread reach the panel through
    // this, while it lives.
    std::shared_ptr<DobotMagicianE6ControlPanel*> m_self = std::make_shared<DobotMagicianE6ControlPanel*>(this);
    DobotE6SetPlaneDialog* m_wizard = nullptr;

    bool m_mapAvailable = false;
    bool m_statusSeen = false;
    bool m_busy = false;
    bool m_presetMoving = false;
    bool m_commandRunning = false;
    std::shared_ptr<std::atomic<bool>> m_moving = std::make_shared<std::atomic<bool>>(false);
    std::array<float, 3> m_lastToolPosition{};

    wxButton* m_setPlane = nullptr;
    wxButton* m_createMap = nullptr;
    wxCheckBox* m_freeze = nullptr;
    wxButton* m_home = nullptr;
    wxButton* m_ninety = nullptr;
    wxButton* m_pack = nullptr;
    wxButton* m_attach = nullptr;
    wxButton* m_clearErrors = nullptr;
    RobotMovementGrid* m_grid = nullptr;
    wxSpinCtrlDouble* m_step = nullptr;
    std::array<wxRadioButton*, 4> m_jointSteps{};
    std::array<wxButton*, 12> m_jointButtons{};
    std::array<wxStaticText*, 6> m_jointLabels{};
};

} // namespace qel
