#pragma once

#include <functional>
#include <string>
#include <vector>

#include <wx/dialog.h>

#include "RVL/Device/Scanner/Dobot/DobotE6Geometry.h"

class wxButton;
class wxStaticText;

namespace qel {

class EmergencyStopPanel;

// The modeless "Set a Plane" wizard: the operator touches three points of
// the board and records each; points too close together or in a line are
// refused. It reaches the arm only through its callbacks, and is hidden,
// never destroyed, by the user.
class DobotE6SetPlaneDialog : public wxDialog
{
public:
    using StartCallback = std::function<void()>;
    using PoseCallback = std::function<bool(E6Pose& pose, std::string& error)>;
    using DoneCallback = std::function<void(const std::vector<E6Pose>& poses)>;

    DobotE6SetPlaneDialog(wxWindow* parent, StartCallback start, PoseCallback pose, DoneCallback done);
    ~DobotE6SetPlaneDialog() override;

    void Reset();
    // Whether a point may be recorded now. The panel refuses it while the
    // arm runs a motion of its own (a map build, a preset pose): the third
    // point would start a build that moves the arm too.
    void EnableRecording(bool enable);
    bool IsRecordingEnabled() const { return m_recording; }
    void OnRecordPoint();

    const std::vector<E6Pose>& RecordedPoses() const { return m_poses; }
    wxStaticText* Prompt() const { return m_prompt; }
    wxButton* RecordButton() const { return m_record; }
    wxButton* CancelButton() const { return m_cancel; }
    EmergencyStopPanel* GetEmergencyStop() const { return m_stop; }

private:
    // At the size of what it holds, and never smaller.
    void FitToContent();
    void Warn(const std::string& text);

    StartCallback m_start;
    PoseCallback m_pose;
    DoneCallback m_done;
    std::vector<E6Pose> m_poses;
    bool m_recording = true;
    wxStaticText* m_prompt = nullptr;
    wxButton* m_record = nullptr;
    wxButton* m_cancel = nullptr;
    EmergencyStopPanel* m_stop = nullptr;
};

} // namespace qel
