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

#include "App/Project/AtomicFile.h"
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
// was written without its extension, or with it in another case, and Open,
// which lists "*.rvl", could not find it again. A name that is only the
// extension was written as a hidden ".rvl.rvl", one that begins with "." as
// a hidden file all the same, and one of a folder was offered for replacing,
// to fail as it was written. A name that left the new file written beside it
// no room was taken, and failed then.
TEST_F(WxProjectUiTest, SaveAsWritesOnlyFilesOpenLists)
{
    std::filesystem::create_directory(dir / "x.rvl");
    const std::string noName = "The file has no name, only the extension \".rvl\". Please enter a name.";
    const auto hidden = [](const std::string& name) {
        return "The file \"" + name +
               "\" would be hidden, as its name begins with \".\". Please enter a name that does not begin with \".\".";
    };
    const std::size_t longest = LongestNameReplacedAtomically(dir.Path());
    const std::string longestStem(longest - 4, 'l');
    const std::string tooLong = "The file name is too long: it has 251 bytes, and a file saved in this folder can have "
                                "at most " + std::to_string(longest) + ". Please enter a shorter name.";
    const struct
    {
        std::string typed;
        std::string saved; // empty: refused with `refusal`
        std::string refusal = {};
        std::string offered = {}; // by the dialog that comes back
    } cases[] = {
        {"board", "board.rvl"},
        {"board.rvl", "board.rvl"},
        {"board.v2", "board.v2.rvl"},
        {"a.b.rvl", "a.b.rvl"},
        {"x.", "x..rvl"},
        {"other.RVL", "other.rvl"},
        {"Prüfstand Ä", "Prüfstand Ä.rvl"},
        {longestStem, longestStem + ".rvl"},
        {".rvl", "", noName},
        {".RVL", "", noName},
        {".x", "", hidden(".x.rvl"), ".x.rvl"},
        {"..rvl", "", hidden("..rvl"), "..rvl"},
        {"...", "", hidden("....rvl"), "....rvl"},
        {std::string(247, 'n'), "", tooLong, std::string(247, 'n') + ".rvl"},
        {"x", "", "A folder named \"x.rvl\" already exists. Please choose another name.", "x.rvl"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        Project project;
        Dialogs dialogs;
        dialogs.answers = {Dialogs::Choose(dir / c.typed), Dialogs::Press(wxID_OK)};
        if (!c.saved.empty())
        {
            ASSERT_TRUE(project.SaveAs());
            EXPECT_EQ(project.GetFileName(), dir / c.saved);
            Project reread;
            EXPECT_TRUE(reread.Load(dir / c.saved)) << c.saved;
            ASSERT_EQ(dialogs.shown.size(), 2u);
            EXPECT_EQ(dialogs.shown[1].message, "Project saved successfully.");
        }
        else
        {
            // The user stays at choosing a name.
            dialogs.answers.push_back(Dialogs::Press(wxID_CANCEL));
            EXPECT_FALSE(project.SaveAs());
            EXPECT_TRUE(project.GetFileName().empty());
            ASSERT_EQ(dialogs.shown.size(), 3u);
            EXPECT_EQ(dialogs.shown[1].message, c.refusal);
            EXPECT_EQ(dialogs.shown[1].title, "Save Ravelin project...");
            EXPECT_TRUE(dialogs.shown[2].fileDialog);
            EXPECT_EQ(dialogs.shown[2].folder, dir.Path());
            EXPECT_EQ(dialogs.shown[2].name, c.offered);
        }
        EXPECT_TRUE(dialogs.shown[0].fileDialog);
        EXPECT_EQ(dialogs.shown[0].title, "Save Ravelin project...");
        EXPECT_EQ(dialogs.shown[0].wildcard, "Ravelin Project (*.rvl)|*.rvl");
        EXPECT_TRUE(dialogs.shown[0].style & wxFD_SAVE);
        EXPECT_TRUE(dialogs.shown[0].style & wxFD_OVERWRITE_PROMPT);
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"Prüfstand Ä.rvl", "a.b.rvl", "board.rvl", "board.v2.rvl",
                                                 longestStem + ".rvl", "other.rvl", "x..rvl", "x.rvl"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "x.rvl"));
}

// Save As on a named project proposes "name.rvl" with only the stem
// selected: "other.rvl" typed over it saved "other.rvl.rvl", "other.RVL"
// saved "other.RVL.rvl", and nothing but ".rvl" a hidden ".rvl.rvl". The
// extension typed is kept once, as Open lists it; the dialog asked about the
// name it held, so the name kept is asked about when it exists.
TEST_F(WxProjectUiTest, AnExtensionTypedOverTheProposedStemIsKeptOnce)
{
    {
        Project named;
        Dialogs dialogs;
        dialogs.answers = {Dialogs::Choose(dir / "name.rvl"), Dialogs::Press(wxID_OK)};
        ASSERT_TRUE(named.SaveAs());
    }
    std::filesystem::create_directory(dir / "x.rvl");
    const std::string noName = "The file has no name, only the extension \".rvl\". Please enter a name.";
    const struct
    {
        std::string typed;
        std::string saved;    // empty: refused with `message`
        std::string message;  // a refusal, or the question answered Yes
    } cases[] = {
        {"other.rvl", "other.rvl", ""},
        {"other.rvl", "other.rvl", "A file named \"other.rvl\" already exists. Do you want to replace it?"},
        {"plain", "plain.rvl", ""},
        {"Other.RVL", "Other.rvl", ""},
        {"other.RVL", "other.rvl", "A file named \"other.rvl\" already exists. Do you want to replace it?"},
        {"board.v2", "board.v2.rvl", ""},
        {"", "", noName},
        {".rvl", "", noName},
        {"x.rvl", "", "A folder named \"x.rvl\" already exists. Please choose another name."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        Project project;
        ASSERT_TRUE(project.Load(dir / "name.rvl"));
        Dialogs dialogs;
        dialogs.answers = {Dialogs::Type(dir.Path(), c.typed)};
        if (c.saved.empty())
        {
            dialogs.answers.push_back(Dialogs::Press(wxID_OK));
            dialogs.answers.push_back(Dialogs::Press(wxID_CANCEL));
            EXPECT_FALSE(project.SaveAs());
            EXPECT_EQ(project.GetFileName(), dir / "name.rvl");
            ASSERT_EQ(dialogs.shown.size(), 3u);
            EXPECT_EQ(dialogs.shown[1].message, c.message);
            EXPECT_TRUE(dialogs.shown[2].fileDialog) << "the user stays at choosing a name";
            EXPECT_EQ(dialogs.shown[2].folder, dir.Path());
            continue;
        }
        if (!c.message.empty())
            dialogs.answers.push_back(Dialogs::Press(wxID_YES));
        dialogs.answers.push_back(Dialogs::Press(wxID_OK));
        ASSERT_TRUE(project.SaveAs());
        ASSERT_EQ(dialogs.shown.size(), c.message.empty() ? 2u : 3u);
        EXPECT_EQ(dialogs.shown[0].nameField, "[name].rvl") << "the dialog proposes the name otherwise";
        if (!c.message.empty())
        {
            EXPECT_EQ(dialogs.shown[1].message, c.message);
        }
        EXPECT_EQ(dialogs.shown.back().message, "Project saved successfully.");
        EXPECT_EQ(project.GetFileName(), dir / c.saved);
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"Other.rvl", "board.v2.rvl", "name.rvl", "other.rvl", "plain.rvl",
                                                 "x.rvl"}));
}

// Earlier versions wrote project files under other names: Save As proposed
// "other.RVL" for "other.RVL.rvl", which the dialog kept as it was, and the
// project was written to a file Open does not list.
TEST_F(WxProjectUiTest, SaveAsOfAFileOfAnotherNameProposesAProjectFile)
{
    {
        Project named;
        Dialogs dialogs;
        dialogs.answers = {Dialogs::Choose(dir / "name.rvl"), Dialogs::Press(wxID_OK)};
        ASSERT_TRUE(named.SaveAs());
    }
    const struct
    {
        std::string file;
        std::string field;
    } cases[] = {
        {"other.RVL.rvl", "[other].rvl"},
        {"board.v2", "[board].rvl"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        // Each in a folder of its own: the dialog completes a name to a file
        // of its folder that begins with it.
        const TempDir source, elsewhere;
        std::filesystem::copy_file(dir / "name.rvl", source / c.file);
        Project project;
        ASSERT_TRUE(project.Load(source / c.file));
        Dialogs dialogs;
        // The user keeps the name the dialog proposes.
        const std::string stem = c.field.substr(1, c.field.find(']') - 1);
        dialogs.answers = {Dialogs::Type(elsewhere.Path(), stem), Dialogs::Press(wxID_OK)};
        ASSERT_TRUE(project.SaveAs());
        ASSERT_EQ(dialogs.shown.size(), 2u);
        EXPECT_EQ(dialogs.shown[0].nameField, c.field);
        EXPECT_EQ(project.GetFileName(), elsewhere / (stem + ".rvl"));
    }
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
        EXPECT_EQ(dialogs.shown[2].name, "old.rvl");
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
