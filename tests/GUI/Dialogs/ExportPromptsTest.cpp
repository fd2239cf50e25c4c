// The file selector of the CSV export, the toolkit's own dialog answered as
// a user does.
#include "GUI/Dialogs/ExportPrompts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "RVL/Filesystem/Directory.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"
#include "support/WxTest.h"

namespace qel {
namespace {

using ExportPromptsTest = test::WxTest;

// The selector proposes "Board.csv" with only the stem selected, and gives
// back any name as it is typed: "N3" was written without an extension and
// "x.CSV" with one the next selector's "*.csv" did not list, nothing but
// ".csv" and any name that begins with "." as a hidden file, a name longer
// than the file system takes was tried, and a folder's name was offered for
// replacing.
TEST_F(ExportPromptsTest, TheSelectorGivesOnlyFilesItListsAgain)
{
    using Dialogs = test::ScriptedDialogs;
    test::TempDir dir;
    std::filesystem::create_directory(dir / "f.csv");
    const std::string noName = "The file has no name, only the extension \".csv\". Please enter a name.";
    const auto hidden = [](const std::string& name) {
        return "The file \"" + name +
               "\" would be hidden, as its name begins with \".\". Please enter a name that does not begin with \".\".";
    };
    const std::size_t longest = fs::LongestFileName(dir.Path());
    const std::string longestStem(longest - 4, 'l');
    const struct
    {
        Dialogs::Answer answer;
        std::string chosen; // empty: refused with `refusal`
        std::string refusal = {};
    } cases[] = {
        {Dialogs::Choose(dir / "N3"), "N3.csv"},
        {Dialogs::Choose(dir / "x.CSV"), "x.csv"},
        {Dialogs::Type(dir.Path(), "first.csv"), "first.csv"},
        {Dialogs::Type(dir.Path(), "Y.CSV"), "Y.csv"},
        {Dialogs::Type(dir.Path(), "N4"), "N4.csv"},
        {Dialogs::Type(dir.Path(), "a.b.csv"), "a.b.csv"},
        {Dialogs::Choose(dir / longestStem), longestStem + ".csv"},
        {Dialogs::Type(dir.Path(), ""), "", noName},
        {Dialogs::Choose(dir / ".csv"), "", noName},
        {Dialogs::Choose(dir / ".x"), "", hidden(".x.csv")},
        {Dialogs::Type(dir.Path(), "..csv"), "", hidden("..csv")},
        {Dialogs::Type(dir.Path(), "..."), "", hidden("....csv")},
        {Dialogs::Choose(dir / (longestStem + "l")), "",
         "The file name is too long: it has " + std::to_string(longest + 1) +
             " bytes, and a file saved in this folder can have at most " + std::to_string(longest) +
             ". Please enter a shorter name."},
        {Dialogs::Choose(dir / "f"), "", "A folder named \"f.csv\" already exists. Please choose another name."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.answer.typed ? "typed " + *c.answer.typed : "chosen " + c.answer.path);
        Dialogs dialogs;
        dialogs.answers = {c.answer};
        if (!c.chosen.empty())
        {
            EXPECT_EQ(ExportPrompts::Toolkit().AskCsvFileName(nullptr, "Board #1", "Board"), dir / c.chosen);
            ASSERT_EQ(dialogs.shown.size(), 1u);
        }
        else
        {
            dialogs.answers.push_back(Dialogs::Press(wxID_OK));
            dialogs.answers.push_back(Dialogs::Press(wxID_CANCEL));
            EXPECT_EQ(ExportPrompts::Toolkit().AskCsvFileName(nullptr, "Board #1", "Board"), "");
            ASSERT_EQ(dialogs.shown.size(), 3u);
            EXPECT_EQ(dialogs.shown[1].message, c.refusal);
            EXPECT_EQ(dialogs.shown[1].title, "Save exported data file: Board #1");
            EXPECT_TRUE(dialogs.shown[2].fileDialog) << "the user stays at choosing a name";
            EXPECT_EQ(dialogs.shown[2].folder, dir.Path());
        }
        EXPECT_TRUE(dialogs.shown[0].fileDialog);
        EXPECT_EQ(dialogs.shown[0].title, "Save exported data file: Board #1");
        EXPECT_EQ(dialogs.shown[0].wildcard, "*.csv");
        if (c.answer.typed)
        {
            EXPECT_EQ(dialogs.shown[0].nameField, "[Board].csv");
        }
    }
    // The selector wrote nothing itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

} // namespace
} // namespace qel
