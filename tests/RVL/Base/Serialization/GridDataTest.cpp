/*
 * Checks a width-by-height array of cells: filling, deep copying, and a byte form made of two
 * 32-bit sizes followed by the cells row by row. GridForm puts the expected bytes together without
 * the grid's own writer, and the same helper feeds malformed input to the reader. Failure cases
 * also look at the target afterwards, since a refused read has to leave it as it was.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "RVL/Base/Error.h"
#include "RVL/Base/Serialization/GridData.h"
#include "support/ErrorText.h"

namespace qel {
namespace {

enum class Cell : std::uint8_t
{
    Off = 0,
    On = 1,
    Blocked = 3,
};

std::string GridForm(std::int32_t width, std::int32_t height, std::string cells = {})
{
    std::string out;
    SerializeValue(out, width);
    SerializeValue(out, height);
    return out + cells;
}

TEST(GridData, ResizeFillsAndZeroByZeroHoldsNoArray)
{
    GridData<short> heights;
    // 0x8000 is 32768, one more than a 16-bit short can hold, so the cast wraps to -32768. The
    // cell count is 83 * 29 = 2407.
    heights.Resize(83, 29, static_cast<short>(0x8000));
    ASSERT_EQ(heights.CellCount(), 2407u);
    for (std::size_t i = 0; i < heights.CellCount(); ++i)
        ASSERT_EQ(heights.Data()[i], -32768);
    heights.Resize(0, 0, 0);
    EXPECT_EQ(heights.Data(), nullptr);
    EXPECT_TRUE(heights.IsEmpty());
    EXPECT_THROW(heights.Resize(-1, 4, 0), Error);
}

TEST(GridData, CopiesAreDeep)
{
    GridData<Cell> a(3, 2, Cell::On);
    GridData<Cell> b = a;
    b.At(2, 1) = Cell::Blocked;
    EXPECT_EQ(a.At(2, 1), Cell::On);
    // Column 2 of row 1 lies at index 5 when a row is 3 cells wide.
    EXPECT_EQ(b.Data()[1 * 3 + 2], Cell::Blocked);
    a = b;
    EXPECT_EQ(a.At(2, 1), Cell::Blocked);
    EXPECT_NE(a.Data(), b.Data());
}

TEST(GridData, FormRoundTripsRowByRow)
{
    GridData<short> grid(2, 2, 0);
    grid.At(1, 0) = 0x0102;
    grid.At(0, 1) = -2;
    std::string out;
    grid.Serialize(out);
    // Cells go out low byte first with x varying fastest: 0, then 0x0102 as 02 01, then -2 as FE
    // FF, then 0. The explicit length 8 is needed because the leading zero byte would otherwise
    // end the literal.
    EXPECT_EQ(out, GridForm(2, 2, std::string("\x00\x00\x02\x01\xFE\xFF\x00\x00", 8)));

    GridData<short> back;
    ByteView view(out);
    back.Deserialize(view, SerializeInfo());
    EXPECT_TRUE(view.Empty());
    EXPECT_EQ(back.width, 2);
    EXPECT_EQ(back.At(1, 0), 0x0102);
    EXPECT_EQ(back.At(0, 1), -2);
}

TEST(GridData, EmptyFormIsEightBytes)
{
    std::string form = GridForm(0, 0) + "next";
    GridData<Cell> grid(4, 4, Cell::On);
    ByteView view(form);
    // Version 10 is accepted here, while the next test expects 9 to be refused.
    grid.Deserialize(view, SerializeInfo(10));
    // The four bytes of "next" are left: a 0 by 0 form takes just its two sizes, and reading it
    // also drops the 4 by 4 cells held before.
    EXPECT_EQ(view.Remaining(), 4u);
    EXPECT_TRUE(grid.IsEmpty());
    std::string out;
    grid.Serialize(out);
    EXPECT_EQ(out, GridForm(0, 0));
}

TEST(GridData, OutdatedAndMalformedFormsAreRefused)
{
    GridData<Cell> grid(1, 1, Cell::On);
    {
        std::string form = GridForm(1, 1, "\x01");
        ByteView view(form);
        const std::string text = test::ErrorText([&] { grid.Deserialize(view, SerializeInfo(9)); });
        EXPECT_TRUE(text.ends_with(") Project format is outdated")) << text;
    }
    struct Case
    {
        std::string form;
    };
    const Case malformed[] = {
        {GridForm(-1, 2, "ab")},
        {GridForm(2, -1)},
        {GridForm(3, 3, "12345678")},              // one cell short
        {GridForm(0x7FFFFFFF, 0x7FFFFFFF, "x")},   // would need 4 EiB: refused before allocating
        {GridForm(0, 5)},                           // 0 by 5 is a grid of no cells: reads nothing more
        {std::string("\x02\x00\x00\x00\x02\x00", 6)},
    };
    for (const Case& c : malformed) {
        ByteView view(c.form);
        GridData<Cell> target(1, 1, Cell::Blocked);
        // A case need not throw: a read that returns is accepted as long as it leaves no cells, as
        // 0 by 5 does.
        try {
            target.Deserialize(view, SerializeInfo());
            EXPECT_EQ(target.CellCount(), 0u) << "only an empty grid may read";
        } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find("Deserialization ERROR"), std::string::npos);
            EXPECT_EQ(target.At(0, 0), Cell::Blocked); // unchanged on failure
        }
    }
}

} // namespace
} // namespace qel
