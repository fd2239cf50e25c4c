#pragma once

#include <wx/dialog.h>

namespace qel {

struct UserChoiceRequest;

// A question with one button per choice; showing it modally gives the index
// of the button pressed, or wxID_CANCEL from the close box.
class UserChoiceDialog : public wxDialog
{
public:
    UserChoiceDialog(wxWindow* parent, const UserChoiceRequest& request);
};

} // namespace qel
