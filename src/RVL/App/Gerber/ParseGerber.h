#pragma once

#include "RVL/App/Gerber/GerberMesh.h"

#include <string_view>

namespace qel {

// Reads every top-level command of a Gerber layer and appends the drawn
// geometry to mesh (which is not cleared first). Commands that are not
// implemented are logged and skipped; syntax errors are reported by the
// parser, which recovers. Malformed input throws Error with the reason (text
// that is not UTF-8 with the place of its first bad byte, before anything
// runs); the mesh then keeps what was appended before. A layer whose mesh would pass a
// fixed vertex limit (far beyond any real board) is refused with Error
// before anything of it is appended.
void ParseGerber(GerberMesh& mesh, std::string_view text);

} // namespace qel
