/*
 * Pins down the byte format of serialized strings and numbers, and the bounds checks made when
 * reading them back. Writers append to a std::string, and a ByteView then consumes it from the
 * front, so values must be read in the order and with the types they were written. Input that is
 * too short or declares too much must raise the deserialization error before anything past the end
 * is touched.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "RVL/Base/Error.h"
#include "RVL/Base/Serialization/Serialization.h"
#include "support/ErrorText.h"

namespace qel {
namespace {

// Reads the four-byte length in front of the data; the tests skip the same four bytes with
// substr(4).
std::uint32_t LengthPrefix(const std::string& bytes)
{
    ByteView view(bytes);
    return view.Read<std::uint32_t>();
}

// Takes a callable instead of a result, because the read has to fail inside ErrorText for its
// message to be captured.
void ExpectDeserializationError(auto&& read)
{
    const std::string text = test::ErrorText(read);
    EXPECT_NE(text.find("Deserialization ERROR"), std::string::npos) << text;
}

TEST(SerializeString, CutsAtTheMaximumCountingBytes)
{
    std::string out;
    SerializeString(out, std::string(300, 'x'), 200);
    // Four bytes of length plus 200 of data. The stored length is the one after the cut, not the
    // original 300.
    ASSERT_EQ(out.size(), 204u);
    EXPECT_EQ(LengthPrefix(out), 200u);
    EXPECT_EQ(out.substr(4), std::string(200, 'x'));
}

TEST(SerializeString, TextIsCutAtAWholeCharacterBinaryIsNot)
{
    struct Case
    {
        std::string text;
        std::uint32_t max;
        // Bytes SerializeString keeps, against bytesCut for SerializeBytes. With two euro signs
        // and a maximum of 5, the second character would need bytes 4 to 6, so text keeps 3 and
        // binary keeps 5.
        std::size_t textCut;
        std::size_t bytesCut;
    };
    const std::string euro = "\xE2\x82\xAC";        // 3 bytes
    const std::string emoji = "\xF0\x9F\x98\x80";   // 4 bytes
    const Case cases[] = {
        {"a\xC3\xA9", 2, 1, 2},                   // 2-byte character across the cut
        {"a\xC3\xA9", 3, 3, 3},                   // fits exactly
        {"a\xC3\xA9", 1, 1, 1},                   // cut in front of a lead byte
        {euro + euro, 4, 3, 4},
        {euro + euro, 5, 3, 5},
        {euro, 2, 0, 2},
        {emoji + "z", 3, 0, 3},
        {"ab\x80\x80\x80\x80" "c", 4, 4, 4},     // stray continuation bytes: plain cut
        {"a\xE2\x82", 2, 2, 2},                   // truncated sequence at the end: plain cut
        {"plain ascii", 5, 5, 5},
        {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::string text;
        SerializeString(text, c.text, c.max);
        EXPECT_EQ(LengthPrefix(text), c.textCut) << c.text << " max " << c.max;
        EXPECT_EQ(text.substr(4), c.text.substr(0, c.textCut));
        std::string bytes;
        SerializeBytes(bytes, c.text, c.max);
        EXPECT_EQ(LengthPrefix(bytes), c.bytesCut) << c.text << " max " << c.max;
    }
}

TEST(ViewDeserializeString, ReadsAndAdvances)
{
    std::string stream;
    SerializeString(stream, "first");
    SerializeString(stream, "");
    // The explicit size keeps the leading zero byte, which shows that strings are delimited by
    // length and not by a terminator.
    SerializeString(stream, std::string("\0z", 2));
    ByteView view(stream);
    EXPECT_EQ(ViewDeserializeString(view), "first");
    EXPECT_EQ(ViewDeserializeString(view), "");
    EXPECT_EQ(ViewDeserializeString(view), std::string("\0z", 2));
    EXPECT_TRUE(view.Empty());
}

TEST(ViewDeserializeString, ShortInputFailsWithoutReadingPastTheEnd)
{
    std::string valid;
    SerializeString(valid, "hello");
    // Every proper prefix, copied into a buffer of exactly its size so that
    // AddressSanitizer catches any read past it.
    for (std::size_t n = 0; n < valid.size(); ++n) {
        // The full form is 9 bytes: lengths 0 to 3 end inside the length field, and 4 to 8 inside
        // the text. An empty prefix still gets a one-byte allocation.
        auto buffer = std::make_unique<char[]>(n ? n : 1);
        std::copy_n(valid.data(), n, buffer.get());
        ByteView view(buffer.get(), n);
        ExpectDeserializationError([&] { ViewDeserializeString(view); });
    }
    // A declared length far beyond the data.
    std::string huge;
    // Declares 4294967280 bytes where only three follow.
    SerializeValue(huge, std::uint32_t{0xFFFFFFF0});
    huge += "abc";
    ByteView view(huge);
    ExpectDeserializationError([&] { ViewDeserializeString(view); });
}

TEST(ByteView, NumbersAreLittleEndian)
{
    std::string out;
    SerializeValue(out, std::int32_t{-2});
    SerializeValue(out, std::uint16_t{0x1234});
    SerializeValue(out, 1.5);
    SerializeValue(out, true);
    // -2 is stored as FE FF FF FF and 0x1234 as 34 12, low byte first.
    EXPECT_EQ(out.substr(0, 6), std::string("\xFE\xFF\xFF\xFF\x34\x12", 6));
    ByteView view(out);
    EXPECT_EQ(view.Read<std::int32_t>(), -2);
    EXPECT_EQ(view.Read<std::uint16_t>(), 0x1234);
    EXPECT_EQ(view.Read<double>(), 1.5);
    EXPECT_TRUE(view.Read<bool>());
    // All values have been consumed, so even a single byte more must be refused.
    ExpectDeserializationError([&] { view.Read<std::uint8_t>(); });
}

TEST(ByteView, CountsAreCheckedAgainstTheBytesLeft)
{
    std::string out;
    SerializeValue(out, std::uint32_t{3});
    out.append(12, '\0');
    {
        ByteView view(out);
        // Three elements of four bytes need exactly the 12 bytes left. Only the count itself is
        // consumed; the elements remain to be read.
        EXPECT_EQ(view.ReadCount(4), 3u);
        EXPECT_EQ(view.Remaining(), 12u);
    }
    {
        ByteView view(out);
        ExpectDeserializationError([&] { view.ReadCount(5); }); // 15 bytes wanted, 12 left
    }
    std::string negative;
    SerializeValue(negative, std::int32_t{-1});
    {
        ByteView view(negative);
        // A count of -1 has to be refused as negative, before it could turn into a huge unsigned
        // number.
        ExpectDeserializationError([&] { view.ReadSignedCount(1); });
    }
    ByteView view(out);
    // Half the range plus one, times 2, wraps around to 0, so a plain product would seem to fit.
    ExpectDeserializationError(
        [&] { view.RequireElements(std::numeric_limits<std::size_t>::max() / 2 + 1, 2); }); // overflows
    // Nothing has been read from this view, so 16 bytes remain: 4 * 4 just fits and 17 does not.
    view.RequireElements(4, 4);
    ExpectDeserializationError([&] { view.RequireElements(17, 1); });
    // Zero elements need no bytes, however large each would be.
    view.RequireElements(0, std::numeric_limits<std::size_t>::max());
}

} // namespace
} // namespace qel
