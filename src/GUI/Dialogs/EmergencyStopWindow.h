#pragma once

#include <wx/frame.h>

namespace qel {

class EmergencyStopButton;
class EmergencyStopPanel;

// The main window's EMERGENCY STOP, kept in reach whatever window of the
// program is up. A modal window (a message box, a question, a file chooser,
// the node properties dialog) holds every click of the program while it is
// up, the main window's stop among them, and another window may simply lie
// over it; the arm may be moving meanwhile (the next queued scan, a panel's
// motion, a map build). So while the main window shows its stop and the
// stop cannot take the user's click, this window lies over it, the same
// button in the same place: kept out of every modal hold and above the
// program's windows, it takes the first click.
class EmergencyStopWindow : public wxFrame
{
public:
    // `stands` is the main window's panel, child of `owner`; the press acts
    // as the panel's does and reports failures where it reports them.
    EmergencyStopWindow(wxFrame& owner, EmergencyStopPanel& stands);

    EmergencyStopButton& GetButton() noexcept { return *m_button; }

    // Shows the window over the panel's stop, or hides it, as the stop can
    // take the user's click or not; the owner calls it whenever it is idle.
    void Follow();

private:
    // Whether the user's click would miss the main window's stop now: held
    // from input, or under another window of the program.
    bool StopOutOfReach() const;

    wxFrame& m_owner;
    EmergencyStopPanel& m_stands;
    EmergencyStopButton* m_button = nullptr;
};

} // namespace qel
