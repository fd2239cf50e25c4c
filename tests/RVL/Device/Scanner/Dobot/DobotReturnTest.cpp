/*
 * Pins down the text protocol with the controller in both directions. Reply strings go through
 * DeserialiseDobotReturn, which yields an error id, a list of values, a command name and a list of
 * arguments, or throws std::invalid_argument when no error id can be read. Two further checks work
 * on that result: IsAcceptedReply on the whole reply and ParseCommandId on a single value. The
 * last test covers the opposite direction, comparing built command strings character by character.
 */
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RVL/Device/Scanner/Dobot/DobotE6Commands.h"
#include "RVL/Device/Scanner/Dobot/DobotReturn.h"

namespace qel {
namespace {

using Strings = std::vector<std::string>;

// The error id is the integer leading the text before the first comma, so "  7abc" gives 7. Items
// are split at commas and stripped of surrounding spaces, tabs and line ends, and a trailing comma
// adds an empty item. Splitting ignores nesting, which is why pose={1,...,6} arrives as six
// arguments.
TEST(DobotReturn, RepliesSplitIntoErrorValuesCommandAndArguments)
{
    struct Case
    {
        std::string reply;
        std::int32_t errorId;
        // An empty vector means there were no braces, while {""} means empty braces. The same
        // distinction holds for arguments and parentheses.
        Strings values;
        std::string command;
        Strings arguments;
    };
    const Case cases[] = {
        // An empty list is one empty item, as the controller's own clients read it.
        {"0,{},EnableRobot();", 0, {""}, "EnableRobot", {""}},
        {"0,{ 17 },MovJ(pose={1,2,3,4,5,6},user=0, tool=0, a=25, v=25, cp=0);", 0, {"17"}, "MovJ",
         {"pose={1", "2", "3", "4", "5", "6}", "user=0", "tool=0", "a=25", "v=25", "cp=0"}},
        // Only the first brace pair is structure: nested lists stay in the values.
        {"0,{[[22,0],[22]]},GetErrorID();", 0, {"[[22", "0]", "[22]]"}, "GetErrorID", {""}},
        {"-1,{},PowerOn();", -1, {""}, "PowerOn", {""}},
        {"-10000,{},RequestControl();", -10000, {""}, "RequestControl", {""}},
        {"  7abc,{a,\tb\r\n,},X(1, 2);", 7, {"a", "b", ""}, "X", {"1", "2"}},
        // No braces, no parentheses: the identifier alone.
        {"0,;", 0, {}, "", {}},
        // A "}" right before "(" leaves no room for a name.
        {"0,{1}(2);", 0, {"1"}, "", {"2"}},
        // Parentheses before the braces are not arguments of a command.
        {"0,)x(,{};", 0, {""}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const DobotReturn r = DeserialiseDobotReturn(c.reply);
        EXPECT_EQ(r.errorId, c.errorId);
        EXPECT_EQ(r.values, c.values);
        EXPECT_EQ(r.command, c.command);
        EXPECT_EQ(r.arguments, c.arguments);
    }
}

TEST(DobotReturn, RepliesWithoutAReadableErrorIdAreRefusedWithTheReply)
{
    for (const std::string reply : {"0{}EnableRobot();", ""}) {
        try {
            DeserialiseDobotReturn(reply);
            ADD_FAILURE() << "accepted: " << reply;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "DeserialiseDobotReturn: No comma found for error id in string: " + reply);
        }
    }
    // A comma is present here but the text before it is no usable number: letters, nothing, or
    // 99999999999, which exceeds the 32-bit maximum of 2147483647.
    for (const std::string reply : {"ok,{},PowerOn();", ",{},PowerOn();", "99999999999,{},PowerOn();"}) {
        try {
            DeserialiseDobotReturn(reply);
            ADD_FAILURE() << "accepted: " << reply;
        } catch (const std::invalid_argument& e) {
            const std::string text = e.what();
            EXPECT_TRUE(text.starts_with("DeserialiseDobotReturn: Failed to parse error id: ")) << text;
            EXPECT_TRUE(text.ends_with(" in string: " + reply)) << text;
        }
    }
}

TEST(DobotReturn, OnlyAnErrorFreeReplyWithANumberAtItsFrontCarriesACommandId)
{
    EXPECT_TRUE(IsAcceptedReply(DeserialiseDobotReturn("0,{5},MovJ();")));
    EXPECT_FALSE(IsAcceptedReply(DeserialiseDobotReturn("1,{5},MovJ();")));
    // Without braces the value list is empty, so error id 0 alone is not enough for acceptance.
    EXPECT_FALSE(IsAcceptedReply(DeserialiseDobotReturn("0,MovJ;")));

    struct Case
    {
        std::string value;
        std::optional<std::uint64_t> id;
    };
    // Leading digits count and the rest is ignored, so "7x" gives 7. The largest 64-bit unsigned
    // value still parses; one more overflows and gives no id, as does a minus sign.
    const Case cases[] = {
        {"42", 42},
        {"18446744073709551615", 18446744073709551615ull},
        {"7x", 7},
        {"18446744073709551616", std::nullopt},
        {"-1", std::nullopt},
        {"x7", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseCommandId(c.value), c.id) << c.value;
}

TEST(DobotE6Commands, NumbersAreWrittenInTheFormatsTheControllerParses)
{
    namespace C = DobotE6Command;
    EXPECT_EQ(C::InverseKin({330, 0, 150, 180, 0, 0}), "InverseKin(330.000,0.000,150.000,180.000,0.000,0.000)");
    EXPECT_EQ(C::InverseKinNear({1, 2, 3, 4, 5, 6}, {0.5, -1, 2, 3, 4, 5}),
              "InverseKin(1.000,2.000,3.000,4.000,5.000,6.000,1,{0.500,-1.000,2.000,3.000,4.000,5.000})");
    // Poses use three decimals, so -0.0004 rounds to zero but keeps its sign as -0.000.
    EXPECT_EQ(C::MovJPose({330, 0, 150.25, 180, 0, -0.0004}, 0, 1, 25, 70, 0),
              "MovJ(pose={330.000,0.000,150.250,180.000,0.000,-0.000},user=0, tool=1, a=25, v=70, cp=0)");
    // Joint angles and relative moves carry four decimals.
    EXPECT_EQ(C::MovJJoints({14.2653, -31.7205, -100, 41.7309, 90, -90}),
              "MovJ(joint={14.2653,-31.7205,-100.0000,41.7309,90.0000,-90.0000})");
    // This form writes the shortest text for a number: -90 without decimals, 0.5 as is.
    EXPECT_EQ(C::MovJJointsShortest({-90, 0, -140, -40, 0, 0.5}, 25, 25, 100),
              "MovJ(joint={-90,0,-140,-40,0,0.5},user=0,tool=0,a=25,v=25,cp=100)");
    EXPECT_EQ(C::RelMovJTool({-7.5, 0, 0, 0, 0, 0}), "RelMovJTool(-7.5000,0.0000,0.0000,0.0000,0.0000,0.0000)");
    EXPECT_EQ(C::RelJointMovJ({1, 2, 3, 4, 5, 6}), "RelJointMovJ(1.0000,2.0000,3.0000,4.0000,5.0000,6.0000)");
}

} // namespace
} // namespace qel
