#pragma once

#include <memory>

class wxString;
class wxWindow;

namespace qel {

// A progress dialog as the map builder drives it.
class RobotProgress
{
public:
    virtual ~RobotProgress() = default;
    // False once the user pressed Cancel.
    virtual bool Update(int value) = 0;
};

// The message boxes, number entry and progress dialogs of the robot panels,
// behind one seam so that tests script the answers. The default shows the
// toolkit's dialogs, each over the window of its parent (a box given none
// opens over the window that holds the user's input, else the main window).
class RobotDialogs
{
public:
    virtual ~RobotDialogs() = default;
    // wxOK, wxCANCEL, wxYES or wxNO as wxMessageBox answers.
    virtual int Message(wxWindow* parent, const wxString& text, const wxString& caption, long style) = 0;
    // The number entered, -1 for Cancel.
    virtual long Number(wxWindow* parent, const wxString& message, const wxString& prompt, const wxString& caption,
                        long value, long minimum, long maximum) = 0;
    virtual std::unique_ptr<RobotProgress> Progress(wxWindow* parent, const wxString& title, const wxString& message,
                                                    bool cancellable) = 0;

    static RobotDialogs& Current();
    // Not owned; null restores the toolkit's dialogs.
    static void Install(RobotDialogs* dialogs);
};

} // namespace qel
