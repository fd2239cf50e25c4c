/*
 * Compiles and links a pair of shaders into an OpenGL program, then serves uniform and attribute
 * access from tables filled once in the constructor. The setters look a name up there and write to
 * the program directly, whether or not it is current. Textures take a second path: each sampler
 * entry holds its texture, which is bound at once if the shader is current and otherwise when
 * BindTextures runs.
 */
#include "RVL/Graphics/Shader.h"

#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Graphics/GL.h"
#include "RVL/Graphics/GraphicsState.h"
#include "RVL/Graphics/ImageTexture.h"

#include <string>

namespace qel {

namespace {

// Names are read into buffers of this size (at most 15 characters).
constexpr GLsizei kNameBuffer = 16;
// Added to a sampler's index to get its texture unit: sampler 0 uses unit 2, sampler 1 unit 3.
constexpr GLint kFirstSamplerUnit = 2;

// The reported length counts the closing zero and is 0 when there is no log, so the buffer holds
// at least one character. Resizing to the written count, which leaves the zero out, removes it
// from the string.
std::string ShaderLog(GLuint shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    GLsizei written = 0;
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), &written, log.data());
    log.resize(static_cast<std::size_t>(written));
    return log;
}

std::string ProgramLog(GLuint program)
{
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    GLsizei written = 0;
    glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), &written, log.data());
    log.resize(static_cast<std::size_t>(written));
    return log;
}

// The compiled shader, or 0 with the compiler's log in `log`.
GLuint Compile(GLenum kind, std::string_view source, std::string& log)
{
    const GLuint shader = glCreateShader(kind);
    const GLchar* text = source.data();
    // The length is passed along because a string_view need not end in a zero.
    const GLint length = static_cast<GLint>(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE)
        return shader;
    log = ShaderLog(shader);
    glDeleteShader(shader);
    return 0;
}

} // namespace

// A constructor that throws never runs the destructor, so each failure path has to delete the GL
// objects made so far.
Shader::Shader(std::string_view vertexSource, std::string_view fragmentSource)
{
    std::string log;
    const GLuint vertex = Compile(GL_VERTEX_SHADER, vertexSource, log);
    if (vertex == 0)
    {
        LogError("Vertex shader compilation failed with the following error:\n{}", log);
        throw Error(log);
    }
    const GLuint fragment = Compile(GL_FRAGMENT_SHADER, fragmentSource, log);
    if (fragment == 0)
    {
        glDeleteShader(vertex);
        throw Error(log);
    }

    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // Flagged for deletion; they go with the program.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE)
    {
        log = ProgramLog(program);
        glDeleteProgram(program);
        throw Error(log);
    }
    // Set only after a successful link, so the member never holds a deleted program.
    m_program = program;

    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &count);
    for (GLint i = 0; i < count; ++i)
    {
        char name[kNameBuffer] = {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveAttrib(program, static_cast<GLuint>(i), kNameBuffer, &length, &size, &type, name);
        const std::string key(name, static_cast<std::size_t>(length));
        // The position in the list and the location are different numbers; vertex formats need the
        // location, which has to be asked for by name.
        m_attributes[key] = AttributeEntry{i, glGetAttribLocation(program, key.c_str()), type};
    }

    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    int samplers = 0;
    for (GLint i = 0; i < count; ++i)
    {
        char name[kNameBuffer] = {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, static_cast<GLuint>(i), kNameBuffer, &length, &size, &type, name);
        const std::string key(name, static_cast<std::size_t>(length));
        // Only 2-D samplers advance the counter: a float followed by two samplers gives -1, 0 and
        // 1, and so the units 2 and 3 for the samplers.
        const int sampler = type == GL_SAMPLER_2D ? samplers++ : -1;
        m_uniforms[key] = UniformEntry{nullptr, sampler, i, glGetUniformLocation(program, key.c_str()), type};
    }
}

// Deleting a program needs a live OpenGL context, so the call is left out once the graphics are
// unloaded.
Shader::~Shader()
{
    if (m_program != 0 && Graphics::IsLoaded())
        glDeleteProgram(m_program);
}

// The map's transparent hash accepts the string_view without building a string. Entries are not
// added or removed after construction, so the pointer stays valid as long as the shader.
const Shader::UniformEntry* Shader::FindUniform(std::string_view name) const
{
    const auto it = m_uniforms.find(name);
    return it == m_uniforms.end() ? nullptr : &it->second;
}

// OpenGL silently ignores writes to location -1, which is what lets the setters pass this result
// on unchecked.
int Shader::UniformLocation(std::string_view name) const
{
    const auto* entry = FindUniform(name);
    return entry ? entry->location : -1;
}

bool Shader::HasUniform(std::string_view name) const
{
    return UniformLocation(name) != -1;
}

int Shader::GetAttributeLocation(std::string_view name) const
{
    const auto it = m_attributes.find(name);
    return it == m_attributes.end() ? -1 : it->second.location;
}

void Shader::SetUniformBool(std::string_view name, bool value)
{
    // GLSL booleans have no setter of their own and are written as integers.
    glProgramUniform1i(m_program, UniformLocation(name), value ? 1 : 0);
}

void Shader::SetUniformFloat(std::string_view name, float value)
{
    glProgramUniform1f(m_program, UniformLocation(name), value);
}

void Shader::SetUniformVec4(std::string_view name, Vector<float, 4> value)
{
    glProgramUniform4f(m_program, UniformLocation(name), value.x, value.y, value.z, value.w);
}

void Shader::SetUniformMatrix(std::string_view name, const Matrix4& value)
{
    glProgramUniformMatrix4fv(m_program, UniformLocation(name), 1, GL_TRUE, value.Data());
}

void Shader::SetUniformTexture(std::string_view name, std::shared_ptr<ImageTexture> texture)
{
    const auto it = m_uniforms.find(name);
    if (it == m_uniforms.end())
    {
        LogWarning("Attempted to access a shader uniform that doesn't exist: \"{}\"", name);
        return;
    }
    // An empty texture has no name to bind; refused rather than crashing
    // later on a null pointer.
    Assert(texture != nullptr, "A texture assigned to a shader sampler must not be empty");
    UniformEntry& entry = it->second;
    const GLint unit = kFirstSamplerUnit + entry.samplerIndex;
    // The sampler's unit never changes, so it is written only with the first texture; later calls
    // just change what is bound to that unit.
    if (!entry.texture)
        glProgramUniform1i(m_program, entry.location, unit);
    // The shared pointer keeps the texture alive for as long as the sampler uses it.
    entry.texture = std::move(texture);
    // Binding for a shader that is not current would overwrite units the current one is using,
    // since all shaders count from the same first unit.
    if (Graphics::GetShader().get() == this)
    {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, entry.texture->GetHandle());
    }
}

// Restores this shader's textures after another one has used the same units. Samplers without a
// texture are skipped, so their units keep whatever was bound before, and the active unit is left
// at the last one bound.
void Shader::BindTextures()
{
    for (const auto& [name, entry] : m_uniforms)
    {
        if (entry.samplerIndex < 0 || !entry.texture)
            continue;
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + kFirstSamplerUnit + entry.samplerIndex));
        glBindTexture(GL_TEXTURE_2D, entry.texture->GetHandle());
    }
}

} // namespace qel
