#pragma once

#include "RVL/App/Gerber/GerberProcessState.h"

#include <string_view>

namespace qel::gerber_impl {

// Reads a layer statement by statement and runs each command as soon as it
// has been read. The scanner takes every well-formed statement, and runs of
// coordinate blocks without an operation are dealt with as the parser deals
// with them; the generated lexer and parser take over only where neither
// can, starting where a parse of the whole text would stand between two
// top-level commands (or two commands of a top-level step-and-repeat block)
// with no error pending, and hand back at the next such place. A parse that
// starts there goes on exactly as the whole parse does, so the mesh, the
// log, the errors and the parser's reports are those of reading the whole
// text with the generated parser, except that a layer that fails stops
// where it fails: nothing after the failing command is read. Inside a
// top-level block, where nothing is run, a stretch of tokens of the same
// types as one read before is not parsed again: its reports are made again
// for the new tokens.
class GerberReader
{
public:
    // Throws what the commands throw, and Error for text that is not UTF-8
    // (before anything runs) or that nests too deep.
    static void Read(GerberProcessState& state, std::string_view text);
};

} // namespace qel::gerber_impl
