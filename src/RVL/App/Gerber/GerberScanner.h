#pragma once

#include "RVL/App/Gerber/GerberProcessState.h"

#include <cstddef>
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

    struct Statement
    {
        bool taken = false; // well-formed, and run when a state was given
        bool last = false;  // the closing "M02*", with only line breaks after it
        std::size_t end = 0;
    };
    // The top-level statement at pos (after any line breaks), on its own:
    // when the scanner vouches for it, it is run on state (when not null) and
    // where it ends is returned; otherwise nothing is done. A well-formed
    // statement reads the same wherever it stands, as long as the generated
    // lexer and parser would stand between statements there.
    static Statement ReadStatement(GerberProcessState* state, std::string_view text, std::size_t pos);
};

} // namespace qel::gerber_impl
