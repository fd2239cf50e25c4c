/*
 * Pins down the pure calculations behind the Dobot Magician driver: request frames and reply
 * parameters as bytes, height limits by radius, alarm text, and the conversion from grid cells to
 * arm poses. The functions under test are free or static, so no arm or connection is needed and
 * the tests share no state. Expected values are written out as literals or short formulas, so a
 * change in the wire format, the reach table or the grid geometry shows here.
 */
#include "RVL/Device/Scanner/Dobot/DobotFrame.h"
#include "RVL/Device/Scanner/Dobot/DobotMagician.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianReach.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace qel {
namespace {

std::string Hex(std::string_view bytes)
{
    std::string out;
    // Unsigned, so that a byte such as 0xAA shifts to index 10; a negative char would index
    // outside the digits.
    for (unsigned char c : bytes) {
        static constexpr char digits[] = "0123456789ABCDEF";
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(DobotFrameTest, RequestsCarryLengthControlAndNegatedSum)
{
    struct Case
    {
        std::uint8_t id;
        bool write;
        bool queued;
        // Built with an explicit length where it holds zero bytes; without it the jog's parameters
        // would end at their first byte and be empty.
        std::string parameters;
        std::string expected;
    };
    // The length counts identifier, control and parameters, not the checksum. For the jog: 2 + 2 =
    // 4, and 0x49 + 0x03 + 0x00 + 0x01 = 0x4D, negated 0xB3.
    const Case cases[] = {
        {246, false, false, "", "AA AA 02 F6 00 0A"},
        {240, true, false, "", "AA AA 02 F0 01 0F"},
        {20, false, false, "", "AA AA 02 14 00 EC"},
        // Queued jog x+: the control byte carries both flags.
        {73, true, true, std::string("\x00\x01", 2), "AA AA 04 49 03 00 01 B3"},
        // A sum that wraps: 0xFF + 0x01 + 0x00 = 0x100, negated 0x00.
        {0xFF, true, false, "", "AA AA 02 FF 01 00"},
    };
    // The cast prints the identifier as a number; a uint8_t would be streamed as a character.
    for (const auto& c : cases)
        EXPECT_EQ(Hex(BuildDobotFrame(c.id, c.write, c.queued, c.parameters)), c.expected) << int(c.id);
    // 254 parameter bytes plus identifier and control make 256, one more than the length byte can
    // hold.
    EXPECT_THROW(BuildDobotFrame(84, true, true, std::string(254, 'x')), std::invalid_argument);
}

TEST(DobotFrameTest, ReplyParametersNeverOverrunBufferOrRead)
{
    // id 10, control 0, 32 parameter bytes 0..31, checksum.
    std::string body = std::string("\x0A\x00", 2);
    for (int i = 0; i < 32; ++i)
        body.push_back(static_cast<char>(i));
    body.push_back('\x55');
    // The span only borrows the string's bytes; a temporary passed to it lives until the end of
    // the full expression, which covers the call.
    auto bytes = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    std::array<std::uint8_t, 12> twelve{};
    // The length 0x22 is 34, identifier and control plus 32 parameters; the 12-byte destination is
    // what limits the copy.
    ASSERT_EQ(CopyDobotReplyParameters(10, 0x22, bytes(body), twelve), 12u);
    EXPECT_EQ(twelve[11], 11);

    std::array<std::uint8_t, 4> untouched{9, 9, 9, 9};
    // A length of 2 leaves no parameters, so the trailing 0xF6, the checksum, must not be copied
    // as one.
    EXPECT_EQ(CopyDobotReplyParameters(10, 2, bytes(std::string("\x0A\x00\xF6", 3)), untouched), 0u);
    EXPECT_EQ(untouched[0], 9);
    // A length byte that promises more than was read.
    std::array<std::uint8_t, 64> big{};
    // 0xFF promises 253 parameters, but the 35 bytes read hold 32 once identifier, control and
    // checksum are taken off.
    EXPECT_EQ(CopyDobotReplyParameters(10, 0xFF, bytes(body), big), 32u);
    // An empty reply or another identifier gives no value at all, unlike the 0 of a matching reply
    // without parameters. The last call also has a length below 2, which must not wrap around when
    // the 2 is subtracted.
    EXPECT_EQ(CopyDobotReplyParameters(10, 0x22, {}, big), std::nullopt);
    EXPECT_EQ(CopyDobotReplyParameters(11, 0x22, bytes(body), big), std::nullopt);
    EXPECT_EQ(CopyDobotReplyParameters(10, 0, bytes(std::string("\x0A", 1)), big), 0u);
}

TEST(DobotMagicianReachTest, LimitsInterpolateTheTableAndEndAtItsEdges)
{
    struct Case
    {
        float radius;
        bool reachable;
        float lower;
        float upper;
    };
    // Both edges, 160 and 325, are still reachable. NAN has its own row because every ordered
    // comparison with it is false, so a test for "too small or too large" alone would let it
    // through.
    const Case cases[] = {
        {159.9f, false, 0, 0}, {160.0f, true, -57, 39},     {163.75f, true, -61.5f, 44},
        {200.0f, true, -83, 172}, {325.0f, true, -39, 39}, {325.1f, false, 0, 0},
        {NAN, false, 0, 0},
    };
    for (const auto& c : cases) {
        const auto limits = GetReachLimits(c.radius);
        ASSERT_EQ(limits.has_value(), c.reachable) << c.radius;
        if (limits) {
            EXPECT_FLOAT_EQ(limits->first, c.lower) << c.radius;
            EXPECT_FLOAT_EQ(limits->second, c.upper) << c.radius;
        }
    }
    EXPECT_FLOAT_EQ(ClampToReach(160, 0, 100), 39);
    // The arm stands on the other axis here, yet the radius is again 160, so the lower limit of
    // that row applies.
    EXPECT_FLOAT_EQ(ClampToReach(0, 160, -100), -57);
    EXPECT_FLOAT_EQ(ClampToReach(100, 0, 100), 100); // no limits: unchanged
}

TEST(DobotMagicianTest, AlarmTextListsEveryNonZeroByteInOrder)
{
    EXPECT_EQ(DobotMagician::FormatAlarms({}), "No alarm");
    // The text follows the value of a byte, not its position; a value without a text of its own is
    // printed as its unsigned number.
    EXPECT_EQ(DobotMagician::FormatAlarms({0, 2, 0, 0, 0, 0, 0, 9}),
              "The scanning device encountered an error:\n"
              "- Out of range. This can be resolved by moving the device manually using the unlock button.\n"
              "- Error 9\n"
              "If this error repeats, perform the calibration again or reset the device.");
    EXPECT_EQ(DobotMagician::FormatAlarms({4, 0, 0, 0, 0, 0, 0, 255}),
              "The scanning device encountered an error:\n- Attempted to move out of range\n- Error 255\n"
              "If this error repeats, perform the calibration again or reset the device.");
}

TEST(DobotMagicianTest, CoordinatesPutSubPositionsInsideTheCell)
{
    // A cell is 0.0075 wide and a single sub-position sits in its middle: (10 + 1/2) * 0.0075 =
    // 0.07875. The height goes from 10 to 0.01.
    const auto centre = DobotMagician::CellToScanPosition(0, 10, 0, 0, 10, 1);
    EXPECT_FLOAT_EQ(centre[0], 0.00375f);
    EXPECT_FLOAT_EQ(centre[1], 0.07875f);
    EXPECT_FLOAT_EQ(centre[2], 0.01f);
    // Resolution 2: thirds of the cell.
    const auto second = DobotMagician::CellToScanPosition(-1, 0, 1, 0, -5, 2);
    EXPECT_FLOAT_EQ(second[0], (2.0f / 3.0f - 1.0f) * 0.0075f);
    EXPECT_FLOAT_EQ(second[1], 0.0025f);
    EXPECT_FLOAT_EQ(second[2], -0.005f);
    // Levels outside what the grid supports are used as the nearest one.
    EXPECT_EQ(DobotMagician::CellToScanPosition(2, 3, 0, 0, 1, 0), DobotMagician::CellToScanPosition(2, 3, 0, 0, 1, 1));
    EXPECT_EQ(DobotMagician::CellToScanPosition(2, 3, 0, 0, 1, 40), DobotMagician::CellToScanPosition(2, 3, 0, 0, 1, 8));
    // Takes the position computed for `centre` above, so the two conversions are checked as a
    // chain; the height returns to 10.
    const auto rail = DobotMagician::ScanPositionToPose(0.00375f, 0.07875f, 0.01f);
    EXPECT_FLOAT_EQ(rail[0], 200.0f);
    EXPECT_FLOAT_EQ(rail[1], 0.0f);
    EXPECT_FLOAT_EQ(rail[2], 10.0f);
    EXPECT_FLOAT_EQ(rail[3], 933.75f);
}

} // namespace
} // namespace qel
