/*
 * Picks apart an instrument's comma-separated identity reply, either into four raw fields or into
 * a trimmed store key. Both paths drop the last character, whatever it is, before splitting; the
 * key path also trims, and refuses replies that are too short.
 */
#include "RVL/KRT/KRTIdentity.h"

#include <vector>

namespace qel {

namespace {

// The pieces are views into text and live no longer than it does. Empty ones count: "a,,b" gives
// three pieces, and empty text gives one.
std::vector<std::string_view> SplitAtCommas(std::string_view text)
{
    std::vector<std::string_view> pieces;
    for (;;)
    {
        const std::size_t comma = text.find(',');
        pieces.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos)
            return pieces;
        text.remove_prefix(comma + 1);
    }
}

std::string_view DropLast(std::string_view text)
{
    return text.empty() ? text : text.substr(0, text.size() - 1);
}

std::string_view TrimBlanks(std::string_view text)
{
    constexpr std::string_view kBlanks = " \t\n\r";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

} // namespace

KRTIdentityFields ParseIdentityReply(std::string_view reply)
{
    const std::vector<std::string_view> pieces = SplitAtCommas(DropLast(reply));
    KRTIdentityFields fields;
    std::string* const slots[] = {&fields.manufacturer, &fields.name, &fields.serial, &fields.firmware};
    for (std::size_t i = 0; i < pieces.size() && i < std::size(slots); ++i)
        *slots[i] = pieces[i];
    return fields;
}

std::string TrimIdentityPiece(std::string_view piece)
{
    std::string_view trimmed = TrimBlanks(piece);
    // The length test keeps a lone quote from counting as both ends of a pair.
    if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"')
        trimmed = TrimBlanks(trimmed.substr(1, trimmed.size() - 2));
    return std::string(trimmed);
}

std::optional<KRTMapStoreKey> IdentityStoreKey(std::string_view reply)
{
    // The pieces point into whole, so it must stay a named local. Trimming it first lets a reply
    // quoted as a whole lose its quotes before the split.
    const std::string whole = TrimIdentityPiece(DropLast(reply));
    const std::vector<std::string_view> pieces = SplitAtCommas(whole);
    if (pieces.size() < 3)
        return std::nullopt;
    return KRTMapStoreKey{TrimIdentityPiece(pieces[0]), TrimIdentityPiece(pieces[2])};
}

} // namespace qel
