#pragma once

#include <wx/frame.h>

namespace qel {

class EmergencyStopButton;
class EmergencyStopPanel;

// The main window's EMERGENCY STOP, kept in reach whatever window of the
// program is up. A modal window (a message box, a file chooser, a dialog's
// own box) holds every click of the program while it is up, the main
// window's stop among them, and another window may simply lie over it; the
// arm may be moving meanwhile (the next queued scan, a panel's motion, a map
// build). So while the main window shows its stop, the stop cannot take the
// user's click and no other stop on the screen can either, this window lies
// over it, the same button in the same place: kept out of every modal hold
// and above the program's windows, it takes the first click. The windows
// that drive an arm show a stop of their own (the node properties dialog,
// the progress of a map build, a question, the plane wizard); while one of
// them takes clicks, this window keeps off their controls.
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
    // Whether another window shows a stop that takes the user's click.
    bool OtherStopInReach() const;

    wxFrame& m_owner;
    EmergencyStopPanel& m_stands;
    EmergencyStopButton* m_button = nullptr;
};

} // namespace qel
