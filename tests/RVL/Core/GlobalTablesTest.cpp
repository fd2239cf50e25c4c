/*
 * Checks fixed lookup data against literal values: launch options, the update notice, the colour
 * scale and the cell-state colours.
 */
#include "RVL/Core/GlobalTables.h"

#include "RVL/Graphics/ScannerGrid/ScannerGridColors.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

TEST(GlobalTables, LaunchOptionsAnswerTheirNumbersAndNothingElse)
{
    // Several spellings may share one number. A trailing space, capitals or a longer name must
    // find nothing, so the match is exact.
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
        // Stops the test on a mismatch, because the code below dereferences c.option and may do so
        // only when both sides hold a value.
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
    // Equal addresses show that one stored string is returned, not a new one for each call.
    EXPECT_EQ(&GetUpdateNotice(), &GetUpdateNotice());
}

TEST(GlobalTables, PaletteGivesTheColourScaleBarsVertexBytes)
{
    // Red, green, blue, alpha for each entry, running from blue through cyan, green, yellow and
    // red to pink.
    const std::array<std::array<int, 4>, 6> bytes{{
        {0, 0, 255, 255}, {0, 255, 255, 255}, {0, 255, 0, 255}, {255, 255, 0, 255}, {255, 0, 0, 255}, {255, 0, 128, 255},
    }};
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        SCOPED_TRACE(i);
        const VertexColour c = ToVertexColour(kColourScalePalette[i]);
        EXPECT_EQ((std::array<int, 4>{c.r, c.g, c.b, c.a}), bytes[i]);
    }
    const VertexColour grid = ToVertexColour(kPlotBlueTranslucent);
    EXPECT_EQ((std::array<int, 4>{grid.r, grid.g, grid.b, grid.a}), (std::array<int, 4>{0, 120, 170, 128}));
}

TEST(GlobalTables, CellStateColoursAreTheScannerGridFills)
{
    const auto& colours = GetCellStateColours();
    // The index is the numeric value of ScannerCellState, so the table must keep the order of that
    // enum.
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
