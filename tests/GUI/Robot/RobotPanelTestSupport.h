#pragma once

#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <wx/event.h>
#include <wx/msgdlg.h>
#include <wx/string.h>
#include <wx/window.h>

#include "GUI/Robot/RobotDialogs.h"
#include "GUI/Robot/RobotPanelHost.h"

namespace qel::test {

// Whether a task could take the device now; asked from another thread, as a
// task would, so that a lock the asking thread holds counts as taken.
inline bool DeviceLockIsFree(std::timed_mutex& lock)
{
    return std::async(std::launch::async, [&lock] {
               std::unique_lock task(lock, std::try_to_lock);
               return task.owns_lock();
           }).get();
}

// Answers the robot panels' dialogs from a script and notes what was shown.
class ScriptedRobotDialogs : public RobotDialogs
{
public:
    struct Shown
    {
        std::string text, caption;
        long style = 0;
    };

    ScriptedRobotDialogs() { RobotDialogs::Install(this); }
    ~ScriptedRobotDialogs() override { RobotDialogs::Install(nullptr); }

    int Message(wxWindow*, const wxString& text, const wxString& caption, long style) override
    {
        shown.push_back({text.utf8_string(), caption.utf8_string(), style});
        if (onMessage)
            onMessage();
        if (!answers.empty()) {
            const int a = answers.front();
            answers.pop_front();
            return a;
        }
        return wxOK;
    }
    long Number(wxWindow*, const wxString&, const wxString&, const wxString&, long value, long minimum,
                long maximum) override
    {
        proposed = value;
        range = {minimum, maximum};
        return number;
    }
    std::unique_ptr<RobotProgress> Progress(wxWindow*, const wxString& title, const wxString&, bool) override
    {
        progressTitles.push_back(title.utf8_string());
        return std::make_unique<Progress_>(*this);
    }

    bool Showed(const std::string& text) const
    {
        for (const Shown& s : shown)
            if (s.text == text)
                return true;
        return false;
    }

    std::vector<Shown> shown;
    std::deque<int> answers;
    std::function<void()> onMessage;
    long number = -1;
    long proposed = -2;
    std::pair<long, long> range{};
    std::vector<std::string> progressTitles;
    // Progress updates until the dialog answers Cancel (none: never).
    int updates = 0;
    int cancelAfter = -1;

private:
    struct Progress_ : RobotProgress
    {
        explicit Progress_(ScriptedRobotDialogs& owner) : owner(owner) {}
        bool Update(int) override
        {
            ++owner.updates;
            return owner.cancelAfter < 0 || owner.updates <= owner.cancelAfter;
        }
        ScriptedRobotDialogs& owner;
    };
};

// The scan-grid panel as the robot panels see it.
class FakeRobotPanelHost : public IRobotPanelHost
{
public:
    void RedrawCanvas() override { ++redraws; }
    std::array<float, 3> GetProbePosition() const override { return probe; }
    void SetProbePosition(const std::array<float, 3>& p) override { probe = p; }
    void ForgetScanner() override { ++forgotten; }
    void ApplyRailPattern(bool useRail) override { railPatterns.push_back(useRail); }
    void ShowReachabilityMap(const GridData<ScannerCellState>& map) override
    {
        shownMap = map;
        ++mapsShown;
    }
    void ResetCanvasGrid() override { ++resets; }
    bool HasHeightControl() const override { return hasHeight; }
    double GetHeight() const override { return height; }
    void SetHeight(double h) override
    {
        height = h;
        heights.push_back(h);
    }

    int redraws = 0;
    std::array<float, 3> probe{};
    int forgotten = 0;
    std::vector<bool> railPatterns;
    GridData<ScannerCellState> shownMap;
    int mapsShown = 0;
    int resets = 0;
    bool hasHeight = true;
    double height = 0.0;
    std::vector<double> heights;
};

// Sends a button click or a check box change the way the toolkit does.
inline void Click(wxWindow* control)
{
    wxCommandEvent e(wxEVT_BUTTON, control->GetId());
    e.SetEventObject(control);
    control->GetEventHandler()->ProcessEvent(e);
}

inline void Toggle(wxWindow* box, bool checked)
{
    wxCommandEvent e(wxEVT_CHECKBOX, box->GetId());
    e.SetEventObject(box);
    e.SetInt(checked ? 1 : 0);
    box->GetEventHandler()->ProcessEvent(e);
}

} // namespace qel::test

#include <cstdlib>
#include <filesystem>

#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/stattext.h>

#include "GUI/Dialogs/EmergencyStopPanel.h"
#include "GUI/Robot/DobotE6SetPlaneDialog.h"

namespace qel::test {

// Saves what the screen shows of a window as <folder>/<name>.png when
// RVL_SAVE_PICTURES names a folder, so that a person can look at it.
inline void SaveWindowPictureIfAsked(wxWindow* window, const std::string& name)
{
    const char* folder = std::getenv("RVL_SAVE_PICTURES");
    if (folder == nullptr || *folder == '\0')
        return;
    const wxSize size = window->GetSize();
    const wxPoint origin = window->GetScreenPosition();
    wxBitmap bitmap(size.x, size.y, 24);
    {
        wxMemoryDC memory(bitmap);
        wxScreenDC screen;
        memory.Blit(0, 0, size.x, size.y, &screen, origin.x, origin.y);
    }
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    bitmap.ConvertToImage().SaveFile((std::filesystem::path(folder) / (name + ".png")).string(), wxBITMAP_TYPE_PNG);
}

// What of the plane wizard on the screen is not whole, one line each: its
// EMERGENCY STOP smaller than `least` (the least size of every stop) or its
// text cut, the prompt's or a button's text cut, or a part of it outside
// the wizard, or the wizard outside the screen. Empty when all is whole.
inline std::vector<std::string> CutInPlaneWizard(DobotE6SetPlaneDialog& wizard, const wxSize& least)
{
    std::vector<std::string> cut;
    const wxRect inside(wizard.GetClientAreaOrigin(), wizard.GetClientSize());
    const auto whole = [&](const wxWindow& part, const wxSize& needed, const std::string& name) {
        const wxSize size = part.GetSize();
        if (size.x < needed.x || size.y < needed.y)
            cut.push_back(name + " is " + std::to_string(size.x) + " x " + std::to_string(size.y) + ", needs " +
                          std::to_string(needed.x) + " x " + std::to_string(needed.y));
        if (!inside.Contains(part.GetRect()))
            cut.push_back(name + " lies outside the wizard");
    };
    const wxStaticText& prompt = *wizard.Prompt();
    whole(prompt, prompt.GetTextExtent(prompt.GetLabel()), "the prompt \"" + prompt.GetLabel().utf8_string() + "\"");
    for (const wxButton* button : {wizard.RecordButton(), wizard.CancelButton()})
        whole(*button, button->GetBestSize(), "the button \"" + button->GetLabelText().utf8_string() + "\"");
    EmergencyStopPanel& stop = *wizard.GetEmergencyStop();
    if (!stop.IsShown()) {
        cut.push_back("the stop is hidden");
    } else {
        whole(stop, least, "the stop");
        const EmergencyStopButton& button = stop.GetButton();
        const wxSize size = button.GetSize();
        const wxSize text = button.GetBestSize();
        if (size.x < text.x || size.y < text.y)
            cut.push_back("the stop's text is cut");
    }
    const wxRect screen = wxDisplay(&wizard).GetClientArea();
    if (!screen.Contains(wizard.GetScreenRect()))
        cut.push_back("the wizard runs off the screen");
    return cut;
}

} // namespace qel::test

