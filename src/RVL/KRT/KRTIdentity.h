#pragma once

#include "RVL/KRT/KRTMapStore.h"

#include <optional>
#include <string>
#include <string_view>

namespace qel {

// The four fields of an "*IDN?" reply as an instrument sends them.
struct KRTIdentityFields
{
    std::string manufacturer;
    std::string name;
    std::string serial;
    std::string firmware;
};

// The reply without its last character (the line end), split at every
// comma; the first four pieces, untrimmed, fill the fields in order and a
// missing piece stays empty.
KRTIdentityFields ParseIdentityReply(std::string_view reply);

// Blanks (space, tab, line feed, carriage return) cut from both ends; a
// piece then wrapped in double quotes loses them and is cut again.
std::string TrimIdentityPiece(std::string_view piece);

// The store key of a discovered instrument: the reply without its last
// character, trimmed and split at every comma; the first piece is the
// manufacturer, the third the serial number, each trimmed. None when the
// reply has fewer than three pieces.
std::optional<KRTMapStoreKey> IdentityStoreKey(std::string_view reply);

} // namespace qel
