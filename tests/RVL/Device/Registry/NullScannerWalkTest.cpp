/*
 * Runs the null scanner over states built from the parameters of four scanner models and checks
 * which positions come out and in what order. A test fills a parameters object, and Walk turns it
 * into a state, gives that state to a fresh NullScanner and records a Visit per step until the
 * scanner reports something other than Moved. Expected positions are written as multiples of
 * kPitch, so a cell number can be read straight off the factor. A parameters object with nothing
 * chosen must give an empty walk.
 */
#include <array>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2Parameters.h"
#include "RVL/Device/Scanner/NullScanner.h"

namespace qel::test {
namespace {

struct Visit
{
    std::array<float, 3> position;
    int phase;
    std::optional<CellId> cell;
};

// Every position the null positioner walks for a state made from the
// parameters, up to a limit.
std::vector<Visit> Walk(const ScannerParameters& parameters, std::size_t limit = 100000)
{
    NullScanner scanner;
    // This function keeps ownership and passes a plain pointer, so the state has to stay alive
    // until the loop below has ended.
    std::unique_ptr<ScannerState> state = parameters.CreateState();
    scanner.RestoreState(state.get());
    std::vector<Visit> visits;
    // The size is tested first, so at the limit the scanner is not advanced once more. The limit
    // keeps a walk that fails to finish from hanging the test.
    while (visits.size() < limit && scanner.NextScanPosition() == ScanStatus::Moved)
        visits.push_back({scanner.GetCurrentPosition(), scanner.GetPhase(), scanner.GetCellId()});
    return visits;
}

// Edge length of a cell. A cell's centre lies at (index + 0.5) * kPitch, so column 3 is centred at
// 3.5 * 0.0075 = 0.02625.
constexpr float kPitch = 0.0075f;

TEST(NullScannerWalk, LinkoraV1VisitsTheSelectedCellsInBoardOrder)
{
    LinkoraV1Parameters parameters;
    EXPECT_TRUE(Walk(parameters).empty()); // nothing selected: finished at once

    // Arguments are column, then row. The cells are selected in a different order from the one
    // expected: row 0 comes first, so (3, 0) is visited before (1, 2).
    parameters.SetCellSelected(1, 2, true);
    parameters.SetCellSelected(3, 0, true);
    parameters.SetCellSelected(41, 28, true);
    const std::vector<Visit> visits = Walk(parameters);
    ASSERT_EQ(visits.size(), 3u);
    EXPECT_FLOAT_EQ(visits[0].position[0], 3.5f * kPitch);
    EXPECT_FLOAT_EQ(visits[0].position[1], 0.5f * kPitch);
    EXPECT_EQ(visits[0].phase, 1);
    ASSERT_TRUE(visits[0].cell);
    EXPECT_EQ(visits[0].cell->key, "Travix");
    EXPECT_EQ(visits[0].cell->index, 3);
    // The index is row * 42 + column, which gives 85 for (1, 2) and 1217 for (41, 28).
    EXPECT_EQ(visits[1].cell->index, 2 * 42 + 1);
    EXPECT_EQ(visits[2].cell->index, 28 * 42 + 41);
    EXPECT_EQ(visits[2].phase, 1);
}

TEST(NullScannerWalk, LinkoraV2VisitsEverySubPositionOfACell)
{
    LinkoraV2Parameters parameters;
    parameters.SetResolution(2); // 2 x 2 sub-positions
    parameters.SetCellSelected(0, 1, true);
    const std::vector<Visit> visits = Walk(parameters);
    ASSERT_EQ(visits.size(), 4u);
    // Two steps per axis put the sub-positions at 0.25 and 0.75 of a cell. The column part changes
    // fastest, and row 1 adds 1 to the second coordinate.
    const std::array<std::array<float, 2>, 4> offsets = {
        {{0.25f, 1.25f}, {0.75f, 1.25f}, {0.25f, 1.75f}, {0.75f, 1.75f}}};
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(visits[i].position[0], offsets[i][0] * kPitch) << i;
        EXPECT_FLOAT_EQ(visits[i].position[1], offsets[i][1] * kPitch) << i;
        EXPECT_EQ(visits[i].phase, 2);
        EXPECT_EQ(visits[i].cell->index, 42);
    }
}

TEST(NullScannerWalk, DobotMagicianVisitsCellsWithAHeight)
{
    DobotMagicianParameters parameters;
    EXPECT_TRUE(Walk(parameters).empty());
    // The offsets shift signed cell coordinates to array indices, which cannot be negative. A
    // stored height of 0 still counts as a cell to visit; cells left unset are skipped.
    parameters.heights.At(0 + DobotMagicianParameters::ColumnOffset, 0 + DobotMagicianParameters::RowOffset) = 120;
    parameters.heights.At(-2 + DobotMagicianParameters::ColumnOffset, 3 + DobotMagicianParameters::RowOffset) = 0;
    const std::vector<Visit> visits = Walk(parameters);
    ASSERT_EQ(visits.size(), 2u);
    EXPECT_FLOAT_EQ(visits[0].position[0], 0.5f * kPitch);
    EXPECT_FLOAT_EQ(visits[0].position[1], 0.5f * kPitch);
    // Column -2 is centred at (-2 + 0.5) = -1.5 pitches.
    EXPECT_FLOAT_EQ(visits[1].position[0], -1.5f * kPitch);
    EXPECT_FLOAT_EQ(visits[1].position[1], 3.5f * kPitch);
    EXPECT_EQ(visits[1].phase, 0);
    EXPECT_FALSE(visits[1].cell);
}

TEST(NullScannerWalk, DobotE6WalksASerpentineAndASecondPass)
{
    DobotMagicianE6Parameters parameters;
    EXPECT_TRUE(Walk(parameters).empty());
    parameters.heights.At(38, 38) = 0; // the centre cell lies at the origin
    parameters.heights.At(40, 38) = 0;
    std::vector<Visit> visits = Walk(parameters);
    ASSERT_EQ(visits.size(), 2u);
    // Row 38 is even: walked from the high column down.
    EXPECT_FLOAT_EQ(visits[0].position[0], 2.5f * kPitch);
    EXPECT_FLOAT_EQ(visits[1].position[0], 0.5f * kPitch);
    EXPECT_FLOAT_EQ(visits[1].position[1], 0.5f * kPitch);

    // The second pass visits the same two cells again, so two positions become four.
    parameters.SetOrthogonal(true);
    EXPECT_EQ(Walk(parameters).size(), 4u);
}

TEST(NullScannerWalk, DobotE6FirstPassStartsAfterTheFirstCellOfTheSerpentine)
{
    // k = 0 is row 0 walked from the high column: cell (76, 0). The first
    // pass starts at k = 1 and never reaches it; the second starts at 0.
    DobotMagicianE6Parameters parameters;
    parameters.heights.At(76, 0) = 0;
    parameters.heights.At(38, 38) = 0;
    const std::vector<Visit> once = Walk(parameters);
    ASSERT_EQ(once.size(), 1u);
    EXPECT_FLOAT_EQ(once[0].position[0], 0.5f * kPitch);

    // The first pass still gives the centre cell alone. The second then starts at array cell (76,
    // 0), which is 38 columns up and 38 rows down from the centre, hence 38.5 and -37.5 pitches,
    // and ends at the centre cell.
    parameters.SetOrthogonal(true);
    const std::vector<Visit> twice = Walk(parameters);
    ASSERT_EQ(twice.size(), 3u);
    EXPECT_FLOAT_EQ(twice[0].position[0], 0.5f * kPitch);
    EXPECT_FLOAT_EQ(twice[1].position[0], 38.5f * kPitch);
    EXPECT_FLOAT_EQ(twice[1].position[1], -37.5f * kPitch);
    EXPECT_FLOAT_EQ(twice[2].position[1], 0.5f * kPitch);
}

} // namespace
} // namespace qel::test
