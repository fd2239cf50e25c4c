#pragma once

#include <string_view>

#include <wx/string.h>

namespace qel {

// Our texts are UTF-8 whatever the user's locale, which the toolkit's own
// conversion from char would follow.
inline wxString FromUtf8(std::string_view text)
{
    return wxString::FromUTF8(text.data(), text.size());
}

} // namespace qel
