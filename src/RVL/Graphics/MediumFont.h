#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qel {

class Font;

namespace Graphics {

// The application's medium UI font, which plots take for their labels: one
// face, 16 logical pixels high. A plot takes it at the scale it is drawn at
// (pixels per logical pixel), so that a picture drawn at 100 % on a 200 %
// desktop (a report's) has the text a 100 % desktop gives it, and the
// screen's at 200 % has text of twice the pixels. The application names the
// face's file once at start-up; there is none until then. GUI thread only.
inline constexpr std::uint32_t MediumFontLogicalPixels = 16;

// An empty path takes the font away.
void SetMediumFontFile(std::string path);
// The face at 16 x `scale` pixels (rounded), shared with whoever holds that
// size already, else loaded; null without a file or when it cannot be
// loaded (logged), and at a scale that is not a positive number. Needs the
// OpenGL context current.
std::shared_ptr<Font> GetMediumFont(float scale);

} // namespace Graphics
} // namespace qel
