// The folder the application's file dialogs open in, read from the toolkit's
// own dialogs as they show, answered through the modal dialog hook.
#include "GUI/FileDialogFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/filefn.h>

#include "GUI/Dialogs/ExportPrompts.h"
#include "GUI/FeatureSets/FeatureSetPrompts.h"
#include "GUI/Overlay/WxOverlayDialogUi.h"
#include "GUI/RavelinApp/WxProjectUi.h"
#include "RVL/Filesystem/Directory.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"
#include "support/WxTest.h"

namespace qel::test {
namespace {

using Dialogs = ScriptedDialogs;

class FileDialogFoldersTest : public WxTest
{
protected:
    void SetUp() override
    {
        WxTest::SetUp();
        // The application runs from its own folder, where the toolkit's
        // dialogs opened and a Save wrote the user's file.
        previousWorkingDirectory = wxGetCwd();
        ASSERT_TRUE(wxSetWorkingDirectory(wxString::FromUTF8(application.Path())));
    }
    void TearDown() override { wxSetWorkingDirectory(previousWorkingDirectory); }

    TempDir application;
    TempDir home;
    ScopedEnv homeVariable{"HOME", home.Path()};
    wxString previousWorkingDirectory;
};

// Each kind of dialog opens where the user last chose a file of that kind
// during the run, and in the home folder before that or once that folder is
// gone; a cancelled dialog changes nothing, and no kind moves another's.
TEST_F(FileDialogFoldersTest, ADialogOpensWhereItsKindLastChoseAFileOtherwiseAtHome)
{
    WxProjectUi projectUi;
    WxOverlayDialogUi overlayUi;
    ToolkitFeatureSetPrompts featureSetPrompts;
    struct Kind
    {
        const char* name;
        const char* file;
        std::function<std::optional<std::string>()> ask; // nullopt when cancelled
    };
    const Kind kinds[] = {
        {"project save", "board.rvl",
         [&] { return projectUi.AskSaveFileName("Save Ravelin project...", "", "Ravelin Project (*.rvl)|*.rvl"); }},
        {"CSV export", "board.csv",
         [] {
             const std::string path = ExportPrompts::Toolkit().AskCsvFileName(nullptr, "Board #1", "Board");
             return path.empty() ? std::nullopt : std::optional<std::string>(path);
         }},
        {"overlay import", "board.png",
         [&] { return overlayUi.AskOpenFileName("Add overlay...", "Image (*.png)|*.png"); }},
        {"feature set export", "set.json",
         [&] {
             return featureSetPrompts.AskSavePath(nullptr, "Export SCPI Feature Set...", "JSON file (*.json)|*.json");
         }},
    };
    // Every kind's folders stay until the end, so that a kind that opened in
    // another's folder would be seen.
    std::vector<std::unique_ptr<TempDir>> kept;
    for (const Kind& kind : kinds)
    {
        const TempDir& mine = *kept.emplace_back(std::make_unique<TempDir>());
        fs::WriteFile(mine / kind.file, "");
        TempDir other;
        fs::WriteFile(other / kind.file, "");
        Dialogs dialogs;
        // The folder the dialog opened in.
        const auto ask = [&](Dialogs::Answer answer, std::optional<std::string> expected = std::nullopt) {
            dialogs.answers.push_back(std::move(answer));
            EXPECT_EQ(kind.ask(), expected) << kind.name;
            return dialogs.shown.back().folder;
        };

        EXPECT_EQ(ask(Dialogs::Choose(mine / kind.file), mine / kind.file), home.Path())
            << kind.name << ": not in the working directory nor in another kind's folder";
        EXPECT_EQ(ask(Dialogs::Press(wxID_CANCEL)), mine.Path()) << kind.name;
        EXPECT_EQ(ask(Dialogs::Choose(other / kind.file), other / kind.file), mine.Path()) << kind.name;
        EXPECT_EQ(ask(Dialogs::Press(wxID_CANCEL)), other.Path()) << kind.name;
        std::filesystem::remove_all(other.Path());
        EXPECT_EQ(ask(Dialogs::Press(wxID_CANCEL)), home.Path()) << kind.name << " once its folder is gone";
        ask(Dialogs::Choose(mine / kind.file), mine / kind.file);
    }
}

} // namespace
} // namespace qel::test
