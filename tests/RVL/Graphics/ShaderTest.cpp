/*
 * Compiles two small GLSL sources into shaders on a live GL context and checks uniforms, texture
 * units, name lengths, build errors and program lifetime. Uniform values and texture bindings are
 * read back from GL itself, so a wrong record inside Shader cannot vouch for itself. The texture
 * tests depend on shared state: the bindings of units 2 and 3, and the current shader in the
 * resource bindings, which decides whether an assigned texture is bound at once or waits for
 * BindTextures.
 */
#include "RVL/Graphics/GL.h"
#include "RVL/Graphics/GraphicsState.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Graphics/Shader.h"
#include "support/ErrorText.h"
#include "support/GlContext.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace qel {
namespace {

using test::ErrorText;
using testing::HasSubstr;

// Every input feeds an output, so the linker has to keep all three attributes and a location of -1
// cannot come from one being optimised away.
constexpr const char* kVertex = R"(#version 430 core
in vec3 VertexPosition;
in vec2 VertexTexCoords;
in float VeryLongAttrib16;
out vec2 uv;
void main() { uv = VertexTexCoords; gl_Position = vec4(VertexPosition + vec3(VeryLongAttrib16), 1.0); }
)";

// Samplers A then B, a float between them, a uniform that is never used and
// one whose name is 16 characters long.
constexpr const char* kFragment = R"(#version 430 core
in vec2 uv;
uniform sampler2D A;
uniform float Gain;
uniform sampler2D B;
uniform float Unused;
uniform float LongUniformName1;
uniform vec4 Tint;
uniform bool Flag;
uniform mat4 Matrix;
out vec4 colour;
void main() { colour = (texture(A, uv) + texture(B, uv)) * Gain * LongUniformName1 * Tint * Matrix[0][1]
                       * (Flag ? 1.0 : 0.5); }
)";

class ShaderTest : public test::GlTest
{
protected:
    // The start value of -99 survives if GL rejects the query, for example for a location of -1,
    // so a missing uniform cannot pass for 0. For a sampler the value is its texture unit number:
    // 2 means GL_TEXTURE2.
    static GLint UniformInt(const Shader& shader, const char* name)
    {
        GLint value = -99;
        glGetUniformiv(shader.GetProgram(), glGetUniformLocation(shader.GetProgram(), name), &value);
        return value;
    }
    // GL reports the binding of the active unit only, so the unit is made active first and stays
    // active afterwards. The result is 0 when no texture is bound there.
    static GLuint BoundOn(GLenum unit)
    {
        glActiveTexture(unit);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        return static_cast<GLuint>(bound);
    }
    static std::shared_ptr<ImageTexture> MakeTexture()
    {
        return std::make_shared<ImageTexture>(1, 1, 4, PixelFormat::UInt8);
    }
};

TEST_F(ShaderTest, SamplersTakeUnitsFromTwoInEnumerationOrder)
{
    const Shader shader(kVertex, kFragment);
    const auto* a = shader.FindUniform("A");
    const auto* b = shader.FindUniform("B");
    const auto* gain = shader.FindUniform("Gain");
    ASSERT_TRUE(a && b && gain);
    // Only samplers are counted, so Gain between them uses up no index and reports -1. The unit is
    // the index plus 2: A gets 0 + 2 = 2 and B gets 1 + 2 = 3.
    EXPECT_EQ(a->samplerIndex, 0);
    EXPECT_EQ(b->samplerIndex, 1);
    EXPECT_EQ(gain->samplerIndex, -1);
    EXPECT_EQ(a->type, static_cast<std::uint32_t>(GL_SAMPLER_2D));

    auto shared = std::make_shared<Shader>(kVertex, kFragment);
    // SetUniformTexture binds at once only for the shader recorded here, which the checks of both
    // units below rely on.
    Graphics::GetResourceBindings().currentShader = shared;
    glUseProgram(shared->GetProgram());
    const auto textureA = MakeTexture();
    const auto textureB = MakeTexture();
    shared->SetUniformTexture("A", textureA);
    shared->SetUniformTexture("B", textureB);
    EXPECT_EQ(UniformInt(*shared, "A"), 2);
    EXPECT_EQ(UniformInt(*shared, "B"), 3);
    EXPECT_EQ(BoundOn(GL_TEXTURE2), textureA->GetHandle());
    EXPECT_EQ(BoundOn(GL_TEXTURE3), textureB->GetHandle());
    EXPECT_EQ(shared->FindUniform("A")->texture, textureA);
}

TEST_F(ShaderTest, ShaderThatIsNotCurrentBindsItsTexturesOnlyWhenAskedTo)
{
    auto shader = std::make_shared<Shader>(kVertex, kFragment);
    const auto first = MakeTexture();
    const auto second = MakeTexture();
    // The loaded default shader keeps its main image on unit 2.
    for (GLenum unit : {GL_TEXTURE2, GL_TEXTURE3})
    {
        glActiveTexture(unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    // Without being current, the shader only remembers the texture, and unit 3 stays empty.
    shader->SetUniformTexture("B", first);
    EXPECT_EQ(BoundOn(GL_TEXTURE3), 0u);
    // A second texture replaces the first one; the unit stays.
    shader->SetUniformTexture("B", second);
    EXPECT_EQ(UniformInt(*shader, "B"), 3);
    EXPECT_EQ(BoundOn(GL_TEXTURE3), 0u);

    // Only B was given a texture, so unit 3 is filled and unit 2, which belongs to A, stays at 0.
    shader->BindTextures();
    EXPECT_EQ(BoundOn(GL_TEXTURE3), second->GetHandle());
    EXPECT_EQ(BoundOn(GL_TEXTURE2), 0u);

    // Once current, a new assignment is bound at once.
    Graphics::GetResourceBindings().currentShader = shader;
    shader->SetUniformTexture("B", first);
    EXPECT_EQ(BoundOn(GL_TEXTURE3), first->GetHandle());
}

// The fragment source declares Unused but never reads it, so the linked program has no such
// uniform. Value setters skip it silently; only the texture setter warns.
TEST_F(ShaderTest, OptimisedAwayUniformIsAbsentIgnoredAndWarnedAbout)
{
    const auto shader = std::make_shared<Shader>(kVertex, kFragment);
    EXPECT_FALSE(shader->HasUniform("Unused"));
    EXPECT_EQ(shader->FindUniform("Unused"), nullptr);
    EXPECT_TRUE(shader->HasUniform("Gain"));

    // Starts after the shader is built, because the comparisons below are with the whole captured
    // text.
    test::LogCapture log;
    shader->SetUniformFloat("Unused", 1.0f);
    shader->SetUniformBool("Unused", true);
    shader->SetUniformVec4("Unused", {1, 2, 3, 4});
    shader->SetUniformMatrix("Unused", Matrix4::Identity());
    EXPECT_EQ(log.Text(), "");
    shader->SetUniformTexture("Unused", MakeTexture());
    EXPECT_EQ(log.Text(), "Warning: Attempted to access a shader uniform that doesn't exist: \"Unused\"\n");
}

TEST_F(ShaderTest, EmptyTextureIsRefusedAndTheSamplerKeepsItsTexture)
{
    Shader shader(kVertex, kFragment);
    const auto texture = MakeTexture();
    shader.SetUniformTexture("A", texture);
    test::LogCapture log;
    EXPECT_THAT(ErrorText([&] { shader.SetUniformTexture("A", nullptr); }), HasSubstr("must not be empty"));
    EXPECT_EQ(shader.FindUniform("A")->texture, texture);
    // Binding still has to work after the refusal, with A holding its earlier texture and B
    // holding none.
    shader.BindTextures();
}

TEST_F(ShaderTest, NamesLongerThanFifteenCharactersAreNotFoundByTheirFullName)
{
    const Shader shader(kVertex, kFragment);
    // The 16 characters are stored as the first 15, \"LongUniformName\", so the full name matches
    // no entry. FindUniform returns that entry for the cut name, yet HasUniform still says no: an
    // entry alone is not enough for it.
    EXPECT_FALSE(shader.HasUniform("LongUniformName1"));
    // Kept cut short, where the driver knows no such name.
    ASSERT_NE(shader.FindUniform("LongUniformName"), nullptr);
    EXPECT_FALSE(shader.HasUniform("LongUniformName"));
    EXPECT_EQ(shader.GetAttributeLocation("VeryLongAttrib16"), -1);
    EXPECT_EQ(shader.GetAttributeLocation("VeryLongAttrib1"), -1);
    // Fifteen characters still fit.
    EXPECT_GE(shader.GetAttributeLocation("VertexTexCoords"), 0);
    EXPECT_GE(shader.GetAttributeLocation("VertexPosition"), 0);
    EXPECT_EQ(shader.GetAttributeLocation("VertexColor"), -1);
    // Lookup compares whole names; the first letters of Gain do not match it.
    EXPECT_FALSE(shader.HasUniform("Gai"));
}

TEST_F(ShaderTest, ValuesAreWrittenWithoutTheProgramBeingCurrent)
{
    Shader shader(kVertex, kFragment);
    // With no program in use, a setter that wrote to the current program would leave these
    // uniforms unchanged.
    glUseProgram(0);
    shader.SetUniformFloat("Gain", 2.5f);
    shader.SetUniformBool("Flag", true);
    shader.SetUniformVec4("Tint", {0.1f, 0.2f, 0.3f, 0.4f});
    Matrix4 m;
    // Sixteen different values, so that swapped rows and columns show up in the read-back.
    for (int i = 0; i < 16; ++i)
        m.m[static_cast<std::size_t>(i)] = static_cast<float>(i);
    shader.SetUniformMatrix("Matrix", m);

    const GLuint program = shader.GetProgram();
    GLfloat gain = 0;
    glGetUniformfv(program, glGetUniformLocation(program, "Gain"), &gain);
    EXPECT_EQ(gain, 2.5f);
    EXPECT_EQ(UniformInt(shader, "Flag"), 1);
    GLfloat tint[4] = {};
    glGetUniformfv(program, glGetUniformLocation(program, "Tint"), tint);
    EXPECT_THAT(tint, testing::ElementsAre(0.1f, 0.2f, 0.3f, 0.4f));
    // GLSL stores columns: column 0 of the uploaded matrix is row 0 of ours.
    GLfloat stored[16] = {};
    glGetUniformfv(program, glGetUniformLocation(program, "Matrix"), stored);
    // GL returns column c, row r at index c * 4 + r. Index 1 is column 0, row 1, and index 12 is
    // column 3, row 0; both lie off the diagonal, where a transposed upload would give other
    // values.
    EXPECT_EQ(stored[0 * 4 + 1], m(1, 0));
    EXPECT_EQ(stored[3 * 4 + 0], m(0, 3));
}

TEST_F(ShaderTest, CompileAndLinkFailuresThrowTheDriverLog)
{
    constexpr const char* fragment = "#version 430 core\nout vec4 c; void main() { c = vec4(1.0); }\n";
    {
        test::LogCapture log;
        // The undeclared name is there to be quoted by the driver, which shows that its log
        // reaches both the exception and the captured log.
        const std::string text = ErrorText([&] { Shader("#version 430 core\nvoid main() { nonsense; }\n", fragment); });
        EXPECT_THAT(text, HasSubstr("nonsense"));
        EXPECT_TRUE(log.Contains("Error: Vertex shader compilation failed with the following error:\n"));
        EXPECT_TRUE(log.Contains("nonsense"));
    }
    {
        test::LogCapture log;
        const std::string text = ErrorText([&] { Shader(kVertex, "#version 430 core\nvoid main() { oops; }\n"); });
        EXPECT_THAT(text, HasSubstr("oops"));
        // Unlike a vertex failure, a fragment failure is only thrown and leaves the log empty.
        EXPECT_EQ(log.Text(), "");
    }
    // The fragment stage reads an input that no vertex output feeds.
    const std::string link = ErrorText([&] {
        Shader("#version 430 core\nvoid main() { gl_Position = vec4(0.0); }\n",
               "#version 430 core\nin vec4 missing; out vec4 c; void main() { c = missing; }\n");
    });
    EXPECT_THAT(link, HasSubstr("missing"));
    // Takes any GL errors still pending after the failed builds.
    TakeGlErrors();
}

TEST_F(ShaderTest, DestructionDeletesTheProgram)
{
    GLuint program = 0;
    {
        const Shader shader(kVertex, kFragment);
        program = shader.GetProgram();
        // Shows that the name was valid while the shader lived; otherwise the last check would
        // pass for a program that never existed. GL keeps a deleted program for as long as it is
        // in use, so the shader must not be current when it goes.
        ASSERT_TRUE(glIsProgram(program));
    }
    EXPECT_FALSE(glIsProgram(program));
}

} // namespace
} // namespace qel
