/*
 * Pins down the script value variant and the string it holds: who owns a string's block, which
 * values are true or equal, and how values come out of reply text and JSON. Most tests are a table
 * of rows walked by one loop, with the row streamed into the failure message. The two readers
 * report trouble differently: ParseKRTValue answers nil for text it cannot take, while from_json
 * throws on a malformed entry and leaves its target untouched.
 */
#include "RVL/KRT/KRTValue.h"

#include "support/ErrorText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace qel {
namespace {

using namespace std::string_literals;
using nlohmann::ordered_json;

// NaN is unequal to zero and to itself, which makes it true in the Truth table and unequal to its
// own twin in the Equality table.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// An empty string is a null data pointer with size zero, so a caller that needs a terminated C
// string cannot take Data() as it is.
TEST(KRTString, EmptyAllocatesNothingAndEqualsEmpty)
{
    const KRTString empty(std::string{});
    EXPECT_EQ(empty.Data(), nullptr);
    EXPECT_EQ(empty.Size(), 0u);
    EXPECT_EQ(empty.View().size(), 0u);
    EXPECT_EQ(empty, KRTString());
    // Joining two empty strings must not produce a block that holds just a terminator.
    EXPECT_EQ(KRTString().Concat(KRTString()).Data(), nullptr);

    KRTString blank;
    EXPECT_EQ(blank.Allocate(0), nullptr);
    EXPECT_EQ(blank.Data(), nullptr);
}

TEST(KRTString, EmbeddedNulSurvivesCopyConcatAndJson)
{
    // The s suffix keeps all three bytes; a plain literal would be cut at the embedded NUL and
    // give "a".
    const std::string bytes = "a\0b"s;
    const KRTString text(bytes);
    ASSERT_EQ(text.Size(), 3u);
    EXPECT_EQ(text.Data()[3], '\0'); // terminator after the length, not at the embedded NUL

    const KRTString copy = text;
    EXPECT_NE(copy.Data(), text.Data()); // every string owns its block
    EXPECT_EQ(copy.ToString(), bytes);
    // 3 + 1 bytes make 4, so joining has to go by the stored sizes and not by a search for the
    // terminator.
    EXPECT_EQ(text.Concat(KRTString("c")).ToString(), "a\0bc"s);
    EXPECT_EQ(KRTString("xy").Concat(KRTString()).ToString(), "xy");

    ordered_json json = KRTValue(text);
    EXPECT_EQ(json.get<std::string>(), bytes);
    KRTValue back;
    from_json(json, back);
    EXPECT_EQ(back.String().ToString(), bytes);
}

TEST(KRTString, MoveLeavesSourceEmpty)
{
    KRTString source("abc");
    // The address is taken before the move: equal text alone could not tell a handed-over block
    // from a fresh copy.
    const char* block = source.Data();
    KRTString target(std::move(source));
    EXPECT_EQ(target.Data(), block);
    EXPECT_EQ(source.Data(), nullptr);

    KRTValue value(KRTString("xyz"));
    KRTValue moved(std::move(value));
    // A moved-from value keeps its string tag and holds an empty string; it turns neither nil nor
    // kEmpty.
    EXPECT_EQ(value.index(), KRTValue::kString);
    EXPECT_EQ(value.String().Size(), 0u);
    EXPECT_EQ(moved.String().ToString(), "xyz");
}

TEST(KRTValue, CopyAndAssignmentKeepAlternativesApart)
{
    KRTValue value = KRTString("first");
    const KRTValue copy = value;
    // The value changes from string to integer while the copy stays alive, so the copy must own
    // its text.
    value = std::int64_t{7};
    EXPECT_EQ(copy.String().ToString(), "first");
    EXPECT_EQ(value.Integer(), 7);
    value = copy;
    EXPECT_EQ(value, copy);
    value = value; // self-assignment keeps the string
    EXPECT_EQ(value.String().ToString(), "first");
    EXPECT_EQ(KRTValue().index(), KRTValue::kNil);
    // The value holds a string again at this point, and the typed accessor throws instead of
    // converting.
    EXPECT_THROW(value.Integer(), std::bad_variant_access);
}

// kEmpty is a state apart from nil: nil is false and a reset value is true, and the two compare
// unequal.
TEST(KRTValue, EmptyStateAfterReset)
{
    KRTValue value("text");
    value.Reset();
    EXPECT_EQ(value.index(), KRTValue::kEmpty);
    EXPECT_TRUE(KRTValueIsTrue(value));
    EXPECT_EQ(value, KRTValue(value));
    EXPECT_NE(value, KRTValue());

    ordered_json json = "kept";
    // to_json writes nothing for a reset value, so a reused JSON object keeps its earlier content.
    to_json(json, value);
    EXPECT_EQ(json, "kept");
}

// False are nil, integer zero and float zero of either sign. The other types are true whatever
// they hold, so a zero amplitude, a zero frequency and an empty string count as true.
TEST(KRTValue, Truth)
{
    const struct
    {
        KRTValue value;
        bool truth;
    } cases[] = {
        {KRTValue(), false},
        {KRTValue(0), false},
        {KRTValue(-3), true},
        {KRTValue(0.0), false},
        {KRTValue(-0.0), false},
        {KRTValue(kNaN), true},
        {KRTValue(0.25), true},
        {KRTValue(0.0f), true}, // amplitude
        {KRTValue(Frequency{0.0}), true},
        {KRTValue(""), true},
        {KRTValue(KRTFeatureAuto{}), true},
        {KRTValue(KRTFeatureUnset{}), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KRTValueIsTrue(c.value), c.truth) << KRTValueTypeName(c.value.index());
}

// Two values are equal when they hold the same alternative and the same content. Integer 5 and
// float 5.0 therefore differ, as do frequency 1e6 and float 1e6. Within the floating types the
// usual rules apply: 0.0 equals -0.0, and NaN equals nothing.
TEST(KRTValue, Equality)
{
    const struct
    {
        KRTValue a;
        KRTValue b;
        bool equal;
    } cases[] = {
        {KRTValue(5), KRTValue(5.0), false},
        {KRTValue(5), KRTValue(5), true},
        {KRTValue(kNaN), KRTValue(kNaN), false},
        {KRTValue(Frequency{kNaN}), KRTValue(Frequency{kNaN}), false},
        {KRTValue(0.0), KRTValue(-0.0), true},
        {KRTValue(-10.0f), KRTValue(-10.5f), false},
        {KRTValue(-10.0f), KRTValue(-10.0f), true},
        {KRTValue(Frequency{1e6}), KRTValue(1e6), false},
        {KRTValue("ab"), KRTValue("ab"), true},
        {KRTValue("ab"), KRTValue("abc"), false},
        {KRTValue(""), KRTValue(std::string_view()), true},
        {KRTValue("ab"s), KRTValue(KRTString("ab")), true},
        {KRTValue(KRTFeatureAuto{}), KRTValue(KRTFeatureAuto{}), true},
        {KRTValue(KRTFeatureUnset{}), KRTValue(KRTFeatureUnset{}), true},
        {KRTValue(KRTFeatureAuto{}), KRTValue(KRTFeatureUnset{}), false},
        {KRTValue(), KRTValue(Nil{}), true},
        {KRTValue(), KRTValue(0), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a == c.b, c.equal) << KRTValueTypeName(c.a.index()) << " vs " << KRTValueTypeName(c.b.index());
}

TEST(KRTValue, TypeNames)
{
    // The position in this list is the tag, from Nil at 0 to Unset at 7; 8 is the first number
    // without an alternative.
    const std::vector<std::string> names = {"Nil",    "Integer",   "Float", "Amplitude", "Frequency",
                                            "String", "Automatic", "Unset", "Unknown"};
    for (std::size_t tag = 0; tag < names.size(); ++tag)
        EXPECT_EQ(KRTValueTypeName(tag), names[tag]);
    EXPECT_EQ(KRTValueTypeName(255), "Unknown");
}

// The whole text has to be the number: a leading plus, blanks, a line end or a unit turns the
// result into nil. Numbers that do not fit give nil too, so 9223372036854775808, one above the
// largest 64-bit integer, does not wrap, and 1e300 is refused as an amplitude because that is a
// single-precision float.
TEST(KRTValue, ParseFromInstrumentReplies)
{
    const struct
    {
        // Nil, automatic and unset have no text form and give nil for these texts. A string takes
        // the text unchanged, with its blanks and line end, even when it is empty.
        std::size_t tag;
        std::string text;
        KRTValue expected;
    } cases[] = {
        {KRTValue::kInteger, "-0", KRTValue(0)},
        {KRTValue::kInteger, "42", KRTValue(42)},
        {KRTValue::kInteger, "+1", KRTValue()},
        {KRTValue::kInteger, "1 ", KRTValue()},
        {KRTValue::kInteger, "", KRTValue()},
        {KRTValue::kInteger, "-", KRTValue()},
        {KRTValue::kInteger, "1.0", KRTValue()},
        {KRTValue::kInteger, "9223372036854775807", KRTValue(INT64_MAX)},
        {KRTValue::kInteger, "9223372036854775808", KRTValue()},
        {KRTValue::kInteger, "-9223372036854775808", KRTValue(INT64_MIN)},
        {KRTValue::kFloat, "12.5", KRTValue(12.5)},
        {KRTValue::kFloat, "-3e-2", KRTValue(-3e-2)},
        {KRTValue::kFloat, "+1.0", KRTValue()},
        {KRTValue::kFloat, " 1.0", KRTValue()},
        {KRTValue::kFloat, "1.0\n", KRTValue()},
        {KRTValue::kFloat, "nan", KRTValue()},
        {KRTValue::kFloat, "-inf", KRTValue()},
        {KRTValue::kFloat, "1e999", KRTValue()},
        {KRTValue::kAmplitude, "-12.5", KRTValue(-12.5f)},
        {KRTValue::kAmplitude, "1e300", KRTValue()},
        {KRTValue::kFrequency, "1.5e6", KRTValue(Frequency{1.5e6})},
        {KRTValue::kFrequency, "1.5e6 Hz", KRTValue()},
        {KRTValue::kString, " any text\n", KRTValue(" any text\n")},
        {KRTValue::kString, "", KRTValue("")},
        {KRTValue::kNil, "1", KRTValue()},
        {KRTValue::kAutomatic, "1", KRTValue()},
        {KRTValue::kUnset, "AUTO", KRTValue()},
        {8, "1", KRTValue()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseKRTValue(c.tag, c.text), c.expected) << c.tag << " \"" << c.text << '"';
}

TEST(KRTValue, JsonRoundTrips)
{
    // Nil is written as null and text as a bare string. The other types need the "type" key,
    // because the number alone would not tell a float from an amplitude or a frequency.
    const struct
    {
        KRTValue value;
        std::string json;
    } cases[] = {
        {KRTValue(), "null"},
        {KRTValue(-7), R"({"type":"integer","value":-7})"},
        {KRTValue(INT64_MIN), R"({"type":"integer","value":-9223372036854775808})"},
        {KRTValue(0.5), R"({"type":"float","value":0.5})"},
        {KRTValue(-12.5f), R"({"type":"amplitude","value":-12.5})"},
        {KRTValue(Frequency{1e6}), R"({"type":"frequency","value":1000000.0})"},
        {KRTValue("SENS:FREQ"), R"("SENS:FREQ")"},
        {KRTValue(KRTFeatureAuto{}), R"({"type":"automatic"})"},
        {KRTValue(KRTFeatureUnset{}), R"({"type":"unset"})"},
    };
    for (const auto& c : cases)
    {
        ordered_json json = c.value;
        EXPECT_EQ(json.dump(), c.json);
        // The target starts as automatic: for the null row, a nil start would hide a from_json
        // that wrote nothing.
        KRTValue back(KRTFeatureAuto{});
        from_json(ordered_json::parse(c.json), back);
        EXPECT_EQ(back, c.value) << c.json;
    }
}

TEST(KRTValue, JsonNumbersConvertLikeTheLibrary)
{
    KRTValue value;
    from_json(ordered_json::parse(R"({"type":"float","value":3})"), value);
    EXPECT_EQ(value, KRTValue(3.0));
    // The keys are found by name, so "value" may come before "type", and a whole float such as 2.0
    // is accepted for an integer.
    from_json(ordered_json::parse(R"({"value":2.0,"type":"integer"})"), value);
    EXPECT_EQ(value, KRTValue(2));
}

// Unlike null, which reads as nil, these kinds neither throw nor assign; hence one target that
// starts nil and one that starts at 3.
TEST(KRTValue, JsonKindsThatAreNoValueLeaveTargetAlone)
{
    for (const char* text : {"5", "true", "[1]"})
    {
        KRTValue value;
        from_json(ordered_json::parse(text), value);
        EXPECT_TRUE(KRTValueIsNil(value)) << text;
        KRTValue kept(3);
        from_json(ordered_json::parse(text), kept);
        EXPECT_EQ(kept, KRTValue(3)) << text;
    }
}

TEST(KRTValue, JsonRefusals)
{
    // Type names are matched with their case, and "string" is not one of them because text is
    // written bare. 9223372036854775808.0 is 2^63, one above the largest integer, and -1e39 lies
    // beyond the range of a float.
    const struct
    {
        std::string json;
        std::string message; // empty: the JSON library's own error
    } cases[] = {
        {R"({"type":"Integer","value":1})", R"(unknown variant type "Integer")"},
        {R"({"type":"string"})", R"(unknown variant type "string")"},
        {R"({"value":1})", R"(script value has no "type")"},
        {R"({"type":"integer"})", R"(script value of type "integer" has no "value")"},
        {R"({"type":"float"})", R"(script value of type "float" has no "value")"},
        {R"({"type":"amplitude"})", R"(script value of type "amplitude" has no "value")"},
        {R"({"type":"frequency","val":1})", R"(script value of type "frequency" has no "value")"},
        {R"({"type":1,"value":1})", ""},
        {R"({"type":"integer","value":"5"})", ""},
        {R"({"type":"integer","value":1e300})", "integer value 1e+300 is out of range"},
        {R"({"type":"integer","value":9223372036854775808.0})", "integer value 9.223372036854776e+18 is out of range"},
        {R"({"type":"integer","value":9223372036854775808})", "integer value 9223372036854775808 is out of range"},
        {R"({"type":"integer","value":18446744073709551615})", "integer value 18446744073709551615 is out of range"},
        {R"({"type":"amplitude","value":-1e39})", "amplitude value -1e+39 is out of range"},
    };
    for (const auto& c : cases)
    {
        // The 9 is a marker: a target that was half written before the throw would no longer equal
        // it.
        KRTValue value(9);
        const ordered_json json = ordered_json::parse(c.json);
        if (c.message.empty())
            EXPECT_THROW(from_json(json, value), nlohmann::json::type_error) << c.json;
        else
            EXPECT_TRUE(test::ErrorText([&] { from_json(json, value); }).ends_with(c.message)) << c.json;
        EXPECT_EQ(value, KRTValue(9)) << "a refused entry leaves the value: " << c.json;
    }
    // The largest integer still reads.
    KRTValue largest;
    // 2^63 - 1 has no exact double; a detour through one would round it up to 2^63 and out of
    // range.
    from_json(ordered_json::parse(R"({"type":"integer","value":9223372036854775807})"), largest);
    EXPECT_EQ(largest, KRTValue(std::int64_t{INT64_MAX}));
}

} // namespace
} // namespace qel
