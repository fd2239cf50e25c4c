#pragma once

#include <wx/dialog.h>

class wxButton;
class wxGauge;
class wxStaticText;

namespace qel {

class EmergencyStopPanel;

// The progress of an arm's work started from its control panel (the map
// builder's "Creating Map" and "Moving & Creating Map"): a message, a bar of
// 0 to 100, and Cancel where the work can be cancelled. It holds the user's
// input while it is up, over the modal properties dialog it opens from, and
// the arm may move meanwhile: so it shows EMERGENCY STOP of its own while a
// registered device offers the stop, where the hand that works in it finds
// it. It is not the only stop in reach: the windows kept out of modal holds
// (the plane wizard among them) take clicks beside it and may show their own.
class RobotProgressDialog : public wxDialog
{
public:
    RobotProgressDialog(wxWindow* parent, const wxString& title, const wxString& message, bool cancellable);

    // Shows `value` of 100; false once the user pressed Cancel.
    bool Update(int value);

    bool WasCancelled() const { return m_cancelled; }
    wxStaticText* GetMessage() const { return m_message; }
    wxGauge* GetGauge() const { return m_gauge; }
    // Null when the work cannot be cancelled.
    wxButton* GetCancelButton() const { return m_cancel; }
    EmergencyStopPanel* GetEmergencyStop() const { return m_stop; }

private:
    void Cancel();

    wxStaticText* m_message = nullptr;
    wxGauge* m_gauge = nullptr;
    wxButton* m_cancel = nullptr;
    EmergencyStopPanel* m_stop = nullptr;
    bool m_cancelled = false;
};

} // namespace qel
