#pragma once

#include <wx/dialog.h>

namespace qel {

class EmergencyStopPanel;
struct UserChoiceRequest;

// A question with one button per choice; showing it modally gives the index
// of the button pressed, or wxID_CANCEL from the close box.
class UserChoiceDialog : public wxDialog
{
public:
    UserChoiceDialog(wxWindow* parent, const UserChoiceRequest& request);

    // Shown while a registered device offers an emergency stop.
    EmergencyStopPanel* GetEmergencyStop() const noexcept { return m_stop; }

private:
    EmergencyStopPanel* m_stop = nullptr;
};

} // namespace qel
