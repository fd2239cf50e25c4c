/*
 * Draws a mesh with a given shader through plain GL calls, and reads a texture back as bytes for
 * comparison. Both helpers need a current GL context. They restore nothing: program, attribute
 * arrays, texture unit 1 and pack settings stay as set here.
 */
#pragma once

#include "RVL/Graphics/GL.h"
#include "RVL/Graphics/Mesh.h"
#include "RVL/Graphics/Shader.h"
#include "RVL/Graphics/VertexFormat.h"

#include <cstdint>
#include <vector>

namespace qel::test {

// Points a mesh's attributes at the shader's inputs by name, as the drawing
// state does before each draw, and draws the mesh's range.
inline void DrawWith(const Shader& shader, const Mesh& mesh)
{
    glUseProgram(shader.GetProgram());
    mesh.Bind();
    // Arrays enabled by an earlier draw would otherwise stay on and be read from whatever buffer
    // they last pointed at.
    for (GLuint i = 0; i < 16; ++i)
        glDisableVertexAttribArray(i);
    const VertexFormat& format = *mesh.GetFormat();
    for (const auto& a : format.GetAttributes())
    {
        const int location = shader.GetAttributeLocation(a.name);
        // A negative location means that the shader has no such input.
        if (location < 0)
            continue;
        const bool isFloat = a.type == AttributeType::Float;
        // Without interleaving each attribute is packed on its own: three floats step by 12 bytes,
        // four bytes by 4.
        const GLsizei stride = format.IsInterleaved() ? static_cast<GLsizei>(format.GetSize())
                                                      : a.components * (isFloat ? 4 : 1);
        glEnableVertexAttribArray(static_cast<GLuint>(location));
        glVertexAttribPointer(static_cast<GLuint>(location), a.components, isFloat ? GL_FLOAT : GL_UNSIGNED_BYTE,
                              a.type == AttributeType::NormalizedByte ? GL_TRUE : GL_FALSE, stride,
                              reinterpret_cast<const void*>(static_cast<std::uintptr_t>(a.offset)));
    }
    const GLenum mode = mesh.GetPrimitive() == PrimitiveType::Lines ? GL_LINES : GL_TRIANGLES;
    // The offset counts bytes, four for each 32-bit index.
    if (mesh.GetIndexCapacity() != 0)
        glDrawElements(mode, static_cast<GLsizei>(mesh.GetDrawCount()), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(std::uintptr_t{mesh.GetDrawFirst()} * 4));
    else
        glDrawArrays(mode, static_cast<GLint>(mesh.GetDrawFirst()), static_cast<GLsizei>(mesh.GetDrawCount()));
}

// The texels of level 0 as bytes with the given format.
inline std::vector<std::uint8_t> ReadTexture(GLuint texture, int width, int height, GLenum format, int channels)
{
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(width * height * channels));
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Under the default alignment of 4 a row of three one-byte texels would be padded to 4 and
    // overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

} // namespace qel::test
