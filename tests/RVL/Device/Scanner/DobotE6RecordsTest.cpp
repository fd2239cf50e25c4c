/*
 * Checks the settings and progress records of the E6 scanner: their defaults, byte layout,
 * tolerance of shorter bodies, and derived grid values. Settings are serialized to a body, cut or
 * patched at known offsets, and read back, so the offsets below must follow the layout. That
 * layout is a sized height grid, a level and a flag, a sized cell-state grid, the origin plane, a
 * robot block and three trailing values. CreateState turns settings into a progress record that
 * carries its own copy of them, and that record writes no bytes of its own.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "RecordTestSupport.h"
#include "support/ByteStrings.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6State.h"

namespace qel {
namespace {

using test::ExpectEveryPrefixRefused;
using test::ExpectPrefixes;
using test::Le;
using test::ReadBody;
using test::ReadParameters;
using test::ReadState;
using test::Tagged;

using Parameters = DobotMagicianE6Parameters;
// The 8 bytes are the grid's width and height as 32-bit integers, followed by 77 * 77 heights of
// two bytes: 8 + 11858 = 11866. The level byte sits at this offset and the orthogonal flag right
// after it.
constexpr std::size_t HeightsEnd = 8 + 77 * 77 * 2; // 11866
constexpr std::size_t FlagsEnd = HeightsEnd + 2;    // an early project ends here

// Every field away from its default, a 3 x 2 reachability map included.
Parameters EditedParameters()
{
    Parameters p;
    p.heights.At(0, 0) = 15;
    p.heights.At(76, 76) = -20;
    // Zero is a real height, distinct from NoHeight, and has to survive the round trip as such.
    p.heights.At(38, 38) = 0;
    p.resolution = 2;
    p.orthogonal = true;
    p.cellStates.Resize(3, 2, ScannerCellState::Selected);
    // The last cell of a grid that is not square: a reader that swapped width and height would put
    // this value elsewhere.
    p.cellStates.At(2, 1) = ScannerCellState::OutOfRangeRobot;
    p.originPose = {300.5, -12.25, 140.0, 179.5, 0.5, -90.0};
    p.orientation = {0.5, 0.5, -0.5, 0.5};
    p.originFromRobot = true;
    p.robotToolZ = 152.75;
    p.robotToolPose = {1, 2, 3, 4, 5, 6};
    p.referenceSet = true;
    p.referencePoint = {7, 8, 9};
    p.referenceNormal = {0, 0, -1};
    p.maxTargetZ = 160.5;
    p.minTargetZ = 120.25;
    p.jogStep = 2.5;
    return p;
}

// Covers the plane, the robot block and the three trailing values, the parts an early body may
// lack. The cell-state grid is not checked here, so callers test it themselves.
void ExpectDefaultTail(const Parameters& p)
{
    const Parameters defaults;
    EXPECT_EQ(p.originPose, defaults.originPose);
    EXPECT_EQ(p.orientation, defaults.orientation);
    EXPECT_FALSE(p.originFromRobot);
    EXPECT_EQ(p.robotToolZ, 0.0);
    EXPECT_EQ(p.robotToolPose, defaults.robotToolPose);
    EXPECT_FALSE(p.referenceSet);
    EXPECT_EQ(p.referencePoint, defaults.referencePoint);
    EXPECT_EQ(p.referenceNormal, (std::array<double, 3>{-1.0, 0.0, 0.0}));
    EXPECT_EQ(p.maxTargetZ, -1.0);
    EXPECT_EQ(p.minTargetZ, -1.0);
    EXPECT_EQ(p.jogStep, 7.5);
}

// The size adds up as 11868 bytes through the flags, 8 for an empty cell-state grid, 80 for the
// origin plane, 106 for the robot block and 24 for the last three doubles: 12086.
TEST(DobotMagicianE6Parameters, NewObjectHasTheDefaultsAndA12086ByteBody)
{
    Parameters p;
    EXPECT_EQ(p.heights.width, 77);
    EXPECT_EQ(p.heights.height, 77);
    for (std::size_t i = 0; i < p.heights.CellCount(); ++i)
        ASSERT_EQ(p.heights.Data()[i], Parameters::NoHeight);
    EXPECT_TRUE(p.cellStates.IsEmpty());
    EXPECT_EQ(p.originPose, (std::array<double, 6>{330, 0, 150, 180, 0, 0}));
    EXPECT_EQ(p.orientation, (std::array<double, 4>{1, 0, 0, 0}));
    EXPECT_EQ(p.GetResolution(), 1);
    EXPECT_FALSE(p.IsOrthogonal());
    ExpectDefaultTail(p);

    const std::string body = p.SerializeBinary();
    EXPECT_EQ(body.size(), 12086u);
    // Level 1 and a cleared flag, then the 0 x 0 size of the cell-state grid. The explicit length
    // is needed because a plain literal would end at its zero byte.
    EXPECT_EQ(body.substr(HeightsEnd, 2 + 8), std::string("\x01\x00", 2) + std::string(8, '\0'));

    const std::string tagged = Tagged(p);
    auto copy = ReadParameters(tagged);
    // The caller only gets a base pointer, so the cast proves that the tag led to the right class.
    ASSERT_NE(dynamic_cast<Parameters*>(copy.get()), nullptr);
    EXPECT_EQ(Tagged(*copy), tagged);
}

TEST(DobotMagicianE6Parameters, EveryFieldRoundTrips)
{
    const Parameters p = EditedParameters();
    const std::string tagged = Tagged(p);
    auto copy = ReadParameters(tagged);
    auto* read = dynamic_cast<Parameters*>(copy.get());
    ASSERT_NE(read, nullptr);
    // Comparing bytes first catches any difference in what is stored. The field checks below are
    // still needed, because a field left out of both writing and reading would leave the bytes
    // equal.
    EXPECT_EQ(Tagged(*read), tagged);

    EXPECT_EQ(read->heights.At(0, 0), 15);
    EXPECT_EQ(read->heights.At(76, 76), -20);
    EXPECT_EQ(read->heights.At(38, 38), 0);
    EXPECT_EQ(read->heights.At(1, 0), Parameters::NoHeight);
    EXPECT_EQ(read->GetResolution(), 2);
    EXPECT_TRUE(read->IsOrthogonal());
    ASSERT_EQ(read->cellStates.width, 3);
    ASSERT_EQ(read->cellStates.height, 2);
    EXPECT_EQ(read->cellStates.At(0, 0), ScannerCellState::Selected);
    EXPECT_EQ(read->cellStates.At(2, 1), ScannerCellState::OutOfRangeRobot);
    EXPECT_EQ(read->originPose, p.originPose);
    EXPECT_EQ(read->orientation, p.orientation);
    EXPECT_TRUE(read->originFromRobot);
    EXPECT_EQ(read->robotToolZ, p.robotToolZ);
    EXPECT_EQ(read->robotToolPose, p.robotToolPose);
    EXPECT_TRUE(read->referenceSet);
    EXPECT_EQ(read->referencePoint, p.referencePoint);
    EXPECT_EQ(read->referenceNormal, p.referenceNormal);
    EXPECT_EQ(read->maxTargetZ, p.maxTargetZ);
    EXPECT_EQ(read->minTargetZ, p.minTargetZ);
    EXPECT_EQ(read->jogStep, p.jogStep);

    // Clone and copies are deep.
    auto clone = p.Clone();
    auto& cloned = dynamic_cast<Parameters&>(*clone);
    cloned.heights.At(0, 0) = 1;
    cloned.cellStates.At(0, 0) = ScannerCellState::Unselected;
    EXPECT_EQ(p.heights.At(0, 0), 15);
    EXPECT_EQ(p.cellStates.At(0, 0), ScannerCellState::Selected);
}

TEST(DobotMagicianE6Parameters, EarlyBodiesLoadWithTheDefaultTail)
{
    const std::string body = EditedParameters().SerializeBinary();

    // Ends right after the flags: an early project.
    std::unique_ptr<ISerializable> record;
    // ReadBody returns how many bytes were consumed, so this also shows that the reader stopped
    // exactly at the end of the early body.
    EXPECT_EQ(ReadBody(Parameters{}, body.substr(0, FlagsEnd), 28, &record), FlagsEnd);
    auto& early = dynamic_cast<Parameters&>(*record);
    EXPECT_EQ(early.heights.At(0, 0), 15);
    EXPECT_EQ(early.GetResolution(), 2);
    EXPECT_TRUE(early.IsOrthogonal());
    EXPECT_TRUE(early.cellStates.IsEmpty());
    ExpectDefaultTail(early);

    // Cell states and plane, then fewer than the 106 bytes of the robot
    // block: the block and the three values after it keep their defaults,
    // even though 8 or more bytes are left.
    const std::size_t planeEnd = FlagsEnd + 8 + 6 + 48 + 32;
    // The offset adds the 8-byte grid size, 3 * 2 one-byte states, six doubles of pose and four of
    // orientation. With 105 bytes after it, one short of the robot block, reading stops at
    // planeEnd and leaves those bytes unconsumed.
    EXPECT_EQ(ReadBody(Parameters{}, body.substr(0, planeEnd + 105), 28, &record), planeEnd);
    auto& partial = dynamic_cast<Parameters&>(*record);
    EXPECT_EQ(partial.cellStates.width, 3);
    EXPECT_EQ(partial.originPose, EditedParameters().originPose);
    EXPECT_EQ(partial.orientation, EditedParameters().orientation);
    EXPECT_FALSE(partial.originFromRobot);
    EXPECT_EQ(partial.maxTargetZ, -1.0);
    EXPECT_EQ(partial.minTargetZ, -1.0);
    EXPECT_EQ(partial.jogStep, 7.5);

    // Robot block and only the first trailing value.
    EXPECT_EQ(ReadBody(Parameters{}, body.substr(0, planeEnd + 106 + 15), 28, &record), planeEnd + 114);
    // Of the 15 bytes after the robot block, 8 form maxTargetZ. The remaining 7 are too few for
    // another double, so consumption ends at planeEnd + 106 + 8.
    auto& oneValue = dynamic_cast<Parameters&>(*record);
    EXPECT_TRUE(oneValue.referenceSet);
    EXPECT_EQ(oneValue.maxTargetZ, 160.5);
    EXPECT_EQ(oneValue.minTargetZ, -1.0);
    EXPECT_EQ(oneValue.jogStep, 7.5);
}

TEST(DobotMagicianE6Parameters, TruncatedGridsAreRefusedAndTheTailIsTolerant)
{
    // The heights and the two flags are required; once the cell-state grid
    // begins it must be whole; the parts after it are read only when they
    // are complete.
    const std::string body = Parameters{}.SerializeBinary();
    const std::size_t cellStatesEnd = FlagsEnd + 8;
    // The predicate names the prefix lengths that must be refused. Length FlagsEnd itself is
    // accepted, since a body may stop there, but one to seven bytes more would be a broken grid
    // size.
    ExpectPrefixes(Parameters{}, body, 28,
                   [&](std::size_t n) { return n < FlagsEnd || (n > FlagsEnd && n < cellStatesEnd); });

    // The same with a non-empty reachability map.
    const std::string edited = EditedParameters().SerializeBinary();
    const std::size_t editedStatesEnd = FlagsEnd + 8 + 6;
    // The range now includes the six state bytes, so a complete size with missing cells must fail
    // too. One byte past the grid is enough to show that reading succeeds again.
    ExpectPrefixes(Parameters{}, edited.substr(0, editedStatesEnd + 1), 28,
                   [&](std::size_t n) { return n < FlagsEnd || (n > FlagsEnd && n < editedStatesEnd); });
}

TEST(DobotMagicianE6Parameters, DamagedBodiesAreRefused)
{
    test::LogCapture quiet;
    // Builds a grid header. With 12000 bytes behind it, 77 x 78 is the near miss, needing 12012.
    // The huge sizes have byte counts that do not fit in 32 bits, so a wrapped product must not
    // pass the size check.
    auto grid = [](std::int32_t w, std::int32_t h) { return Le(w) + Le(h); };
    // Height grids the body cannot hold, and negative sizes.
    for (auto [w, h] : {std::pair{77, 78}, {100000, 100000}, {INT32_MAX, 2}, {-77, 77}})
        EXPECT_THROW(ReadBody(Parameters{}, grid(w, h) + std::string(12000, '\0')), Error) << w << " x " << h;
    // A cell-state grid larger than what is left.
    std::string body = Parameters{}.SerializeBinary();
    // Overwrites the empty 0 x 0 size. The grid now claims 5929 one-byte cells while only 210
    // bytes follow it.
    body.replace(FlagsEnd, 8, grid(77, 77));
    EXPECT_THROW(ReadBody(Parameters{}, body), Error);

    // Refused bodies leave the object as it was.
    Parameters p = EditedParameters();
    const std::string before = p.SerializeBinary();
    ByteView view(body);
    // The heights and flags of this body are readable and the failure comes after them. A reader
    // that assigned fields as it went would already have replaced the edited heights, so values
    // must be committed only once reading has succeeded.
    EXPECT_THROW(p.DeserializeBinary(view, SerializeInfo()), Error);
    EXPECT_EQ(p.SerializeBinary(), before);
}

// The body is the same in each attempt, so the version number alone decides. Format 10 is the
// lowest accepted.
TEST(DobotMagicianE6Parameters, FormatsBefore10AreOutdated)
{
    const std::string body = Parameters{}.SerializeBinary();
    for (std::int32_t version : {0, 4, 9}) {
        try {
            ReadBody(Parameters{}, body, version);
            ADD_FAILURE() << "format " << version << " was read";
        } catch (const Error& error) {
            EXPECT_TRUE(error.Text().ends_with(") Project format is outdated")) << error.Text();
        }
    }
    EXPECT_EQ(ReadBody(Parameters{}, body, 10), body.size());
}

TEST(DobotMagicianE6Parameters, LevelSetsGridCellSizeAndPositionCount)
{
    Parameters p;
    std::array<float, 3> lower{}, upper{};
    ASSERT_TRUE(p.GetScanArea(lower, upper));
    // The bounds are whole cells of 0.0075: -38 * 0.0075 = -0.285 and 39 * 0.0075 = 0.2925, which
    // together span 77 cells. Height is unbounded in both directions.
    EXPECT_EQ(lower, (std::array<float, 3>{-0.285f, -0.285f, -std::numeric_limits<float>::infinity()}));
    EXPECT_EQ(upper, (std::array<float, 3>{0.2925f, 0.2925f, std::numeric_limits<float>::infinity()}));

    for (int i = 0; i < 5; ++i)
        p.heights.At(i, i) = 10;
    p.cellStates.Resize(77, 77, ScannerCellState::Unselected); // counted all the same
    EXPECT_EQ(p.GetGridSize(), 77);
    EXPECT_FLOAT_EQ(p.GetCellSize(), 0.0075f);
    // The five diagonal cells with a height give 5, whatever the cell-state grid says.
    EXPECT_EQ(dynamic_cast<DobotMagicianE6State&>(*p.CreateState()).total, 5);

    p.resolution = 2;
    EXPECT_EQ(p.GetGridSize(), 154);
    EXPECT_FLOAT_EQ(p.GetCellSize(), 0.00375f);
    // Level 2 splits each height cell into 2 x 2, so 5 cells become 20 positions. The orthogonal
    // option then doubles that to 40, because the second pass is counted here.
    EXPECT_EQ(dynamic_cast<DobotMagicianE6State&>(*p.CreateState()).total, 20);
    p.SetOrthogonal(true);
    auto created = p.CreateState();
    auto& state = dynamic_cast<DobotMagicianE6State&>(*created);
    EXPECT_EQ(state.total, 40);
    EXPECT_EQ(state.done, 0);
    EXPECT_EQ(state.currentIndex, -1);
    EXPECT_FALSE(state.secondPass);
    EXPECT_TRUE(state.cells.empty());
    EXPECT_EQ(state.parameters.SerializeBinary(), p.SerializeBinary());
}

// The stored byte is kept and written back unchanged, while calculations clamp it to the range 1
// to 6. For a stored 255 the used level is 6: the grid has 77 * 32 = 2464 cells a side, and the
// single height cell yields 32 * 32 = 1024 positions.
TEST(DobotMagicianE6Parameters, StoredLevelsAreUsedWithinOneToSix)
{
    Parameters p;
    p.heights.At(3, 3) = 10;
    std::string body = p.SerializeBinary();
    struct Case
    {
        std::uint8_t stored;
        int used;
    };
    for (Case c : {Case{0, 1}, Case{6, 6}, Case{7, 6}, Case{255, 6}}) {
        // Converted to int so that the trace prints a number; an 8-bit value would be streamed as
        // a character.
        SCOPED_TRACE(int{c.stored});
        body[HeightsEnd] = static_cast<char>(c.stored);
        std::unique_ptr<ISerializable> record;
        ReadBody(Parameters{}, body, 28, &record);
        auto& read = dynamic_cast<Parameters&>(*record);
        EXPECT_EQ(read.GetResolution(), c.stored);
        EXPECT_EQ(read.GetGridSize(), 77 << (c.used - 1));
        EXPECT_FLOAT_EQ(read.GetCellSize(), 0.0075f / static_cast<float>(1 << (c.used - 1)));
        EXPECT_EQ(dynamic_cast<DobotMagicianE6State&>(*read.CreateState()).total, 1 << (2 * (c.used - 1)));
        EXPECT_EQ(read.SerializeBinary(), body);
    }
}

TEST(DobotMagicianE6State, ProgressResetCloneAndEmptyBody)
{
    Parameters p;
    p.heights.At(0, 0) = 10;
    p.heights.At(1, 0) = 10;
    auto created = p.CreateState();
    auto& state = dynamic_cast<DobotMagicianE6State&>(*created);
    // Filled by hand, since CreateState leaves the list empty.
    state.cells = {0, 1};
    state.currentIndex = 1;
    state.done = 1;
    state.secondPass = true;

    float progress = 0.0f;
    ASSERT_TRUE(state.GetProgress(progress));
    // One of the two cells with a height is done.
    EXPECT_FLOAT_EQ(progress, 0.5f);

    auto clone = state.Clone();
    auto& copy = dynamic_cast<DobotMagicianE6State&>(*clone);
    copy.cells.push_back(2);
    copy.parameters.heights.At(0, 0) = 1;
    EXPECT_EQ(state.cells.size(), 2u);
    EXPECT_EQ(state.parameters.heights.At(0, 0), 10);

    state.Reset();
    EXPECT_EQ(state.currentIndex, -1);
    EXPECT_EQ(state.done, 0);
    EXPECT_FALSE(state.secondPass);
    // Reset rewinds the position, the counter and the pass, but keeps the cell list and the total.
    EXPECT_EQ(state.cells, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(state.total, 2);

    EXPECT_EQ(state.SerializeBinary(), "");
    // Nothing is consumed even when bytes are offered, so whatever follows the record in a stream
    // stays in place.
    EXPECT_EQ(ReadBody(state, "anything"), 0u);
    auto read = ReadState(Tagged(state));
    ASSERT_NE(dynamic_cast<DobotMagicianE6State*>(read.get()), nullptr);
    EXPECT_EQ(Tagged(*read), Tagged(state));

    // No cell with a height: no progress instead of 0/0.
    progress = 0.25f;
    EXPECT_FALSE(Parameters{}.CreateState()->GetProgress(progress));
    EXPECT_FALSE(std::isnan(progress));
}

} // namespace
} // namespace qel
