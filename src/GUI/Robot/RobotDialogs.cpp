#include "GUI/Robot/RobotDialogs.h"

#include <wx/msgdlg.h>
#include <wx/numdlg.h>

#include "GUI/BoxOwner.h"
#include "GUI/Robot/RobotProgressDialog.h"

namespace qel {
namespace {

class ToolkitProgress final : public RobotProgress
{
public:
    ToolkitProgress(wxWindow* parent, const wxString& title, const wxString& message, bool cancellable)
        : m_dialog(new RobotProgressDialog(parent, title, message, cancellable))
    {
    }
    ~ToolkitProgress() override { m_dialog->Destroy(); }
    bool Update(int value) override { return m_dialog->Update(value); }

private:
    RobotProgressDialog* m_dialog;
};

class ToolkitDialogs final : public RobotDialogs
{
public:
    // A box without a window of its own to open over opens over the one
    // that holds the user's input, else over the main window: without an
    // owner it opened wherever the window manager put it.
    int Message(wxWindow* parent, const wxString& text, const wxString& caption, long style) override
    {
        return wxMessageBox(text, caption, style, BoxOwner(parent));
    }
    long Number(wxWindow* parent, const wxString& message, const wxString& prompt, const wxString& caption, long value,
                long minimum, long maximum) override
    {
        return wxGetNumberFromUser(message, prompt, caption, value, minimum, maximum, BoxOwner(parent));
    }
    std::unique_ptr<RobotProgress> Progress(wxWindow* parent, const wxString& title, const wxString& message,
                                            bool cancellable) override
    {
        return std::make_unique<ToolkitProgress>(parent, title, message, cancellable);
    }
};

RobotDialogs*& Installed()
{
    static RobotDialogs* dialogs = nullptr;
    return dialogs;
}

} // namespace

RobotDialogs& RobotDialogs::Current()
{
    static ToolkitDialogs toolkit;
    RobotDialogs* installed = Installed();
    return installed ? *installed : toolkit;
}

void RobotDialogs::Install(RobotDialogs* dialogs)
{
    Installed() = dialogs;
}

} // namespace qel
