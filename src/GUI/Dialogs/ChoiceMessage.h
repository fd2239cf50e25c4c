#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qel {

// One paragraph of a question's message: a bold heading with its body when
// the paragraph holds a line break, otherwise plain text.
struct ChoiceParagraph
{
    std::string heading; // empty for a plain paragraph
    std::string body;    // the plain text, or the text under the heading
    bool structured = false;
};

// Paragraphs at every "\n\n"; line breaks right after a separator are
// skipped, and a separator at the end makes no empty paragraph.
std::vector<std::string> SplitParagraphs(std::string_view message);

// The paragraphs for display when the message is structured (some paragraph
// holds a "\n"); one trailing "\r" of a heading, body or plain paragraph is
// dropped. Empty when the message is to be shown as it stands.
std::vector<ChoiceParagraph> StructureChoiceMessage(std::string_view message);

} // namespace qel
