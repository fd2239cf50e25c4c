#pragma once

#include <functional>
#include <string>
#include <vector>

#include <wx/colour.h>
#include <wx/control.h>
#include <wx/panel.h>

class wxCommandEvent;

namespace qel {

// A push button that paints its own colours: the toolkit's native buttons
// ignore them. It sends wxEVT_BUTTON on the press itself (the mouse button
// going down, Space or Enter going down), not on the release: a hand that
// slides off an emergency stop has still pressed it. While a modal window of
// the program keeps the user's input from it, or its window is disabled, it
// is drawn disabled, so that no stop looks as if it took a click it cannot
// take.
class EmergencyStopButton : public wxControl
{
public:
    EmergencyStopButton(wxWindow* parent, wxWindowID id, const wxString& label);
    ~EmergencyStopButton() override;

    void SetColours(const wxColour& text, const wxColour& background);
    const wxColour& GetTextColour() const noexcept { return m_text; }
    const wxColour& GetFillColour() const noexcept { return m_background; }

    // Whether a click or key would reach it now: enabled, and no modal
    // window of the program holds the input away from it.
    bool TakesInput() const;

    bool AcceptsFocus() const override { return TakesInput(); }

    // Every stop button of the program's windows; GUI thread only.
    static const std::vector<EmergencyStopButton*>& All();

protected:
    wxSize DoGetBestClientSize() const override;

private:
    void OnPaint(wxPaintEvent& event);
    void OnMouseDown(wxMouseEvent& event);
    void OnMouseUp(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void OnIdle(wxIdleEvent& event);
    void Press();

    wxColour m_text;
    wxColour m_background;
    bool m_pressed = false;
    // A key held down repeats; the stop is pressed once per stroke.
    bool m_keyDown = false;
    // As last drawn: redrawn when a hold comes or goes.
    bool m_drawnLive = true;
};

// The big stop button under the task panel: stops every registered device
// that offers an emergency stop, at once, on the GUI thread. Its colours
// show whether scans are queued. Whatever window of the program holds the
// user's input, the main window's stop stays in reach through a window of
// its own over it (EmergencyStopWindow); the dialogs that drive an arm (the
// node properties dialog, the progress of a map build, a question, the plane
// wizard) show one of their own besides, which looks and acts the same.
class EmergencyStopPanel : public wxPanel
{
public:
    EmergencyStopPanel(wxWindow* parent, wxWindowID id);
    ~EmergencyStopPanel() override;

    EmergencyStopButton& GetButton() noexcept { return *m_button; }

    // Shown exactly while a registered device offers the stop, as the main
    // window's, looked at whenever the window is idle: the device loader
    // finds and loses the arms while the window is up. `relayout` lays the
    // window out after the panel was shown or hidden.
    void FollowOffer(std::function<void()> relayout);

    // Sends the stop to every device; a device that fails does not keep the
    // others from stopping. Returns the number of devices that stopped.
    int StopAll();

    // The scheduler's count: white on red while anything is queued.
    void OnTaskCountChanged(wxCommandEvent& event);

    // Where failures are reported after every device was asked to stop; a
    // warning box unless replaced.
    std::function<void(const std::string&)> reportFailure;

private:
    void OnEmergencyStop(wxCommandEvent& event);

    EmergencyStopButton* m_button;
};

} // namespace qel
