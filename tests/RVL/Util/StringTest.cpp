#include "RVL/Util/String.h"

#include "RVL/Base/Error.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <limits>

namespace qel {
namespace {

TEST(String, RoundTripsEveryPlane)
{
    // ASCII, two-byte, three-byte and a supplementary-plane character.
    const std::string utf8 = "assets \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF";
    const std::u16string utf16 = u"assets \u00E9 \u20AC \U0001F600 \U0010FFFF";
    EXPECT_EQ(WidenString(utf8), utf16);
    EXPECT_EQ(NarrowString(utf16), utf8);
    EXPECT_EQ(WidenString("assets"), u"assets");
    EXPECT_EQ(NarrowString(u""), "");
    EXPECT_EQ(WidenString(""), u"");
    EXPECT_EQ(WidenString(std::string_view("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(String, WidenRejectsInvalidUtf8)
{
    const std::string_view cases[] = {
        "\xC3\x28",         // lead byte followed by a non-continuation
        "\x80",             // stray continuation byte
        "\xC3",             // truncated at the end
        "\xE2\x82",         // truncated three-byte form
        "\xC0\xAF",         // overlong "/"
        "\xC1\xBF",         // overlong two-byte
        "\xE0\x80\xAF",     // overlong three-byte
        "\xF0\x80\x80\xAF", // overlong four-byte
        "\xED\xA0\x80",     // encoded high surrogate
        "\xED\xBF\xBF",     // encoded low surrogate
        "\xF4\x90\x80\x80", // U+110000
        "\xF5\x80\x80\x80", // lead byte past the range
        "\xFF",
        "ok\xE2\x82\xACthen\x80", // valid prefix, invalid tail
    };
    for (std::string_view text : cases)
    {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        const std::string error = test::ErrorText([&] { WidenString(text); });
        EXPECT_NE(error.find("Invalid or incomplete multibyte or wide character"), std::string::npos) << error;
    }
}

TEST(String, NarrowRejectsUnpairedSurrogates)
{
    const std::u16string cases[] = {
        std::u16string(1, u'\xD800'),        // lone high surrogate
        std::u16string(1, u'\xDC00'),        // lone low surrogate
        std::u16string{u'a', u'\xD83D', u'b'}, // high followed by a non-surrogate
        std::u16string{u'\xDE00', u'\xD83D'},  // pair in the wrong order
    };
    for (const auto& text : cases)
        EXPECT_THROW(NarrowString(text), Error);
}

TEST(String, FormatSignificant)
{
    struct Case
    {
        float value;
        int digits;
        const char* text;
    };
    const Case cases[] = {
        {1234.5678f, 3, "1230"},  {0.0123456f, 3, "0.0123"}, {2.5f, 3, "2.5"},
        {-2.5f, 3, "-2.5"},       {0.00005f, 3, "0"},        {-0.00005f, 3, "0"},
        {0.0001f, 1, "0.0001"},   {100.0f, 3, "100"},        {99.96f, 3, "100"},
        {0.5f, 1, "0.5"},         {-1234.5678f, 2, "-1200"}, {1.0f, 3, "1"},
        {9.999f, 2, "10"},        {123456.0f, 6, "123456"},  {0.1f, 3, "0.1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatSignificant(c.value, c.digits), c.text) << c.value << " / " << c.digits;

    EXPECT_EQ(FormatSignificant(std::numeric_limits<float>::infinity(), 3), "inf");
    EXPECT_EQ(FormatSignificant(std::numeric_limits<float>::quiet_NaN(), 3), "nan");
}

TEST(String, SplitString)
{
    using Parts = std::vector<std::string_view>;
    EXPECT_EQ(SplitString("a,b,,c", ','), (Parts{"a", "b", "", "c"}));
    EXPECT_EQ(SplitString("", ','), (Parts{""}));
    EXPECT_EQ(SplitString("a,", ','), (Parts{"a", ""}));
    EXPECT_EQ(SplitString(",", ','), (Parts{"", ""}));
    EXPECT_EQ(SplitString("abc", ','), (Parts{"abc"}));

    const std::string text = "x;y";
    const auto parts = SplitString(text, ';');
    EXPECT_EQ(parts[1].data(), text.data() + 2); // views into the caller's text
}

} // namespace
} // namespace qel
