#pragma once

#include <memory>

namespace qel {

class Font;

namespace Graphics {

// The application's medium UI font, which plots take for their labels. The
// application sets it once at start-up; empty until then.
void SetMediumFont(std::shared_ptr<Font> font);
const std::shared_ptr<Font>& GetMediumFont();

} // namespace Graphics
} // namespace qel
