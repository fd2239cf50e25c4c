#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/modalhook.h>

#include "GUI/RavelinApp/WxProjectUi.h"
#include "support/WxTest.h"

namespace qel::test {
namespace {

// Notes the parent of every modal dialog, then presses its OK button.
class ParentRecorder : public wxModalDialogHook
{
public:
    ParentRecorder() { Register(); }
    ~ParentRecorder() override { Unregister(); }

    std::optional<wxWindow*> parent;

protected:
    int Enter(wxDialog* dialog) override
    {
        parent = dialog->GetParent();
        dialog->CallAfter([dialog] {
            auto* ok = wxDynamicCast(dialog->FindWindow(wxID_OK), wxButton);
            wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
            click.SetEventObject(ok);
            if (ok)
                ok->ProcessWindowEvent(click);
            else
                dialog->EndModal(wxID_OK);
        });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}
};

class WxProjectUiTest : public WxTest
{
};

// The application's first top window is the hidden OpenGL host: the text
// question (the scan description) belongs to the frame the user sees.
TEST_F(WxProjectUiTest, TextQuestionBelongsToTheVisibleFrame)
{
    auto* hidden = new wxFrame(nullptr, wxID_ANY, "OpenGL host");
    auto* visible = new wxFrame(nullptr, wxID_ANY, "Ravelin");
    visible->Show();
    wxWindow* previousTop = wxTheApp->GetTopWindow();
    wxTheApp->SetTopWindow(hidden);
    Pump();

    WxProjectUi ui([visible]() -> wxWindow* { return visible; });
    ParentRecorder user;
    const auto answer = ui.AskText("Edit scan description:", "Ravelin", "board A");

    wxTheApp->SetTopWindow(previousTop);
    hidden->Destroy();
    visible->Destroy();
    Pump();
    ASSERT_TRUE(user.parent.has_value());
    EXPECT_EQ(*user.parent, visible);
    EXPECT_EQ(answer, std::optional<std::string>("board A"));
}

} // namespace
} // namespace qel::test
