#pragma once

#include "RVL/App/Gerber/GerberProcessState.h"

#include <string_view>

namespace qel::gerber_impl {

// Reads a layer without the generated parser: one pass checks that the text
// is well-formed in every detail the grammars fix (the same tokens, the same
// commands), a second runs the top-level commands through the same handlers
// as the parse tree would. Bodies that are never executed (regions, blocks,
// macros, attributes) are only checked. This costs no allocation per token
// or command; anything the scanner does not accept - a syntax error, a stray
// character, text beyond 7-bit ASCII outside comments and attribute values,
// text that is not well-formed UTF-8, nesting near the parser's limit - is
// left to the generated parser, whose reports and recovery it would need.
class GerberScanner
{
public:
    // False, with nothing done, when the text is left to the parser;
    // otherwise runs every command (and throws what they throw).
    static bool Read(GerberProcessState& state, std::string_view text);
    // Whether Read would take the text (it checks without running anything).
    static bool Accepts(std::string_view text);
};

} // namespace qel::gerber_impl
