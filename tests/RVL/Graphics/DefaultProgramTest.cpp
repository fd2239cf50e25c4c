/*
 * Draws small meshes with the default vertex and fragment shaders into a canvas and reads the
 * pixels back, to pin the names the program exposes and the product of texture, vertex colour and
 * MulColor that it writes. SetUp builds the shader from the asset files and makes it current. A
 * drawing test then calls BeginCanvas, which binds and clears the target and sets the projection,
 * sets the remaining uniforms, draws, and reads the canvas.
 */
#include "RVL/Filesystem/Directory.h"
#include "RVL/Graphics/Canvas.h"
#include "RVL/Graphics/GL.h"
#include "RVL/Graphics/GraphicsState.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Graphics/Mesh.h"
#include "RVL/Graphics/Shader.h"
#include "RVL/Graphics/VertexFormat.h"
#include "RVL/Graphics/Vertices.h"
#include "RVL/Image/Image.h"
#include "TestDrawing.h"
#include "support/GlContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qel {
namespace {

// The default program drawn into a canvas: pixel coordinates with y
// growing downwards, as the drawing state projects them.
class DefaultProgramTest : public test::GlTest
{
protected:
    void SetUp() override
    {
        test::GlTest::SetUp();
        // A skip or a fatal failure in the base set-up returns from that function alone, so it has
        // to be asked for here before the shader is built, which needs a context.
        if (IsSkipped() || HasFailure())
            return;
        m_shader = std::make_shared<Shader>(fs::ReadEntireFile(test::AssetPath("default_vert.glsl")),
                                            fs::ReadEntireFile(test::AssetPath("default_frag.glsl")));
        Graphics::GetResourceBindings().currentShader = m_shader;
        glUseProgram(m_shader->GetProgram());
    }

    void BeginCanvas(const Canvas& canvas)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, canvas.GetFramebuffer());
        glViewport(0, 0, canvas.GetSize().x, canvas.GetSize().y);
        // Without blending the fragment's output is stored as it is, and the clear to alpha 0
        // below lets untouched pixels be told from drawn ones.
        glDisable(GL_BLEND);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const auto size = canvas.GetSize();
        // One unit is one pixel, and y = 0 comes out as the first row of the image read back.
        m_shader->SetUniformMatrix("Transform", Matrix4::Ortho(0, static_cast<float>(size.x), 0,
                                                               static_cast<float>(size.y), -1, 1));
    }

    std::shared_ptr<Shader> m_shader;
};

TEST_F(DefaultProgramTest, ReceivesTheEngineInterface)
{
    for (const char* uniform : {"Transform", "MulColor", "MainImage"})
        EXPECT_TRUE(m_shader->HasUniform(uniform)) << uniform;
    // GL reports -1 for an attribute that is missing or that the linked program does not use.
    for (const char* attribute : {"VertexPosition", "VertexColor", "VertexTexCoords"})
        EXPECT_GE(m_shader->GetAttributeLocation(attribute), 0) << attribute;
}

TEST_F(DefaultProgramTest, OutputIsTextureTimesVertexColourTimesMulColor)
{
    const Canvas canvas({4, 4}, 4, PixelFormat::UInt8);
    BeginCanvas(canvas);

    Image texel(1, 1, 4, Image::kUnsigned8);
    // Each factor halves a different channel: the texture red, the vertex colour green, MulColor
    // blue. A factor left out would show as 255 in its channel, one applied twice as about 64.
    const std::uint8_t sample[4] = {128, 255, 255, 255};
    std::copy(sample, sample + 4, texel.GetData());
    m_shader->SetUniformTexture("MainImage", std::make_shared<ImageTexture>(texel, false));
    m_shader->SetUniformVec4("MulColor", {1, 1, 0.5f, 1});

    // Two pixels wide and one high, at the top left.
    std::vector<Vertex2D> vertices;
    std::vector<std::uint32_t> indices;
    // All corners share the centre of the single texel, so filtering cannot change the sample.
    const auto corner = [](float x, float y) { return Vertex2D({x, y}, 255, 128, 255, 255, {0.5f, 0.5f}); };
    AppendQuad(vertices, indices, corner(0, 0), corner(2, 0), corner(2, 1), corner(0, 1));
    // Room for one quad: four corners, and six indices for its two triangles.
    Mesh mesh(GetDefault2DVertexFormat(), 4, 6, PrimitiveType::Triangles);
    mesh.UpdateVertices(0, vertices.data(), vertices.size() * sizeof(Vertex2D));
    mesh.UpdateIndices(0, indices.data(), indices.size() * 4);
    test::DrawWith(*m_shader, mesh);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    const Image image = canvas.GetImage();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            const std::uint8_t* p = image.GetData() + (y * 4 + x) * 4;
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            // Pixels (0, 0) and (1, 0) only; with y the other way up they would be in row 3.
            if (y == 0 && x < 2)
            {
                EXPECT_NEAR(p[0], 128, 1);
                EXPECT_NEAR(p[1], 128, 1);
                EXPECT_NEAR(p[2], 128, 1);
                EXPECT_EQ(p[3], 255);
            }
            else
            {
                EXPECT_EQ(p[3], 0);
            }
        }
}

TEST_F(DefaultProgramTest, OneBytePlanarColourCarriesCoverageInRed)
{
    // A square over the whole canvas with coverage 255, then a hole of
    // coverage 0 over its left half: drawn in order, the hole clears.
    const std::vector<float> positions{0, 0, 4, 0, 4, 4, 0, 0, 4, 4, 0, 4,  //
                                       0, 0, 2, 0, 2, 4, 0, 0, 2, 4, 0, 4};
    // One byte for each of the twelve vertices, six of the square and then six of the hole.
    const std::vector<std::uint8_t> coverage{255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0};
    // 24 floats of 4 bytes put the colours at byte 96, and the whole buffer is 96 + 12 = 108
    // bytes.
    const std::uint64_t colourOffset = positions.size() * sizeof(float);
    auto format = std::make_shared<VertexFormat>();
    format->AddAttribute("VertexPosition", 0, AttributeType::Float, 2);
    // GL fills the missing components of a one-component attribute with 0, 0 and 1, so the
    // coverage arrives in red alone.
    format->AddAttribute("VertexColor", colourOffset, AttributeType::NormalizedByte, 1);
    // Planar: an attribute's values lie together from its offset on, and the size set below is
    // that of the whole buffer, not of one vertex.
    format->SetInterleaved(false);
    format->SetSize(colourOffset + coverage.size());

    Mesh mesh(format, 12, PrimitiveType::Triangles);
    mesh.UpdateVertices(0, positions.data(), colourOffset);
    mesh.UpdateVertices(colourOffset, coverage.data(), coverage.size());

    const Canvas canvas({4, 4}, 1, PixelFormat::UInt8);
    BeginCanvas(canvas);
    // White texture and white MulColor are factors of 1, which leave the coverage as it is.
    m_shader->SetUniformTexture("MainImage", Graphics::GetWhiteTexture());
    m_shader->SetUniformVec4("MulColor", {1, 1, 1, 1});
    test::DrawWith(*m_shader, mesh);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    const Image image = canvas.GetImage();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(image.GetData()[y * 4 + x], x < 2 ? 0 : 255) << "pixel " << x << "," << y;
}

} // namespace
} // namespace qel
