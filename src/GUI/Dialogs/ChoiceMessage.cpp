/*
 * Cuts a message into paragraphs at its blank lines and tells whether it is worth showing as
 * headings with bodies. StructureChoiceMessage works on what SplitParagraphs returns, and a piece
 * that still holds a line break is cut there into heading and body.
 */
#include "GUI/Dialogs/ChoiceMessage.h"

#include <algorithm>

namespace qel {

namespace {

std::string DropReturn(std::string_view text)
{
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace

std::vector<std::string> SplitParagraphs(std::string_view message)
{
    std::vector<std::string> paragraphs;
    std::size_t position = 0;
    while (position < message.size())
    {
        const std::size_t separator = message.find("\n\n", position);
        if (separator == std::string_view::npos)
        {
            paragraphs.emplace_back(message.substr(position));
            break;
        }
        paragraphs.emplace_back(message.substr(position, separator - position));
        // A third line break in a row belongs to the gap: in "a\n\n\nb" the separator is at 1,
        // position becomes 3, then 4, and the next paragraph is "b".
        position = separator + 2;
        while (position < message.size() && message[position] == '\n')
            ++position;
    }
    return paragraphs;
}

std::vector<ChoiceParagraph> StructureChoiceMessage(std::string_view message)
{
    const auto paragraphs = SplitParagraphs(message);
    if (std::none_of(paragraphs.begin(), paragraphs.end(),
                     [](const std::string& p) { return p.find('\n') != std::string::npos; }))
        return {};
    std::vector<ChoiceParagraph> result;
    for (const auto& paragraph : paragraphs)
    {
        const std::size_t lineEnd = paragraph.find('\n');
        if (lineEnd == std::string::npos)
        {
            result.push_back({{}, DropReturn(paragraph), false});
            continue;
        }
        // Only the first break divides: "A\r\nb\nc" gives the heading "A" and the body "b\nc".
        const std::string_view text(paragraph);
        result.push_back({DropReturn(text.substr(0, lineEnd)), DropReturn(text.substr(lineEnd + 1)), true});
    }
    return result;
}

} // namespace qel
