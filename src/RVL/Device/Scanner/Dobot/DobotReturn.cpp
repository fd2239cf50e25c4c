/*
 * Turns the text of one dashboard reply into a DobotReturn and helps to interpret it. The parser
 * finds the first of each structural character, reads the error identifier before the first comma,
 * then fills the three other parts independently, so a part whose brackets are missing stays
 * empty. IsAcceptedReply and ParseCommandId work on what the parser returned.
 */
#include "RVL/Device/Scanner/Dobot/DobotReturn.h"

#include <charconv>
#include <stdexcept>

#include "RVL/Util/String.h"

namespace qel {

namespace {

constexpr std::string_view Blanks = " \t\n\r";

std::string_view Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(Blanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(Blanks);
    return text.substr(first, last - first + 1);
}

std::vector<std::string> SplitTrimmed(std::string_view list)
{
    std::vector<std::string> items;
    for (std::string_view item : SplitString(list, ','))
        items.emplace_back(Trim(item));
    return items;
}

} // namespace

// Reading "0,{12},MovJ(1, 2);" gives error 0, the value "12", the command "MovJ" and the arguments
// "1" and "2".
DobotReturn DeserialiseDobotReturn(std::string_view reply)
{
    constexpr auto none = std::string_view::npos;
    const auto comma = reply.find(',');
    const auto openBrace = reply.find('{');
    const auto closeBrace = reply.find('}');
    const auto openParen = reply.find('(');
    const auto closeParen = reply.find(')');

    if (comma == none)
        throw std::invalid_argument("DeserialiseDobotReturn: No comma found for error id in string: " +
                                    std::string(reply));

    DobotReturn result;
    try {
        // Leading blanks and trailing text after the number are accepted, as
        // the controller's own clients read it.
        result.errorId = std::stoi(std::string(reply.substr(0, comma)));
    } catch (const std::logic_error& e) {
        // std::stoi throws invalid_argument or out_of_range, both kinds of logic_error, so an
        // identifier too large for an int ends up here as well.
        throw std::invalid_argument("DeserialiseDobotReturn: Failed to parse error id: " + std::string(e.what()) +
                                    " in string: " + std::string(reply));
    }

    if (openBrace != none && closeBrace != none && openBrace < closeBrace)
        result.values = SplitTrimmed(reply.substr(openBrace + 1, closeBrace - openBrace - 1));
    // The character right after "}" is the separator before the echoed name.
    if (closeBrace != none && openParen != none && openParen >= closeBrace + 2)
        result.command = Trim(reply.substr(closeBrace + 2, openParen - closeBrace - 2));
    if (openParen != none && closeParen != none && openParen < closeParen)
        result.arguments = SplitTrimmed(reply.substr(openParen + 1, closeParen - openParen - 1));
    return result;
}

bool IsAcceptedReply(const DobotReturn& reply)
{
    return reply.errorId == 0 && !reply.values.empty();
}

std::optional<std::uint64_t> ParseCommandId(std::string_view value)
{
    std::uint64_t id = 0;
    // from_chars skips no blanks and takes no sign for an unsigned type, so " 12" and "-1" give
    // nothing, while "12;" gives 12.
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), id);
    if (ec != std::errc())
        return std::nullopt;
    return id;
}

} // namespace qel
