#include "RVL/Filesystem/SaveFileName.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qel {
namespace {

// Names as a save-file dialog gives them back, typed or chosen, and what is
// written. A name that begins with "." makes a hidden file, which no file
// dialog shows again: "..rvl", ".x" (written ".x.rvl"), "..." and "..csv"
// were written all the same.
TEST(SaveFileName, OnlyNamesTheOpenDialogsListAreSaved)
{
    const std::string noName = "The file has no name, only the extension \".rvl\". Please enter a name.";
    const auto hidden = [](const std::string& name) {
        return "The file \"" + name +
               "\" would be hidden, as its name begins with \".\". Please enter a name that does not begin with \".\".";
    };
    const struct
    {
        std::string chosen;
        std::string extension;
        std::string written;             // empty: refused
        std::optional<std::string> refusal; // nothing: saved
    } cases[] = {
        {"board", ".rvl", "board.rvl", std::nullopt},
        {"board.rvl", ".rvl", "board.rvl", std::nullopt},
        {"other.RVL", ".rvl", "other.rvl", std::nullopt},
        {"other.rvl.RVL.rvl", ".rvl", "other.rvl", std::nullopt},
        {"a.b.rvl", ".rvl", "a.b.rvl", std::nullopt},
        {"board.v2", ".rvl", "board.v2.rvl", std::nullopt},
        {"x.", ".rvl", "x..rvl", std::nullopt},
        {"x..rvl", ".rvl", "x..rvl", std::nullopt},
        {"Prüfstand Ä", ".rvl", "Prüfstand Ä.rvl", std::nullopt},
        {"N3", ".csv", "N3.csv", std::nullopt},
        {"any.name", "", "any.name", std::nullopt},
        {"", ".rvl", "", noName},
        {".rvl", ".rvl", "", noName},
        {".RVL", ".rvl", "", noName},
        {".rvl.rvl", ".rvl", "", noName},
        {".x", ".rvl", ".x.rvl", hidden(".x.rvl")},
        {"..rvl", ".rvl", "..rvl", hidden("..rvl")},
        {"...", ".rvl", "....rvl", hidden("....rvl")},
        {".hidden.RVL", ".rvl", ".hidden.rvl", hidden(".hidden.rvl")},
        {"..csv", ".csv", "..csv", hidden("..csv")},
        {".x", "", ".x", hidden(".x")},
        {"", "", "", "The file has no name. Please enter a name."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("\"" + c.chosen + "\" with \"" + c.extension + "\"");
        const std::string written = fs::NameWithExtension(c.chosen, c.extension);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(fs::RefuseFileName(written, c.extension, 255), c.refusal);
    }
}

// The file system takes names up to a length; a longer one was accepted
// and failed as it was written.
TEST(SaveFileName, ANameLongerThanTheFolderTakesIsRefused)
{
    const std::string longest(236, 'a');
    EXPECT_EQ(fs::RefuseFileName(longest, ".rvl", 236), std::nullopt);
    EXPECT_EQ(fs::RefuseFileName(longest + "b", ".rvl", 236),
              "The file name is too long: it has 237 bytes, and a file saved in this folder can have at most 236. "
              "Please enter a shorter name.");
    // Bytes, as the file system counts them: "ä" is two.
    EXPECT_EQ(fs::RefuseFileName(std::string(234, 'a') + "ä", "", 236), std::nullopt);
    EXPECT_NE(fs::RefuseFileName(std::string(235, 'a') + "ä", "", 236), std::nullopt);
}

} // namespace
} // namespace qel
