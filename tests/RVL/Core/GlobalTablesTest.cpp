#include "RVL/Core/GlobalTables.h"

#include "App/Project/Project.h"
#include "RVL/Graphics/ScannerGrid/ScannerGridColors.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

TEST(GlobalTables, LaunchOptionsAnswerTheirNumbersAndNothingElse)
{
    const struct
    {
        std::string argument;
        std::optional<int> option;
    } cases[] = {
        {"--p", 0}, {"-project", 0}, {"--ad", 1}, {"-assetdir", 1}, {"--d", 2}, {"-debug", 2}, {"-test-crash", 4},
        {"-assetdir ", std::nullopt}, {"-ASSETDIR", std::nullopt}, {"--project", std::nullopt},
        {"", std::nullopt}, {"board.rvl", std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.argument);
        const auto found = FindLaunchOption(c.argument);
        ASSERT_EQ(found.has_value(), c.option.has_value());
        if (found)
        {
            EXPECT_EQ(static_cast<int>(*found), *c.option);
        }
    }
}

TEST(GlobalTables, UpdateNoticeNamesTheVersionThenTheSentence)
{
    EXPECT_EQ(GetUpdateNotice(), "Ravelin 2026 Q3 r22\n\nYour version has been updated.\n");
    EXPECT_EQ(&GetUpdateNotice(), &GetUpdateNotice());
}

TEST(GlobalTables, ProjectSignatureIsTheProjectModelsOwn)
{
    EXPECT_EQ(&GetProjectFormatSignature(), &Project::FormatSignature);
}

TEST(GlobalTables, CellStateColoursAreTheScannerGridFills)
{
    const auto& colours = GetCellStateColours();
    for (std::size_t i = 0; i < colours.size(); ++i)
    {
        SCOPED_TRACE(i);
        const auto fill = GetCellStateInfo(static_cast<ScannerCellState>(i)).fillColor;
        for (std::size_t c = 0; c < 4; ++c)
            EXPECT_EQ(colours[i][c], fill[c]);
    }
}

} // namespace
} // namespace qel
