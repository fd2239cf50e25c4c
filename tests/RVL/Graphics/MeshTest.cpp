/*
 * Checks vertex formats, the helpers that build vertices and indices, and the Mesh that stores
 * them in OpenGL buffers. The format and vertex cases are plain data checks, while the MeshTest
 * cases need the fixture's context and read the buffers back from OpenGL instead of trusting the
 * mesh's own getters alone. Together they fix how buffer sizes follow from format and counts, when
 * the index buffer is replaced, and which calls leave the draw range alone.
 */
#include "RVL/Graphics/GL.h"
#include "RVL/Graphics/GraphicsState.h"
#include "RVL/Graphics/Mesh.h"
#include "RVL/Graphics/VertexFormat.h"
#include "RVL/Graphics/Vertices.h"
#include "support/GlContext.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace qel {
namespace {

using testing::ElementsAre;

class MeshTest : public test::GlTest
{
protected:
    // Binds to the copy-read target because that binding is not part of a vertex array, so looking
    // at an index buffer leaves the mesh's recorded state untouched. The size starts at -1 so that
    // a failed query, as for buffer name 0, cannot pass for an empty buffer.
    static GLint BufferSize(GLuint buffer)
    {
        glBindBuffer(GL_COPY_READ_BUFFER, buffer);
        GLint size = -1;
        glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
        return size;
    }
    // Reads the first count indices, four bytes each. The count must not go past the end of the
    // buffer: OpenGL would then refuse the read and the vector would keep its zeros.
    static std::vector<std::uint32_t> Indices(const Mesh& mesh, std::size_t count)
    {
        std::vector<std::uint32_t> indices(count);
        glBindBuffer(GL_COPY_READ_BUFFER, mesh.GetIndexBuffer());
        glGetBufferSubData(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(count * 4), indices.data());
        return indices;
    }
    // A format whose attributes lie in separate blocks: 800 bytes of positions, room for 100 at
    // two floats each, and the colours after them. Since it is not interleaved, its size stands
    // for the whole buffer and not for one vertex.
    static std::shared_ptr<VertexFormat> Planar(std::uint64_t bytes)
    {
        auto format = std::make_shared<VertexFormat>();
        format->AddAttribute("VertexPosition", 0, AttributeType::Float, 2);
        format->AddAttribute("VertexColor", 800, AttributeType::NormalizedByte, 1);
        format->SetInterleaved(false);
        format->SetSize(bytes);
        return format;
    }
};

TEST(VertexFormatTest, DefaultFormatsDescribeTheVertexRecords)
{
    const auto f2 = GetDefault2DVertexFormat();
    const auto f3 = GetDefault3DVertexFormat();
    // Comparing shared pointers compares addresses, so this demands one shared format object on
    // each call, not merely equal contents.
    EXPECT_EQ(f2, GetDefault2DVertexFormat());
    EXPECT_EQ(f3, GetDefault3DVertexFormat());
    struct Row
    {
        std::shared_ptr<VertexFormat> format;
        std::uint64_t size;
        std::uint64_t colour, texCoords;
        int positionComponents;
    };
    // The sizes add up from the parts: 8 + 4 + 8 = 20 bytes for 2D, 12 + 4 + 8 = 24 for 3D and 8 +
    // 4 = 12 for plots. A texCoords of 0 marks a format without that attribute, which is
    // unambiguous because offset 0 belongs to the position.
    for (const auto& r : {Row{f2, 20, 8, 12, 2}, Row{f3, 24, 12, 16, 3}, Row{GetPlotVertexFormat(), 12, 8, 0, 2}})
    {
        EXPECT_EQ(r.format->GetSize(), r.size);
        EXPECT_TRUE(r.format->IsInterleaved());
        const auto& a = r.format->GetAttributes();
        ASSERT_EQ(a.size(), r.texCoords ? 3u : 2u);
        EXPECT_EQ(a[0].name, "VertexPosition");
        EXPECT_EQ(a[0].offset, 0u);
        EXPECT_EQ(a[0].type, AttributeType::Float);
        EXPECT_EQ(a[0].components, r.positionComponents);
        EXPECT_EQ(a[1].name, "VertexColor");
        EXPECT_EQ(a[1].offset, r.colour);
        EXPECT_EQ(a[1].type, AttributeType::NormalizedByte);
        EXPECT_EQ(a[1].components, 4);
        if (r.texCoords)
        {
            EXPECT_EQ(a[2].name, "VertexTexCoords");
            EXPECT_EQ(a[2].offset, r.texCoords);
            EXPECT_EQ(a[2].components, 2);
        }
    }
}

TEST(VerticesTest, AppendQuadIndexesFromTheCurrentVertexCount)
{
    std::vector<Vertex3D> vertices(8);
    std::vector<std::uint32_t> indices{1, 2, 3};
    const Vertex3D corner({1, 2, 3}, 10, 20, 30, 40, {0.5f, 0.25f});
    AppendQuad(vertices, indices, corner, Vertex3D{}, Vertex3D{}, Vertex3D{});
    EXPECT_EQ(vertices.size(), 12u);
    EXPECT_EQ(vertices[8].z, 3.0f);
    EXPECT_EQ(vertices[8].a, 40);
    // Eight vertices were there already, so the new corners are 8 to 11 and form the triangles 8,
    // 9, 10 and 8, 10, 11, which share a diagonal. The three older indices stay and do not affect
    // the numbering.
    EXPECT_THAT(indices, ElementsAre(1, 2, 3, 8, 9, 10, 8, 10, 11));

    std::vector<Vertex2D> flat;
    std::vector<std::uint32_t> flatIndices;
    AppendQuad(flat, flatIndices, Vertex2D{}, Vertex2D{}, Vertex2D{}, Vertex2D{});
    EXPECT_THAT(flatIndices, ElementsAre(0, 1, 2, 0, 2, 3));
}

TEST(VerticesTest, MakeVerticesKeepsOrderWithColourAndZeroTexCoords)
{
    const auto v2 = MakeVertices(std::vector<Vector<float, 2>>{{1, 2}, {3, 4}}, {1, 2, 3, 4});
    ASSERT_EQ(v2.size(), 2u);
    EXPECT_EQ(v2[1].x, 3.0f);
    EXPECT_EQ(v2[1].y, 4.0f);
    EXPECT_EQ(v2[1].b, 3);
    EXPECT_EQ(v2[1].u, 0.0f);
    const auto v3 = MakeVertices(std::vector<Vector<float, 3>>{{1, 2, 3}}, {9, 8, 7, 6});
    ASSERT_EQ(v3.size(), 1u);
    EXPECT_EQ(v3[0].z, 3.0f);
    EXPECT_EQ(v3[0].a, 6);
    EXPECT_EQ(v3[0].v, 0.0f);
}

TEST_F(MeshTest, BuffersAreSizedByFormatAndCounts)
{
    const Mesh interleaved(100, 30);
    // The default format is the 3D one: 100 vertices * 24 bytes = 2400, and 30 indices * 4 bytes =
    // 120. The draw count starts as the number of indices, or as the number of vertices when there
    // are none, as in the loop below.
    EXPECT_EQ(BufferSize(interleaved.GetVertexBuffer()), 2400);
    EXPECT_EQ(BufferSize(interleaved.GetIndexBuffer()), 120);
    EXPECT_EQ(interleaved.GetDrawCount(), 30u);
    EXPECT_EQ(interleaved.GetTexture(), Graphics::GetWhiteTexture());

    // Fewer and more vertices than the format's blocks have room for give the same 1000 bytes, so
    // the vertex count plays no part in a planar buffer's size.
    for (const std::uint32_t vertices : {3u, 500u})
    {
        const Mesh planar(Planar(1000), vertices, PrimitiveType::Triangles);
        EXPECT_EQ(BufferSize(planar.GetVertexBuffer()), 1000) << vertices;
        EXPECT_EQ(planar.GetIndexBuffer(), 0u);
        EXPECT_EQ(planar.GetDrawCount(), vertices);
    }

    // The index buffer is recorded by the vertex array.
    glBindVertexArray(interleaved.GetVertexArray());
    // The element array binding is part of vertex array state, so this query answers for the
    // vertex array bound just before.
    GLint recorded = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &recorded);
    EXPECT_EQ(static_cast<GLuint>(recorded), interleaved.GetIndexBuffer());
}

TEST_F(MeshTest, EmptyMeshHasNoStorageUntilResized)
{
    Mesh mesh(0u);
    EXPECT_EQ(BufferSize(mesh.GetVertexBuffer()), 0);
    mesh.Resize(100);
    EXPECT_EQ(BufferSize(mesh.GetVertexBuffer()), 2400);
    EXPECT_EQ(mesh.GetVertexCapacity(), 100u);
    mesh.Resize(0);
    // Getting 0 and not BufferSize's -1 shows that the buffer object still exists and only its
    // storage is empty.
    EXPECT_EQ(BufferSize(mesh.GetVertexBuffer()), 0);
    EXPECT_EQ(mesh.GetVertexCapacity(), 0u);
}

TEST_F(MeshTest, ResizeKeepsDrawRangeAndIndices)
{
    Mesh mesh(6, 12);
    const std::vector<std::uint32_t> indices{0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5};
    mesh.SetIndices(indices.data(), indices.size(), false);
    mesh.SetDrawRange(3, 6);
    // Only the vertex side may change here: the range 3 to 8 set above and all twelve indices must
    // survive the new vertex storage.
    mesh.Resize(50);
    EXPECT_EQ(mesh.GetDrawFirst(), 3u);
    EXPECT_EQ(mesh.GetDrawCount(), 6u);
    EXPECT_EQ(mesh.GetIndexCapacity(), 12u);
    EXPECT_EQ(Indices(mesh, 12), indices);
}

TEST_F(MeshTest, SetIndicesGrowsTheIndexBufferAndSetsTheDrawRange)
{
    Mesh mesh(6);
    EXPECT_EQ(mesh.GetIndexCapacity(), 0u);
    EXPECT_EQ(mesh.GetDrawCount(), 6u);

    std::vector<std::uint32_t> twelve(12);
    for (std::uint32_t i = 0; i < 12; ++i)
        twelve[i] = i % 6;
    // The last argument asks for the draw range to be reset to cover the new indices; the calls
    // further down pass false to keep it.
    mesh.SetIndices(twelve.data(), twelve.size(), true);
    EXPECT_EQ(mesh.GetIndexCapacity(), 12u);
    EXPECT_NE(mesh.GetIndexBuffer(), 0u);
    EXPECT_EQ(mesh.GetDrawFirst(), 0u);
    EXPECT_EQ(mesh.GetDrawCount(), 12u);
    EXPECT_EQ(Indices(mesh, 12), twelve);

    // Fewer indices: same buffer, capacity kept, draw range kept without reset.
    const GLuint buffer = mesh.GetIndexBuffer();
    const std::vector<std::uint32_t> three{5, 4, 3};
    mesh.SetIndices(three.data(), three.size(), false);
    EXPECT_EQ(mesh.GetIndexBuffer(), buffer);
    EXPECT_EQ(mesh.GetIndexCapacity(), 12u);
    EXPECT_EQ(mesh.GetDrawCount(), 12u);
    // Three indices were overwritten, and the fourth is still the 3 that the earlier twelve had at
    // that place.
    EXPECT_THAT(Indices(mesh, 4), ElementsAre(5, 4, 3, 3));
    mesh.SetIndices(three.data(), three.size(), true);
    EXPECT_EQ(mesh.GetDrawCount(), 3u);

    // Growing replaces the buffer, which the vertex array then records.
    std::vector<std::uint32_t> twenty(20, 1);
    // Twenty exceed the capacity of twelve, so the buffer grows to 20 * 4 = 80 bytes. The draw
    // count stays at the 3 of the last reset, since false was passed.
    mesh.SetIndices(twenty.data(), twenty.size(), false);
    EXPECT_EQ(mesh.GetIndexCapacity(), 20u);
    EXPECT_EQ(mesh.GetDrawCount(), 3u);
    EXPECT_EQ(BufferSize(mesh.GetIndexBuffer()), 80);
    EXPECT_EQ(Indices(mesh, 20), twenty);
    glBindVertexArray(mesh.GetVertexArray());
    GLint recorded = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &recorded);
    EXPECT_EQ(static_cast<GLuint>(recorded), mesh.GetIndexBuffer());
}

TEST_F(MeshTest, UpdatesWriteAtTheirOffsets)
{
    Mesh mesh(4, 6);
    const Vertex3D v({7, 8, 9}, 1, 2, 3, 4, {5, 6});
    // Offsets and sizes are in bytes, so this writes the third of the four vertices.
    mesh.UpdateVertices(sizeof(Vertex3D) * 2, &v, sizeof v);
    Vertex3D back;
    glBindBuffer(GL_COPY_READ_BUFFER, mesh.GetVertexBuffer());
    glGetBufferSubData(GL_COPY_READ_BUFFER, sizeof(Vertex3D) * 2, sizeof back, &back);
    EXPECT_EQ(back.y, 8.0f);
    EXPECT_EQ(back.b, 3);
    EXPECT_EQ(back.v, 6.0f);

    const std::uint32_t two[] = {3, 2};
    // Byte 8 is the third index, as each takes four bytes, so the pair lands at places 2 and 3.
    // Places 0 and 1 were not written in this case and are left unchecked.
    mesh.UpdateIndices(8, two, sizeof two);
    EXPECT_EQ(Indices(mesh, 4)[2], 3u);
    EXPECT_EQ(Indices(mesh, 4)[3], 2u);
}

TEST_F(MeshTest, FormatWithoutSizeIsRefusedWithTheStandardError)
{
    const std::string expected = "You must call SetSize() on a VertexFormat before applying it to a mesh.";
    auto format = std::make_shared<VertexFormat>();
    format->AddAttribute("VertexPosition", 0, AttributeType::Float, 2);
    try
    {
        Mesh mesh(format, 3, PrimitiveType::Triangles);
        ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), expected);
    }

    // A size of 8, two floats, lets the mesh be built. Setting the shared format's size back to 0
    // afterwards shows that Resize looks at the size again and does not rely on the check made at
    // construction.
    format->SetSize(8);
    Mesh mesh(format, 3, PrimitiveType::Lines);
    format->SetSize(0);
    try
    {
        mesh.Resize(4);
        ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), expected);
    }
}

TEST_F(MeshTest, DestructionDeletesBuffersAndVertexArray)
{
    // The names are copied out because the mesh is gone when they are checked.
    GLuint names[3] = {};
    {
        const Mesh mesh(3, 3);
        names[0] = mesh.GetVertexArray();
        names[1] = mesh.GetVertexBuffer();
        names[2] = mesh.GetIndexBuffer();
        // Proves that the name was live, so the false result after the scope really comes from the
        // destructor.
        ASSERT_TRUE(glIsVertexArray(names[0]));
    }
    EXPECT_FALSE(glIsVertexArray(names[0]));
    EXPECT_FALSE(glIsBuffer(names[1]));
    EXPECT_FALSE(glIsBuffer(names[2]));
}

} // namespace
} // namespace qel
