/*
 * Pins the mesh and the log of four generated layers against recorded values, so that any change
 * in what they draw shows up as a failure. Each row of the table names a layer kind. The test
 * generates that layer, parses it with the log captured, checks the mesh, and then compares two
 * element counts and four checksums with the row.
 */
#include "GerberTestSupport.h"

#include "RVL/App/Gerber/ParseGerber.h"
#include "support/GerberLayers.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qel {
namespace {

// FNV-1a over the bytes of a vector's elements.
template <class T>
std::uint64_t Checksum(const std::vector<T>& values)
{
    std::uint64_t hash = 14695981039346656037ull;
    // The sum runs over the elements as they lie in memory, so it suits only types without padding
    // and depends on the byte order of the machine.
    const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
    for (std::size_t i = 0; i < values.size() * sizeof(T); ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

struct PinnedMesh
{
    test::GerberLayerKind kind;
    std::size_t vertices;
    std::size_t indices;
    std::uint64_t positionSum;
    std::uint64_t indexSum;
    std::uint64_t coverageSum;
    std::uint64_t logSum; // what was logged, in order
};

// What these layers drew when the reader was first measured; any change to
// parsing or tessellation must leave every byte of the mesh as it was.
constexpr PinnedMesh kPinned[] = {
    {test::GerberLayerKind::Traces, 136640, 397110, 0x8923468d9d516701ull, 0x726ca955557c2131ull, 0x6fe854de0ccfe8a5ull, 0x7a53bd7d90a63b18ull},
    {test::GerberLayerKind::Pads, 84576, 241440, 0x34e2af8ab4f98d1dull, 0x96f93be43ff21b1bull, 0x4f81e741d3506a45ull, 0x735623fb486d9fc1ull},
    {test::GerberLayerKind::Arcs, 133860, 385020, 0xd3547a953d6d42c4ull, 0x2358c7128f9013faull, 0x3df4f50bd04a11f1ull, 0xf3d0639da769d2a6ull},
    {test::GerberLayerKind::Planes, 3220, 9108, 0x2e6f2b0380815e87ull, 0xcbdb94f6cafe53b5ull, 0x2d4b52d1962e0281ull, 0x5e0f7fcb879dfd71ull},
};

TEST(GerberMeshPinTest, GeneratedLayersDrawTheSameMeshByteForByte)
{
    for (const PinnedMesh& pinned : kPinned)
    {
        SCOPED_TRACE(test::GerberLayerName(pinned.kind));
        test::LogCapture log;
        GerberMesh mesh;
        ParseGerber(mesh, test::MakeGerberLayer(pinned.kind, 48 * 1024));
        test::ExpectMeshValid(mesh);
        const std::string logText = log.Text();
        // Checksum takes only vectors, so the log text is copied into one.
        const std::vector<char> logBytes(logText.begin(), logText.end());
        // These checks go on after a failure: a wrong count tells of added or lost elements, while
        // right counts with a wrong sum tell of changed values.
        EXPECT_EQ(mesh.positions.size(), pinned.vertices);
        EXPECT_EQ(mesh.indices.size(), pinned.indices);
        EXPECT_EQ(Checksum(mesh.positions), pinned.positionSum);
        EXPECT_EQ(Checksum(mesh.indices), pinned.indexSum);
        EXPECT_EQ(Checksum(mesh.coverage), pinned.coverageSum);
        EXPECT_EQ(Checksum(logBytes), pinned.logSum);
    }
}

} // namespace
} // namespace qel
