/*
 * Checks how two scan parameter records and their in-memory progress states behave. A selection of
 * cells on a 42 by 29 grid, a flag for a second pass and, in V2, a subdivision level are written
 * to a fixed binary layout and read back at several format versions. CreateState then copies the
 * parameters into a state and works out its total, against which GetProgress measures the done
 * counter. The layout is 153 selection bytes, one flag byte from format 22 on, then four level
 * bytes in V2, so the byte offsets in the tests depend on that order.
 */
#include <cmath>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "RecordTestSupport.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1State.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2Parameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2State.h"

namespace qel {
namespace {

using test::ExpectEveryPrefixRefused;
using test::ReadBody;
using test::ReadParameters;
using test::ReadState;
using test::Tagged;

TEST(LinkoraV1Parameters, NewObjectSelectsNothingAndWrites154ZeroBytes)
{
    // The grid has 42 * 29 = 1218 cells at one bit each, which needs 153 bytes; the flag byte
    // brings the body to 154.
    LinkoraV1Parameters parameters;
    for (int row = 0; row < 29; ++row)
        for (int column = 0; column < 42; ++column)
            ASSERT_FALSE(parameters.IsCellSelected(column, row));
    EXPECT_EQ(parameters.CountSelectedCells(), 0);
    EXPECT_FALSE(parameters.IsOrthogonal());
    EXPECT_EQ(parameters.SerializeBinary(), std::string(154, '\0'));
    EXPECT_FLOAT_EQ(parameters.GetCellSize(), 0.0075f);

    // The area covers the whole grid even with nothing selected: 42 * 0.0075 = 0.315 and 29 *
    // 0.0075 = 0.2175. The comparison is exact, so a change in the order of the float arithmetic
    // can break it.
    std::array<float, 3> lower{}, upper{};
    ASSERT_TRUE(parameters.GetScanArea(lower, upper));
    EXPECT_EQ(lower, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(upper, (std::array<float, 3>{0.315f, 0.2175f, 0.0f}));
}

TEST(LinkoraV1Parameters, CellsLandOnTheirBodyBits)
{
    struct Case
    {
        int column, row;
        std::size_t byte;
        int bit;
    };
    // A cell's bit number is row * 42 + column, counted from the lowest bit of each byte. Cell
    // (41, 28) is 1217, so byte 152, bit 1; cell (0, 1) is 42, so byte 5, bit 2. Columns 31 and 32
    // sit on either side of a byte boundary.
    for (Case c : {Case{41, 28, 152, 1}, Case{0, 1, 5, 2}, Case{0, 0, 0, 0}, Case{31, 0, 3, 7}, Case{32, 0, 4, 0}}) {
        SCOPED_TRACE(testing::Message() << "cell (" << c.column << ", " << c.row << ")");
        LinkoraV1Parameters parameters;
        parameters.SetCellSelected(c.column, c.row, true);
        std::string expected(154, '\0');
        expected[c.byte] = static_cast<char>(1 << c.bit);
        EXPECT_EQ(parameters.SerializeBinary(), expected);
        EXPECT_EQ(parameters.CountSelectedCells(), 1);

        auto copy = ReadParameters(Tagged(parameters));
        auto* read = dynamic_cast<LinkoraV1Parameters*>(copy.get());
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(read->IsCellSelected(c.column, c.row));
        EXPECT_EQ(read->CountSelectedCells(), 1);

        // Clearing must remove exactly the bit that was set, which brings the body back to all
        // zeros.
        parameters.SetCellSelected(c.column, c.row, false);
        EXPECT_EQ(parameters.SerializeBinary(), std::string(154, '\0'));
    }
}

TEST(LinkoraV1Parameters, CellsOutsideTheGridAreNeitherReadNorWritten)
{
    LinkoraV1Parameters parameters;
    // Column and row must each be checked, not just the combined bit number: (42, 0) would give
    // 42, which is cell (0, 1), and (-1, 3) would give 125, which is cell (41, 2). (0, 29) would
    // give 1218, the first spare bit of byte 152.
    for (auto [column, row] : {std::pair{42, 0}, {0, 29}, {-1, 3}, {3, -1}}) {
        parameters.SetCellSelected(column, row, true);
        EXPECT_FALSE(parameters.IsCellSelected(column, row)) << column << ", " << row;
    }
    EXPECT_EQ(parameters.SerializeBinary(), std::string(154, '\0'));
}

TEST(LinkoraV1Parameters, RoundTripKeepsEveryBitIncludingTheSpareOnes)
{
    // Every selection byte set, the spare top bits of byte 152 included:
    // they carry no cell but must come back as they were stored.
    std::string body(153, '\xA5');
    body[152] = static_cast<char>(0xFE);
    body.push_back('\1');
    std::unique_ptr<ISerializable> record;
    // The selection is read as raw bytes, so the spare bits survive. 0xA5 has bits 0, 2, 5 and 7
    // set, hence cell 0 is selected and cell 1 is not.
    EXPECT_EQ(ReadBody(LinkoraV1Parameters{}, body, 28, &record), 154u);
    auto& parameters = dynamic_cast<LinkoraV1Parameters&>(*record);
    EXPECT_EQ(parameters.SerializeBinary(), body);
    EXPECT_TRUE(parameters.IsOrthogonal());
    EXPECT_TRUE(parameters.IsCellSelected(0, 0));
    EXPECT_FALSE(parameters.IsCellSelected(1, 0));
    EXPECT_FALSE(parameters.IsCellSelected(40, 28)) << "cell 1216 is bit 0 of byte 152";
    EXPECT_TRUE(parameters.IsCellSelected(41, 28)) << "cell 1217 is bit 1 of byte 152";
    // 152 bytes of 0xA5 (4 bits each) plus bit 1 of 0xFE; bits 2..7 count nothing.
    EXPECT_EQ(parameters.CountSelectedCells(), 152 * 4 + 1);

    auto copy = ReadParameters(Tagged(parameters));
    EXPECT_EQ(Tagged(*copy), Tagged(parameters));
}

TEST(LinkoraV1Parameters, InterleaveFlagIsReadFromFormat22On)
{
    std::string body(153, '\0');
    body.push_back('\1');
    struct Case
    {
        std::int32_t version;
        std::size_t consumed;
        bool orthogonal;
    };
    // The same 154 bytes are offered each time. At version 21 the reader stops after 153, leaves
    // the last byte to whatever follows and keeps the flag false; from 22 on it takes that byte as
    // the flag.
    for (Case c : {Case{21, 153, false}, Case{22, 154, true}, Case{28, 154, true}}) {
        std::unique_ptr<ISerializable> record;
        EXPECT_EQ(ReadBody(LinkoraV1Parameters{}, body, c.version, &record), c.consumed) << c.version;
        EXPECT_EQ(dynamic_cast<LinkoraV1Parameters&>(*record).IsOrthogonal(), c.orthogonal) << c.version;
    }
    // An old body is 153 bytes long and loads.
    EXPECT_EQ(ReadBody(LinkoraV1Parameters{}, std::string_view(body).substr(0, 153), 21), 153u);
}

TEST(LinkoraV1Parameters, EveryTruncatedBodyIsRefusedAndLeavesTheObjectAlone)
{
    LinkoraV1Parameters parameters;
    parameters.SetCellSelected(41, 28, true);
    parameters.SetOrthogonal(true);
    const std::string body = parameters.SerializeBinary();
    ExpectEveryPrefixRefused(LinkoraV1Parameters{}, body, 28);
    // At version 21 the complete body is 153 bytes. The line before covers that same length at
    // version 28, where it must be refused because the flag is missing.
    ExpectEveryPrefixRefused(LinkoraV1Parameters{}, body.substr(0, 153), 21);

    test::LogCapture quiet;
    LinkoraV1Parameters target = parameters;
    // 100 bytes end inside the 153 selection bytes, so the read fails before the flag is reached.
    // The target must still serialize to its earlier body afterwards.
    std::string zeros(100, '\0');
    ByteView view(zeros);
    EXPECT_THROW(target.DeserializeBinary(view, SerializeInfo(28)), Error);
    EXPECT_EQ(target.SerializeBinary(), body);
    EXPECT_TRUE(quiet.Contains("Deserialization ERROR"));
}

TEST(LinkoraV1Parameters, CreateStateCountsBothPasses)
{
    LinkoraV1Parameters parameters;
    // The columns 0, 4, ... 36 are all different, so this selects ten separate cells and none is
    // counted twice.
    for (int i = 0; i < 10; ++i)
        parameters.SetCellSelected(i * 4, i * 3 % 29, true);
    parameters.SetOrthogonal(true);

    // With the flag set each cell is visited in two passes, so the total is 10 * 2 = 20. Column -1
    // is the position before the first cell, so a fresh state has visited nothing.
    auto created = parameters.CreateState();
    auto* state = dynamic_cast<LinkoraV1State*>(created.get());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->total, 20);
    EXPECT_EQ(state->done, 0);
    EXPECT_EQ(state->column, -1);
    EXPECT_EQ(state->row, 0);
    EXPECT_FALSE(state->secondPass);
    EXPECT_EQ(state->parameters.SerializeBinary(), parameters.SerializeBinary());

    // The total is fixed when the state is created, so a change to the flag shows only in a newly
    // created state.
    parameters.SetOrthogonal(false);
    EXPECT_EQ(dynamic_cast<LinkoraV1State&>(*parameters.CreateState()).total, 10);
}

TEST(LinkoraV1State, ProgressResetAndEmptyBody)
{
    LinkoraV1Parameters parameters;
    parameters.SetCellSelected(1, 1, true);
    parameters.SetCellSelected(2, 1, true);
    auto created = parameters.CreateState();
    auto& state = dynamic_cast<LinkoraV1State&>(*created);
    state.row = 7;
    state.column = 12;
    state.secondPass = true;
    // One of two selected cells is done, which gives a progress of 0.5.
    state.done = 1;

    float progress = -1.0f;
    EXPECT_TRUE(state.GetProgress(progress));
    EXPECT_FLOAT_EQ(progress, 0.5f);

    // Reset rewinds position, pass and done counter, but total and the copied parameters must
    // stay, or the scan could not be started again from the same state.
    state.Reset();
    EXPECT_EQ(state.row, 0);
    EXPECT_EQ(state.column, -1);
    EXPECT_FALSE(state.secondPass);
    EXPECT_EQ(state.done, 0);
    EXPECT_EQ(state.total, 2);
    EXPECT_TRUE(state.parameters.IsCellSelected(2, 1));

    // The state lives in memory only: an empty body, and reading one changes nothing.
    EXPECT_EQ(state.SerializeBinary(), "");
    state.done = 1;
    // The body has no fields, so none of the 7 bytes offered may be consumed; in a longer stream
    // they would belong to the next record.
    EXPECT_EQ(ReadBody(state, "ignored"), 0u);
    auto copy = ReadState(Tagged(state));
    ASSERT_NE(dynamic_cast<LinkoraV1State*>(copy.get()), nullptr);
    EXPECT_EQ(Tagged(*copy), Tagged(state));
}

TEST(LinkoraStates, NoSelectedCellMeansNoProgressRatherThanNaN)
{
    // With a total of 0 the quotient would be 0 / 0. GetProgress reports failure through its
    // return value instead, and the output must not become NaN.
    float progress = 0.25f;
    EXPECT_FALSE(LinkoraV1Parameters{}.CreateState()->GetProgress(progress));
    EXPECT_FALSE(LinkoraV2Parameters{}.CreateState()->GetProgress(progress));
    EXPECT_FALSE(std::isnan(progress));
}

TEST(LinkoraV2Parameters, BodyIsTheV1BodyFollowedByTheLevel)
{
    LinkoraV2Parameters parameters;
    parameters.SetCellSelected(41, 28, true);
    parameters.SetOrthogonal(true);
    parameters.SetResolution(3);
    const std::string body = parameters.SerializeBinary();
    ASSERT_EQ(body.size(), 158u);
    // The qualified call bypasses virtual dispatch. A plain call through the base reference would
    // reach the V2 override and return all 158 bytes.
    EXPECT_EQ(body.substr(0, 154), static_cast<const LinkoraV1Parameters&>(parameters).LinkoraV1Parameters::SerializeBinary());
    // The level is a 32-bit integer, lowest byte first. The explicit length is needed because the
    // literal contains zero bytes, at which the string would otherwise end.
    EXPECT_EQ(body.substr(154), std::string("\x03\x00\x00\x00", 4));
    EXPECT_EQ(body[152], '\x02');

    const std::string tagged = Tagged(parameters);
    auto copy = ReadParameters(tagged);
    auto* read = dynamic_cast<LinkoraV2Parameters*>(copy.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetResolution(), 3);
    EXPECT_TRUE(read->IsOrthogonal());
    EXPECT_TRUE(read->IsCellSelected(41, 28));
    EXPECT_EQ(Tagged(*read), tagged);

    // Format 21 has no flag byte: 153 + 4 bytes.
    std::string old = body.substr(0, 153) + body.substr(154);
    // Without the flag byte the level starts at offset 153 rather than 154, so a reader that
    // ignored the version would take the level's first byte as the flag.
    std::unique_ptr<ISerializable> record;
    EXPECT_EQ(ReadBody(LinkoraV2Parameters{}, old, 21, &record), 157u);
    EXPECT_EQ(dynamic_cast<LinkoraV2Parameters&>(*record).GetResolution(), 3);
    EXPECT_FALSE(dynamic_cast<LinkoraV2Parameters&>(*record).IsOrthogonal());

    ExpectEveryPrefixRefused(LinkoraV2Parameters{}, body, 28);
    ExpectEveryPrefixRefused(LinkoraV2Parameters{}, old, 21);
}

TEST(LinkoraV2Parameters, LevelSetsCellSizeAndPositionCount)
{
    LinkoraV2Parameters parameters;
    EXPECT_EQ(parameters.GetResolution(), 1);
    for (int i = 0; i < 10; ++i)
        parameters.SetCellSelected(i, 0, true);
    struct Case
    {
        int level;
        bool orthogonal;
        float cellSize;
        std::int32_t total;
    };
    // Each level halves the cell edge, so a cell holds 4^(level - 1) positions. Level 2 gives 10 *
    // 4 = 40, and level 3 with the second pass gives 10 * 16 * 2 = 320.
    for (Case c : {Case{1, false, 0.0075f, 10}, Case{2, false, 0.00375f, 40}, Case{3, true, 0.001875f, 320}}) {
        parameters.SetResolution(c.level);
        parameters.SetOrthogonal(c.orthogonal);
        EXPECT_FLOAT_EQ(parameters.GetCellSize(), c.cellSize) << c.level;
        auto created = parameters.CreateState();
        auto& state = dynamic_cast<LinkoraV2State&>(*created);
        EXPECT_EQ(state.total, c.total) << c.level;
        EXPECT_EQ(state.parameters.GetResolution(), c.level);
        EXPECT_EQ(state.column, -1);
        EXPECT_EQ(state.subIndex, 0);
    }
}

TEST(LinkoraV2Parameters, LevelsOutsideTheirRangeAreUsedWithinItAndKeptAsStored)
{
    // Level 0 or a negative level must not shift by a negative count, a huge
    // one must not overflow: the computations use the level within 1..8.
    LinkoraV2Parameters parameters;
    parameters.SetCellSelected(5, 5, true);
    struct Case
    {
        std::int32_t stored;
        int used;
    };
    for (Case c : {Case{0, 1}, Case{-7, 1}, Case{9, 8}, Case{1000, 8}, Case{INT32_MIN, 1}, Case{INT32_MAX, 8}}) {
        SCOPED_TRACE(c.stored);
        std::string body = LinkoraV2Parameters{}.SerializeBinary();
        // Overwrites the four level bytes after the 154-byte V1 part with the integer's memory
        // image, which matches the stored order on a little-endian host.
        body.replace(154, 4, reinterpret_cast<const char*>(&c.stored), 4);
        std::unique_ptr<ISerializable> record;
        ReadBody(parameters, body, 28, &record);
        auto& read = dynamic_cast<LinkoraV2Parameters&>(*record);
        EXPECT_EQ(read.GetResolution(), c.stored);
        EXPECT_EQ(read.GetSubdivisions(), 1 << (c.used - 1));
        EXPECT_FLOAT_EQ(read.GetCellSize(), 0.0075f / static_cast<float>(1 << (c.used - 1)));
        // The range limit applies to the computations only; writing the record back must reproduce
        // the level as it was read.
        EXPECT_EQ(read.SerializeBinary(), body);

        // Reading the empty body replaced the selection cloned from the prototype, so the cell has
        // to be selected again.
        read.SetCellSelected(5, 5, true);
        read.SetOrthogonal(true);
        // One cell in two passes gives 2 * 4^(used - 1) positions. For level 8 that is 2 << 14 =
        // 32768, or 128 * 128 positions per pass.
        EXPECT_EQ(dynamic_cast<LinkoraV2State&>(*read.CreateState()).total, 2 << (2 * (c.used - 1)));
    }
}

TEST(LinkoraV2State, ResetRewindsEveryCounterAndKeepsTheScan)
{
    LinkoraV2Parameters parameters;
    parameters.SetCellSelected(3, 2, true);
    parameters.SetResolution(2);
    auto created = parameters.CreateState();
    auto& state = dynamic_cast<LinkoraV2State&>(*created);
    state.row = 2;
    state.column = 3;
    state.subIndex = 3;
    state.secondPass = true;
    // Level 2 splits the single cell into 4 positions, so 3 done gives 0.75.
    state.done = 3;

    float progress = 0.0f;
    ASSERT_TRUE(state.GetProgress(progress));
    EXPECT_FLOAT_EQ(progress, 0.75f);

    // Cloned before Reset, so that counters shared between the two objects would show up as zeros
    // in the clone.
    auto clone = state.Clone();
    state.Reset();
    EXPECT_EQ(state.row, 0);
    EXPECT_EQ(state.column, -1);
    EXPECT_EQ(state.subIndex, 0);
    EXPECT_FALSE(state.secondPass);
    EXPECT_EQ(state.done, 0);
    EXPECT_EQ(state.total, 4);
    EXPECT_EQ(state.parameters.GetResolution(), 2);

    // The clone is independent of the original.
    auto& copy = dynamic_cast<LinkoraV2State&>(*clone);
    EXPECT_EQ(copy.subIndex, 3);
    EXPECT_EQ(copy.done, 3);
    EXPECT_EQ(state.SerializeBinary(), "");
}

TEST(LinkoraV2Parameters, V1ParametersCanBeMadeFromTheV1Part)
{
    LinkoraV2Parameters v2;
    v2.SetCellSelected(10, 20, true);
    v2.SetOrthogonal(true);
    v2.SetResolution(4);
    // Copies only the V1 base part, so the level is dropped and the result is a true V1 object
    // with its own type tag. Its cell size is the full 0.0075 again, although level 4 divided it
    // by 8.
    LinkoraV1Parameters v1(v2);
    EXPECT_EQ(v1.GetTypeTag(), "LK1SP");
    EXPECT_TRUE(v1.IsCellSelected(10, 20));
    EXPECT_TRUE(v1.IsOrthogonal());
    EXPECT_FLOAT_EQ(v1.GetCellSize(), 0.0075f);
    EXPECT_EQ(v1.SerializeBinary(), v2.SerializeBinary().substr(0, 154));
}

} // namespace
} // namespace qel
