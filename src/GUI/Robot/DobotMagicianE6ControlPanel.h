#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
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

    bool Connected() const;
    bool SafetyPrompt(const char* process);
    void MoveToPreset(int preset);
    void StartPreset(int preset);
    void SetPresetMoving(bool moving);
    // The given controls, the jog grid and the joint buttons, all of which
    // start motions.
    void EnableArmControls(std::initializer_list<wxWindow*> controls, bool enable);
    void OnAttachProbe();
    void OnClearErrors();
    void JogJoint(int joint, bool plus);
    // What the monitor of a jog needs, holding one of the panel's motions.
    E6MoveRecord JogRecord();
    // Follows the jog on a thread of its own until it has ended.
    void MonitorJog(E6MoveRecord record);
    void WatchMoveEnd();
    int Box(const std::string& text, long style);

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
