#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>
#include <optional>
#include <string>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/modalhook.h>

#include "App/Project/Project.h"
#include "GUI/RavelinApp/WxProjectUi.h"
#include "RVL/Filesystem/Directory.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"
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
protected:
    void SetUp() override
    {
        WxTest::SetUp();
        SetProjectUi(&ui);
    }
    void TearDown() override { SetProjectUi(nullptr); }

    // The names of the files in the folder, sorted.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    WxProjectUi ui;
    TempDir dir;
};

using Dialogs = ScriptedDialogs;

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

// The toolkit's save dialog gives back the name as typed: the project file
// was written without its extension, and Open, which lists "*.rvl", could not
// find it again.
TEST_F(WxProjectUiTest, SaveAsGivesANameWithoutAnExtensionTheProjectsOne)
{
    const struct
    {
        std::string typed;
        std::string saved;
    } cases[] = {
        {"board", "board.rvl"},
        {"board.rvl", "board.rvl"},
        // An extension of the user's own is the user's choice.
        {"board.v2", "board.v2"},
        {"Prüfstand Ä", "Prüfstand Ä.rvl"},
    };
    for (const auto& c : cases)
    {
        Project project;
        Dialogs dialogs;
        dialogs.answers = {Dialogs::Choose(dir / c.typed), Dialogs::Press(wxID_OK)};
        ASSERT_TRUE(project.SaveAs()) << c.typed;
        EXPECT_EQ(project.GetFileName(), dir / c.saved);
        Project reread;
        EXPECT_TRUE(reread.Load(dir / c.saved)) << c.saved;
        ASSERT_EQ(dialogs.shown.size(), 2u) << c.typed;
        EXPECT_TRUE(dialogs.shown[0].fileDialog);
        EXPECT_EQ(dialogs.shown[0].title, "Save Ravelin project...");
        EXPECT_EQ(dialogs.shown[0].wildcard, "Ravelin Project (*.rvl)|*.rvl");
        EXPECT_TRUE(dialogs.shown[0].style & wxFD_SAVE);
        EXPECT_TRUE(dialogs.shown[0].style & wxFD_OVERWRITE_PROMPT);
        EXPECT_EQ(dialogs.shown[1].message, "Project saved successfully.");
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"Prüfstand Ä.rvl", "board.rvl", "board.v2"}));
}

// Save As on a named project proposes "name.rvl" with only the stem
// selected: "other.rvl" typed over it saved "other.rvl.rvl". The extension
// typed is kept once; the dialog asked about the name it held, so the name
// kept is asked about when it exists. Open lists files by ".rvl" as it is
// spelt: another spelling is part of the name and the extension follows.
TEST_F(WxProjectUiTest, AnExtensionTypedOverTheProposedStemIsKeptOnce)
{
    {
        Project named;
        Dialogs dialogs;
        dialogs.answers = {Dialogs::Choose(dir / "name.rvl"), Dialogs::Press(wxID_OK)};
        ASSERT_TRUE(named.SaveAs());
    }
    const struct
    {
        std::string typed;
        std::string saved;
        bool asked;
    } cases[] = {
        {"other.rvl", "other.rvl", false},     {"other.rvl", "other.rvl", true}, {"plain", "plain.rvl", false},
        {"Other.RVL", "Other.RVL.rvl", false}, {"board.v2", "board.v2.rvl", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        Project project;
        ASSERT_TRUE(project.Load(dir / "name.rvl"));
        Dialogs dialogs;
        dialogs.answers = {Dialogs::Type(dir.Path(), c.typed)};
        if (c.asked)
            dialogs.answers.push_back(Dialogs::Press(wxID_YES));
        dialogs.answers.push_back(Dialogs::Press(wxID_OK));
        ASSERT_TRUE(project.SaveAs());
        ASSERT_EQ(dialogs.shown.size(), c.asked ? 3u : 2u);
        EXPECT_EQ(dialogs.shown[0].nameField, "[name].rvl") << "the dialog proposes the name otherwise";
        if (c.asked)
        {
            EXPECT_EQ(dialogs.shown[1].message,
                      "A file named \"" + c.saved + "\" already exists. Do you want to replace it?");
        }
        EXPECT_EQ(dialogs.shown.back().message, "Project saved successfully.");
        EXPECT_EQ(project.GetFileName(), dir / c.saved);
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"Other.RVL.rvl", "board.v2.rvl", "name.rvl", "other.rvl",
                                                 "plain.rvl"}));
}

// The dialog asked before replacing the name as typed, which did not exist;
// the name with the extension added does.
TEST_F(WxProjectUiTest, ANameThatBecomesAnExistingFileIsReplacedOnlyOnTheUsersWord)
{
    const std::string existing = dir / "old.rvl";
    fs::WriteFile(existing, "kept");
    Project project;
    {
        // No goes back to the dialog, which offers the same name again.
        Dialogs dialogs;
        dialogs.answers = {Dialogs::Choose(dir / "old"), Dialogs::Press(wxID_NO), Dialogs::Press(wxID_CANCEL)};
        EXPECT_FALSE(project.SaveAs());
        ASSERT_EQ(dialogs.shown.size(), 3u);
        EXPECT_EQ(dialogs.shown[1].message, "A file named \"old.rvl\" already exists. Do you want to replace it?");
        EXPECT_EQ(dialogs.shown[1].title, "Save Ravelin project...");
        EXPECT_TRUE(dialogs.shown[2].fileDialog);
        EXPECT_EQ(dialogs.shown[2].folder, dir.Path());
        EXPECT_EQ(dialogs.shown[2].name, "old");
    }
    EXPECT_EQ(fs::ReadFile(existing, 0), "kept");
    EXPECT_TRUE(project.GetFileName().empty());
    {
        Dialogs dialogs;
        dialogs.answers = {Dialogs::Choose(dir / "old"), Dialogs::Press(wxID_YES), Dialogs::Press(wxID_OK)};
        EXPECT_TRUE(project.SaveAs());
    }
    EXPECT_EQ(project.GetFileName(), existing);
    Project reread;
    EXPECT_TRUE(reread.Load(existing));
    EXPECT_EQ(Files(), std::vector<std::string>{"old.rvl"});
}

} // namespace
} // namespace qel::test
