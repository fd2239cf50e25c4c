#pragma once

#include <functional>
#include <string>

#include <wx/colour.h>
#include <wx/control.h>
#include <wx/panel.h>

class wxCommandEvent;

namespace qel {

// A push button that paints its own colours: the toolkit's native buttons
// ignore them. A click sends wxEVT_BUTTON like any button.
class EmergencyStopButton : public wxControl
{
public:
    EmergencyStopButton(wxWindow* parent, wxWindowID id, const wxString& label);

    void SetColours(const wxColour& text, const wxColour& background);
    const wxColour& GetTextColour() const noexcept { return m_text; }
    const wxColour& GetFillColour() const noexcept { return m_background; }

protected:
    wxSize DoGetBestClientSize() const override;

private:
    void OnPaint(wxPaintEvent& event);
    void OnMouseDown(wxMouseEvent& event);
    void OnMouseUp(wxMouseEvent& event);

    wxColour m_text;
    wxColour m_background;
    bool m_pressed = false;
};

// The big stop button under the task panel: stops every registered device
// that offers an emergency stop, at once, on the GUI thread. Its colours
// show whether scans are queued. The windows that keep the user from the
// main window while an arm may move (the node properties dialog, the
// progress of a move, a question) show one of their own, which looks and
// acts the same.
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
