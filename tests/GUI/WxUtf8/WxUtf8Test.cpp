// The conversions between the toolkit's strings and our UTF-8. CI runs this
// program under AddressSanitizer too: a conversion that kept a pointer into
// a temporary string's buffer reads freed memory there.
#include "GUI/WxUtf8.h"

#include <gtest/gtest.h>

#include <string>

#include <wx/string.h>

namespace qel {
namespace {

// A text made anew for each call, as a dialog's GetPath() or GetValue() is.
wxString Answer(const std::string& utf8)
{
    return wxString::FromUTF8(utf8.data(), utf8.size());
}

TEST(WxUtf8Test, AToolkitTextIsCopiedWholeFromATemporaryString)
{
    const std::string cases[] = {
        "",
        "board.rvl",
        "/home/user/Platine – Größe 8000×6000.jpg",
        "基板の写真.png",
        "\xF0\x9F\x93\xB7 camera", // outside the basic plane
        std::string(5000, 'x') + "ä",
    };
    for (const std::string& text : cases)
    {
        EXPECT_EQ(ToUtf8(Answer(text)), text);
        EXPECT_EQ(ToUtf8(FromUtf8(text)), text);
    }
}

TEST(WxUtf8Test, BytesThatAreNotUtf8ShowAsTheReplacementCharacterAndTheRestStays)
{
    const std::string replaced = "\xEF\xBF\xBD";
    const struct
    {
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"Failed to open file with path: /tmp/\xE4rger.jpg", "Failed to open file with path: /tmp/" + replaced + "rger.jpg"},
        {"cut short \xC3", "cut short " + replaced},
        {"\xE2\x82 in the middle", replaced + replaced + " in the middle"},
        {"\xC0\xAF overlong", replaced + replaced + " overlong"},
        {"\xFF", replaced},
        {"kept \xF0\x9F\x93\xB7 and \x80", "kept \xF0\x9F\x93\xB7 and " + replaced},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToUtf8(FromUtf8(c.bytes)), c.shown) << c.bytes;
}

} // namespace
} // namespace qel
