#pragma once

#include "RVL/Graphics/Matrix4.h"
#include "RVL/Graphics/Vector.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qel {

class ImageTexture;

// One linked OpenGL program with its active attributes and uniforms read
// once at construction, so that vertex formats bind by attribute name and
// uniforms are set by name without asking the driver again. Names are read
// into 16-byte buffers: a name longer than 15 characters is kept cut short
// and cannot be found under its full name.
// Sampler uniforms take texture units 2, 3, ... in the order the program
// lists them (units 0 and 1 belong to the drawing state and to texture
// work); each remembers its texture, so switching programs restores them.
// Values are written with program-addressed calls: the program need not be
// current.
class Shader
{
public:
    // Throws Error with the compiler's or linker's log. A vertex shader that
    // does not compile is also logged.
    Shader(std::string_view vertexSource, std::string_view fragmentSource);
    ~Shader();

    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    bool HasUniform(std::string_view name) const;
    // -1 when the program has no such active attribute.
    int GetAttributeLocation(std::string_view name) const;

    // Uniforms the program lacks are ignored without a word.
    void SetUniformBool(std::string_view name, bool value);
    void SetUniformFloat(std::string_view name, float value);
    void SetUniformVec4(std::string_view name, Vector<float, 4> value);
    // Uploaded transposed: the shader sees the same matrix and multiplies it
    // on the left of the position.
    void SetUniformMatrix(std::string_view name, const Matrix4& value);
    // A sampler the program lacks is warned about. The texture is bound at
    // once only while this is the current shader; BindTextures does it when
    // the shader becomes current.
    void SetUniformTexture(std::string_view name, std::shared_ptr<ImageTexture> texture);
    void BindTextures();

    std::uint32_t GetProgram() const { return m_program; }

    struct UniformEntry
    {
        std::shared_ptr<ImageTexture> texture;
        // 0, 1, 2, ... for 2-D samplers in enumeration order; -1 otherwise.
        int samplerIndex = -1;
        int index = 0;
        int location = -1;
        std::uint32_t type = 0;
    };
    struct AttributeEntry
    {
        int index = 0;
        int location = -1;
        std::uint32_t type = 0;
    };

    // Looked up by whole name; null when absent.
    const UniformEntry* FindUniform(std::string_view name) const;

private:
    struct NameHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    template <class T>
    using NameMap = std::unordered_map<std::string, T, NameHash, std::equal_to<>>;

    int UniformLocation(std::string_view name) const;

    std::uint32_t m_program = 0;
    NameMap<UniformEntry> m_uniforms;
    NameMap<AttributeEntry> m_attributes;
};

} // namespace qel
