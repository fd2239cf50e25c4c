#pragma once

#include <cstdint>

namespace qel {

// GL_MAX_TEXTURE_SIZE of the current context: the longest side of a
// texture the graphics card accepts. Needs the shared context current.
std::int32_t GetMaxTextureSide();

} // namespace qel
