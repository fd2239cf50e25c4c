/*
 * Checks the settings and progress records of the Magician scanner, which has two height grids: 83
 * x 29 with cell coordinates centred inside it, and 120 x 40 starting at zero when the rail is
 * used. Settings are written, patched or cut, and read back, including the older format 9 that had
 * a narrower grid and no stored size. SetUseRail replaces the grid when its value changes, so
 * tests call it before filling in heights. CreateState copies the settings into a progress record
 * whose start position and total derive from them.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "RecordTestSupport.h"
#include "support/ByteStrings.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianState.h"

namespace qel {
namespace {

using test::ExpectEveryPrefixRefused;
using test::Le;
using test::ReadBody;
using test::ReadParameters;
using test::ReadState;
using test::Tagged;

constexpr std::int16_t None = DobotMagicianParameters::NoHeight;

// Copies the bytes rather than casting the pointer, since the offset may not be aligned for a
// 32-bit integer. The caller must make sure that four bytes exist at the offset.
std::int32_t Int32At(const std::string& bytes, std::size_t offset)
{
    std::int32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

TEST(DobotMagicianParameters, NewObjectWritesA4824ByteBodyThatReadsBackIdentically)
{
    DobotMagicianParameters parameters;
    ASSERT_EQ(parameters.heights.width, 83);
    ASSERT_EQ(parameters.heights.height, 29);
    EXPECT_EQ(parameters.GetResolution(), 1);
    EXPECT_FALSE(parameters.IsOrthogonal());
    EXPECT_FALSE(parameters.GetUseRail());

    const std::string body = parameters.SerializeBinary();
    ASSERT_EQ(body.size(), 4824u);
    EXPECT_EQ(Int32At(body, 0), 83);
    EXPECT_EQ(Int32At(body, 4), 29);
    // The heights fill 83 * 29 * 2 = 4814 bytes after the 8-byte size. NoHeight appears as 00 80,
    // the low byte first, which is -32768. The level and flag follow at 4822 and 4823.
    for (std::size_t i = 8; i < 8 + 4814; i += 2)
        ASSERT_EQ(body.substr(i, 2), std::string("\x00\x80", 2)) << "offset " << i;
    EXPECT_EQ(body.substr(4822), std::string("\x01\x00", 2));

    const std::string tagged = Tagged(parameters);
    auto copy = ReadParameters(tagged);
    ASSERT_NE(dynamic_cast<DobotMagicianParameters*>(copy.get()), nullptr);
    EXPECT_EQ(Tagged(*copy), tagged);
}

TEST(DobotMagicianParameters, EditedParametersRoundTripByteForByte)
{
    DobotMagicianParameters parameters;
    // Must come before the heights are set: switching to the rail resizes the grid to 120 x 40 and
    // clears it.
    parameters.SetUseRail(true);
    // A step of 7 does not divide the row width of 120, so the pattern shifts from row to row and
    // a misplaced row would show. The values run from -2000 to 2795, covering both signs.
    for (std::int32_t i = 0; i < 120 * 40; i += 7)
        parameters.heights.Data()[i] = static_cast<std::int16_t>(i - 2000);
    parameters.SetResolution(3);
    parameters.SetOrthogonal(true);

    const std::string tagged = Tagged(parameters);
    auto copy = ReadParameters(tagged);
    auto* read = dynamic_cast<DobotMagicianParameters*>(copy.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->heights.width, 120);
    EXPECT_EQ(read->heights.height, 40);
    EXPECT_EQ(read->GetResolution(), 3);
    EXPECT_TRUE(read->IsOrthogonal());
    // The grid size is stored, so the copy still has 120 x 40 cells although its flag reads false.
    EXPECT_FALSE(read->GetUseRail()) << "the rail flag is not stored";
    EXPECT_EQ(Tagged(*read), tagged);

    // An empty grid is 0 x 0 and no cells.
    DobotMagicianParameters empty;
    empty.heights.Resize(0, 0, None);
    EXPECT_EQ(empty.SerializeBinary(), std::string(8, '\0') + std::string("\x01\x00", 2));
    auto emptyCopy = ReadParameters(Tagged(empty));
    EXPECT_EQ(Tagged(*emptyCopy), Tagged(empty));
}

// Without the rail, cell (0, 0) is grid index (45, 15), so columns run from -45 to 37 and rows
// from -15 to 13. With the rail, coordinates equal grid indices.
TEST(DobotMagicianParameters, HeightsAreAddressedByCellCoordinates)
{
    DobotMagicianParameters parameters;
    EXPECT_EQ(parameters.GetHeight(0, 0), None);
    parameters.heights.At(45, 15) = 120;
    EXPECT_EQ(parameters.GetHeight(0, 0), 120);
    parameters.heights.At(0, 0) = 5;
    parameters.heights.At(82, 28) = 6;
    EXPECT_EQ(parameters.GetHeight(-45, -15), 5);
    EXPECT_EQ(parameters.GetHeight(37, 13), 6);
    // One step beyond each of the four edges. Outside the grid the answer is NoHeight, not an
    // error.
    for (auto [column, row] : {std::pair{-46, 0}, {38, 0}, {0, -16}, {0, 14}})
        EXPECT_EQ(parameters.GetHeight(column, row), None) << column << ", " << row;

    parameters.SetUseRail(true);
    ASSERT_EQ(parameters.heights.width, 120);
    ASSERT_EQ(parameters.heights.height, 40);
    for (std::size_t i = 0; i < parameters.heights.CellCount(); ++i)
        ASSERT_EQ(parameters.heights.Data()[i], None);
    parameters.heights.At(0, 0) = 33;
    EXPECT_EQ(parameters.GetHeight(0, 0), 33);
    EXPECT_EQ(parameters.GetHeight(120, 0), None);
    EXPECT_EQ(parameters.GetHeight(0, 40), None);

    // The same value again changes nothing; a change clears the heights.
    parameters.SetUseRail(true);
    EXPECT_EQ(parameters.GetHeight(0, 0), 33);
    parameters.SetUseRail(false);
    EXPECT_EQ(parameters.heights.width, 83);
    // This is grid index (0, 0), which held 33 before the switch.
    EXPECT_EQ(parameters.GetHeight(-45, -15), None);
}

// The lower corner is -45 and -15 cells of 0.0075, moved inward by about 0.000058; with the rail
// only that small offset remains. The bounds are compared exactly, so even reordering the float
// arithmetic can fail this test.
TEST(DobotMagicianParameters, ScanAreaAndCellSize)
{
    DobotMagicianParameters parameters;
    std::array<float, 3> lower{}, upper{};
    ASSERT_TRUE(parameters.GetScanArea(lower, upper));
    EXPECT_EQ(lower, (std::array<float, 3>{-0.337441862f, -0.11244186f, 0.0f}));
    EXPECT_EQ(upper, (std::array<float, 3>{0.344941854f, 0.224941865f, 0.0f}));
    parameters.SetUseRail(true);
    ASSERT_TRUE(parameters.GetScanArea(lower, upper));
    EXPECT_EQ(lower, (std::array<float, 3>{5.81395325e-05f, 5.81395325e-05f, 0.0f}));
    EXPECT_EQ(upper, (std::array<float, 3>{0.907441854f, 0.30744186f, 0.0f}));

    EXPECT_FLOAT_EQ(parameters.GetCellSize(), 0.0075f);
    parameters.SetResolution(2);
    EXPECT_FLOAT_EQ(parameters.GetCellSize(), 0.00375f);
}

TEST(DobotMagicianParameters, Format9GridMovesIntoTheLeftColumns)
{
    // Format 9: 42 x 29 heights without a size, then level and flag.
    std::string old;
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 42; ++x) {
            // The value encodes its own position, with row 3 and column 4 giving 304, so a cell
            // that lands in the wrong place is recognisable. Cells on every fifth diagonal stay
            // without a height to show that gaps move along too.
            const auto h = static_cast<std::int16_t>((x + y) % 5 == 0 ? None : y * 100 + x);
            old += Le(h);
        }
    old += std::string("\x02\x01", 2);
    ASSERT_EQ(old.size(), 2438u);

    std::unique_ptr<ISerializable> record;
    // The old body takes 42 * 29 * 2 + 2 = 2438 bytes, and the four bytes after it must stay
    // unread.
    EXPECT_EQ(ReadBody(DobotMagicianParameters{}, old + "tail", 9, &record), 2438u);
    auto& read = dynamic_cast<DobotMagicianParameters&>(*record);
    ASSERT_EQ(read.heights.width, 83);
    ASSERT_EQ(read.heights.height, 29);
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 83; ++x) {
            // Rows have to be copied one at a time. The 43rd stored height belongs to (0, 1); a
            // straight copy into the wider grid would put it at (42, 0), where no height is
            // expected.
            const std::int16_t expected = x >= 42 || (x + y) % 5 == 0 ? None : static_cast<std::int16_t>(y * 100 + x);
            ASSERT_EQ(read.heights.At(x, y), expected) << x << ", " << y;
        }
    EXPECT_EQ(read.GetHeight(-45, -15), None);
    // Grid index (1, 0), whose stored value is 0 * 100 + 1.
    EXPECT_EQ(read.GetHeight(-44, -15), 1);
    EXPECT_EQ(read.GetResolution(), 2);
    EXPECT_TRUE(read.IsOrthogonal());

    // Saved again it is today's 4824-byte body, which reads back the same.
    const std::string body = read.SerializeBinary();
    ASSERT_EQ(body.size(), 4824u);
    std::unique_ptr<ISerializable> again;
    EXPECT_EQ(ReadBody(DobotMagicianParameters{}, body, 10, &again), 4824u);
    EXPECT_EQ(again->SerializeBinary(), body);

    // Format 9 has no optional tail, so any shorter body must fail.
    ExpectEveryPrefixRefused(DobotMagicianParameters{}, old, 9);
}

TEST(DobotMagicianParameters, DamagedBodiesAreRefusedBeforeAnythingIsAllocated)
{
    ExpectEveryPrefixRefused(DobotMagicianParameters{}, DobotMagicianParameters{}.SerializeBinary());

    test::LogCapture quiet;
    // 83 x 30 is the near miss: it needs 4980 bytes of heights and 4816 follow the size. 65536 x
    // 65536 is 2^32 cells, which wraps to zero in 32 bits. INT32_MIN x -1 has a positive product,
    // so the signs must be checked separately and not through the product.
    struct Case
    {
        std::int32_t width, height;
    };
    // Sizes the bytes left cannot hold (the last would need 8 GB), and
    // negative sizes.
    for (Case c : {Case{83, 30}, Case{65536, 65536}, Case{INT32_MAX, INT32_MAX}, Case{-1, 29}, Case{83, -29},
                   Case{INT32_MIN, -1}}) {
        std::string body = Le(c.width) + Le(c.height) + std::string(83 * 29 * 2 + 2, '\0');
        EXPECT_THROW(ReadBody(DobotMagicianParameters{}, body), Error) << c.width << " x " << c.height;
    }

    // A refused body leaves the parameters as they were.
    DobotMagicianParameters parameters;
    parameters.heights.At(1, 1) = 77;
    const std::string before = parameters.SerializeBinary();
    // Only the final flag byte is cut off. The heights and level can be read by then, so this
    // catches a reader that stores them before the whole body has been accepted.
    std::string cut = before.substr(0, before.size() - 1);
    ByteView view(cut);
    EXPECT_THROW(parameters.DeserializeBinary(view, SerializeInfo()), Error);
    EXPECT_EQ(parameters.SerializeBinary(), before);
}

TEST(DobotMagicianParameters, CreateStateCountsCellsWithAHeight)
{
    DobotMagicianParameters parameters;
    // Ten cells along a slanted line, with heights 0 to 9; the zero counts as a height as well.
    for (int i = 0; i < 10; ++i)
        parameters.heights.At(i * 8, i * 2) = static_cast<std::int16_t>(i);
    parameters.SetResolution(2);
    parameters.SetOrthogonal(true); // the second pass is not counted

    auto created = parameters.CreateState();
    auto* state = dynamic_cast<DobotMagicianState*>(created.get());
    ASSERT_NE(state, nullptr);
    // Ten cells times 2 x 2 sub-cells at level 2.
    EXPECT_EQ(state->total, 40);
    EXPECT_EQ(state->done, 0);
    EXPECT_EQ(state->row, -15);
    EXPECT_EQ(state->column, -45);
    EXPECT_EQ(state->subColumn, 0);
    // One below the first sub-row, marking a scan that has not taken its first position.
    EXPECT_EQ(state->subRow, -1);
    EXPECT_FALSE(state->secondPass);
    EXPECT_EQ(state->lastTarget, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(state->parameters.SerializeBinary(), parameters.SerializeBinary());

    parameters.SetUseRail(true);
    // The switch to the rail cleared the ten earlier heights, so this single cell gives 4
    // positions at level 2, not 44.
    parameters.heights.At(119, 39) = 1;
    auto onRail = parameters.CreateState();
    auto& railState = dynamic_cast<DobotMagicianState&>(*onRail);
    EXPECT_EQ(railState.row, 0);
    EXPECT_EQ(railState.column, 0);
    EXPECT_EQ(railState.subRow, -1);
    EXPECT_EQ(railState.total, 4);
    // The flag is missing from the stored body but does travel with the copy held in memory.
    EXPECT_TRUE(railState.parameters.GetUseRail());
}

// The stored byte is returned and saved as it is, while calculations clamp it to 1 through 8. A
// stored 9 is used as 8, which gives 128 subdivisions a side and 128 * 128 = 16384 positions for
// the single cell.
TEST(DobotMagicianParameters, StoredLevelsAreUsedWithinOneToEight)
{
    DobotMagicianParameters parameters;
    parameters.heights.At(3, 3) = 10;
    std::string body = parameters.SerializeBinary();
    struct Case
    {
        std::uint8_t stored;
        int used;
    };
    for (Case c : {Case{0, 1}, Case{1, 1}, Case{8, 8}, Case{9, 8}, Case{255, 8}}) {
        SCOPED_TRACE(int{c.stored});
        // Offset 4822 is the level byte, right behind the 8-byte size and the 4814 bytes of
        // heights.
        body[4822] = static_cast<char>(c.stored);
        std::unique_ptr<ISerializable> record;
        ReadBody(DobotMagicianParameters{}, body, 28, &record);
        auto& read = dynamic_cast<DobotMagicianParameters&>(*record);
        EXPECT_EQ(read.GetResolution(), c.stored);
        EXPECT_EQ(read.GetSubdivisions(), 1 << (c.used - 1));
        const float cellSize = read.GetCellSize();
        EXPECT_TRUE(std::isfinite(cellSize) && cellSize > 0.0f);
        EXPECT_EQ(dynamic_cast<DobotMagicianState&>(*read.CreateState()).total, 1 << (2 * (c.used - 1)));
        EXPECT_EQ(read.SerializeBinary(), body);
    }
    // Levels set through the panel are stored unchecked and written as their low byte.
    parameters.SetResolution(-3);
    EXPECT_EQ(parameters.GetResolution(), -3);
    EXPECT_FLOAT_EQ(parameters.GetCellSize(), 0.0075f);
    // -3 as a low byte is 256 - 3 = 253, or 0xFD. In memory the negative level is used as 1, hence
    // the full cell size above.
    EXPECT_EQ(static_cast<std::uint8_t>(parameters.SerializeBinary()[4822]), 0xFD);
}

TEST(DobotMagicianState, ProgressResetCloneAndEmptyBody)
{
    DobotMagicianParameters parameters;
    parameters.heights.At(0, 0) = 1;
    parameters.heights.At(1, 0) = 1;
    auto created = parameters.CreateState();
    auto& state = dynamic_cast<DobotMagicianState&>(*created);
    state.row = 3;
    state.column = 4;
    state.subRow = 1;
    state.subColumn = 1;
    state.secondPass = true;
    state.done = 1;
    state.lastTarget = {0.1f, 0.2f, 0.3f};

    float progress = 0.0f;
    ASSERT_TRUE(state.GetProgress(progress));
    // One of two positions is done; the second pass does not enter into the total.
    EXPECT_FLOAT_EQ(progress, 0.5f);

    auto clone = state.Clone();
    auto& copy = dynamic_cast<DobotMagicianState&>(*clone);
    copy.parameters.heights.At(0, 0) = 99; // deep copy
    EXPECT_EQ(state.parameters.heights.At(0, 0), 1);

    state.Reset();
    EXPECT_EQ(state.row, -15);
    EXPECT_EQ(state.column, -45);
    EXPECT_EQ(state.subRow, -1);
    EXPECT_EQ(state.subColumn, 0);
    EXPECT_FALSE(state.secondPass);
    EXPECT_EQ(state.done, 0);
    EXPECT_EQ(state.total, 2);
    // Reset returns to the start cell and clears the counter, but the last target and the total
    // stay. The clone made earlier is unaffected and keeps its own counter.
    EXPECT_EQ(state.lastTarget, (std::array<float, 3>{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(copy.done, 1);

    EXPECT_EQ(state.SerializeBinary(), "");
    // The record has no body, so it consumes nothing and leaves the offered bytes to the next
    // reader.
    EXPECT_EQ(ReadBody(state, "anything"), 0u);
    auto read = ReadState(Tagged(state));
    ASSERT_NE(dynamic_cast<DobotMagicianState*>(read.get()), nullptr);
    EXPECT_EQ(Tagged(*read), Tagged(state));

    // No cell with a height: no progress to report rather than 0/0.
    progress = 0.25f;
    EXPECT_FALSE(DobotMagicianParameters{}.CreateState()->GetProgress(progress));
    EXPECT_FALSE(std::isnan(progress));
}

} // namespace
} // namespace qel
