#pragma once

#include <chrono>
#include <vector>

#include <wx/dialog.h>
#include <wx/timer.h>

class wxButton;
class wxWindowDestroyEvent;

namespace qel {

class EmergencyStopPanel;
struct UserChoiceRequest;

// A question with one button per choice; showing it modally gives the index
// of the button pressed, or wxID_CANCEL from the close box. It is laid out
// and placed before it is shown: over the middle of `parent`, the window it
// belongs to (the middle of the screen without one), and wholly on the
// screen.
//
// The question comes up by itself, while the user may be about to click
// another window where it opens: its answers show disabled, and take no
// click, until a moment after it first appears on the screen
// (GetAnswerDelay). Its EMERGENCY STOP takes clicks at once.
class UserChoiceDialog : public wxDialog
{
public:
    UserChoiceDialog(wxWindow* parent, const UserChoiceRequest& request);
    ~UserChoiceDialog() override;

    // Shown while a registered device offers an emergency stop.
    EmergencyStopPanel* GetEmergencyStop() const noexcept { return m_stop; }

    // Whether the answers take clicks yet.
    bool AnswersTakeClicks() const;

    // How long the answers of a question take no click once it has
    // appeared; a fraction of a second unless changed (tests make it long
    // to see a click refused, whatever the machine's load).
    static void SetAnswerDelay(std::chrono::milliseconds delay);
    static std::chrono::milliseconds GetAnswerDelay();

private:
    // Centred over the owner, then moved as little as keeps it whole on the
    // owner's screen.
    void PlaceOverOwner();
    void KeepOnScreen();
    // GTK lays the box out and maps it where it was placed as soon as it is
    // shown.
    void ShowAtOnce();
    void OnFirstPaint(wxPaintEvent& event);
    void TakeClicks();
    void OnOwnerDestroyed(wxWindowDestroyEvent& event);

    EmergencyStopPanel* m_stop = nullptr;
    std::vector<wxButton*> m_answers;
    wxTimer m_answerDelay;
    bool m_appeared = false;
};

} // namespace qel
