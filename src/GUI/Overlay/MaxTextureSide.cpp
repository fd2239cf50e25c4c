#include "GUI/Overlay/MaxTextureSide.h"

// Apart from the windows: the loader's header and the toolkit's OpenGL
// canvas header each declare the OpenGL API and cannot meet in one file.
#include <glad/gl.h>

namespace qel {

std::int32_t GetMaxTextureSide()
{
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    return limit;
}

} // namespace qel
