#pragma once

#include <string>
#include <string_view>

#include <wx/string.h>

namespace qel {

// Our texts are UTF-8 whatever the user's locale, which the toolkit's own
// conversion from char would follow. The toolkit turns a text with a single
// byte that is not UTF-8 (a file name from another system, a device's
// answer) into no text at all, which left message boxes blank: such a byte
// shows as the replacement character and the rest of the text stays.
inline wxString FromUtf8(std::string_view text)
{
    wxString converted = wxString::FromUTF8(text.data(), text.size());
    if (!converted.empty() || text.empty())
        return converted;
    const auto sequenceLength = [](unsigned char lead) -> std::size_t {
        if (lead < 0x80)
            return 1;
        if (lead >= 0xC2 && lead <= 0xDF)
            return 2;
        if (lead >= 0xE0 && lead <= 0xEF)
            return 3;
        if (lead >= 0xF0 && lead <= 0xF4)
            return 4;
        return 0;
    };
    for (std::size_t at = 0; at < text.size();)
    {
        const std::size_t length = sequenceLength(static_cast<unsigned char>(text[at]));
        const wxString character =
            length > 0 && at + length <= text.size() ? wxString::FromUTF8(text.data() + at, length) : wxString();
        if (character.empty())
        {
            converted += wxUniChar(0xFFFD);
            ++at;
            continue;
        }
        converted += character;
        at += length;
    }
    return converted;
}

// The UTF-8 bytes of a toolkit text, copied while the text lives. The
// toolkit's own char buffers (utf8_str, mb_str) may point into a cache of the
// wxString they came from: kept beyond the statement that made a temporary
// wxString, as a dialog's GetPath() or GetValue() is, they read freed memory.
inline std::string ToUtf8(const wxString& text)
{
    const wxScopedCharBuffer bytes = text.utf8_str();
    return std::string(bytes.data(), bytes.length());
}

} // namespace qel
