#include "GerberTestSupport.h"

#include "RVL/App/Gerber/GerberDrawList.h"
#include "RVL/App/Gerber/GerberLayer.h"
#include "RVL/App/Gerber/ParseGerber.h"
#include "support/GerberLayers.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace qel {
namespace {

using test::kHeader;
using test::SameBytes;

bool SameBytes(const GerberPoint& a, const GerberPoint& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Flashes with holes under both polarities, in a row: every chunk boundary
// falls between a disc and the next one's hole or between a hole and the
// next disc, so the order of coverage across boundaries shows.
std::string HolesAndPolarities()
{
    std::string text = kHeader + "%ADD10C,1X0.5*%%ADD11P,2X6X0X0.8*%";
    for (int i = 0; i < 40; ++i)
        text += fmt::format("{}D{}*X{}Y{}D03*", i % 3 == 0 ? "%LPC*%" : "%LPD*%", 10 + i % 2, i * 700000,
                            (i % 5) * 300000);
    return text + "M02*";
}

// One region far larger than a chunk (which the reader passes over) between
// two strokes, and a polygon flash that alone passes a small chunk.
std::string HugeRegionAndPolygon()
{
    std::string text = kHeader + "%ADD10C,0.2*%%ADD11P,3X1024X0X1*%D10*G01*X0Y0D02*X5000000Y0D01*G36*X0Y0D02*";
    for (int i = 0; i < 20000; ++i)
        text += fmt::format("X{}Y{}D01*", (i * 7919) % 90000000, (i * 104729) % 60000000);
    text += "G37*X0Y5000000D01*D11*X-3000000Y-2000000D03*";
    return text + "G03*X4000000Y5000000I2000000J0D01*M02*";
}

struct LayerCase
{
    std::string name;
    std::string text;
};

std::vector<LayerCase> Layers()
{
    std::vector<LayerCase> layers;
    for (auto kind : {test::GerberLayerKind::Traces, test::GerberLayerKind::Pads, test::GerberLayerKind::Arcs,
                      test::GerberLayerKind::Planes})
        layers.push_back({test::GerberLayerName(kind), test::MakeGerberLayer(kind, 48 * 1024)});
    layers.push_back({"holes and polarities", HolesAndPolarities()});
    layers.push_back({"huge region and polygon", HugeRegionAndPolygon()});
    layers.push_back({"empty", kHeader + "M02*"});
    layers.push_back({"nothing drawable", kHeader + "%ADD10R,1X1*%D10*X0Y0D03*G01*X100Y100D01*M02*"});
    return layers;
}

TEST(GerberLayer, ChunksPutTogetherAreTheWholeMeshByteForByte)
{
    for (const LayerCase& layer : Layers())
    {
        SCOPED_TRACE(layer.name);
        test::LogCapture wholeLog;
        GerberMesh whole;
        ParseGerber(whole, layer.text);
        const std::string wholeText = wholeLog.Text();

        test::LogCapture chunkLog;
        const GerberLayer chunked(layer.text);
        // Read once, logged once, as ParseGerber logs it.
        EXPECT_EQ(chunkLog.Text(), wholeText);
        EXPECT_EQ(chunked.VertexCount(), whole.positions.size());
        EXPECT_EQ(chunked.IndexCount(), whole.indices.size());

        for (std::size_t limit : {std::size_t{1}, std::size_t{100}, std::size_t{5000}, GerberLayer::kChunkVertices})
        {
            SCOPED_TRACE(limit);
            GerberMesh joined;
            std::size_t chunks = 0;
            bool lastWasShort = false;
            chunked.Tessellate(
                [&](const GerberMeshChunk& chunk) {
                    ++chunks;
                    // Only the last chunk may close before the limit, and none is empty.
                    EXPECT_FALSE(lastWasShort);
                    lastWasShort = chunk.positions.size() < limit;
                    EXPECT_FALSE(chunk.positions.empty() && chunk.indices.empty());
                    ASSERT_EQ(chunk.coverage.size(), chunk.positions.size());
                    ASSERT_EQ(chunk.firstVertex, joined.positions.size());
                    for (std::uint32_t index : chunk.indices)
                    {
                        ASSERT_LT(index, chunk.positions.size());
                        joined.indices.push_back(index + static_cast<std::uint32_t>(chunk.firstVertex));
                    }
                    joined.positions.insert(joined.positions.end(), chunk.positions.begin(), chunk.positions.end());
                    joined.coverage.insert(joined.coverage.end(), chunk.coverage.begin(), chunk.coverage.end());
                },
                limit);
            EXPECT_TRUE(SameBytes(joined.positions, whole.positions));
            EXPECT_TRUE(SameBytes(joined.indices, whole.indices));
            EXPECT_TRUE(SameBytes(joined.coverage, whole.coverage));
            if (whole.positions.empty())
            {
                EXPECT_EQ(chunks, 0u);
            }
        }
        // Tessellating reads nothing again, so it reports nothing again.
        EXPECT_EQ(chunkLog.Text(), wholeText);

        GerberBounds expected;
        expected.Add(whole.positions);
        const GerberBounds bounds = chunked.ComputeBounds();
        EXPECT_EQ(bounds.empty, whole.positions.empty());
        EXPECT_TRUE(SameBytes(bounds.minimum, expected.minimum));
        EXPECT_TRUE(SameBytes(bounds.maximum, expected.maximum));
    }
}

// Whatever ParseGerber refuses, the layer refuses with the same words, and
// a layer past the vertex limit before any of it is tessellated.
TEST(GerberLayer, RefusesWhatParseGerberRefusesWithTheSameMessage)
{
    std::string tooLarge = kHeader + "%ADD10P,1X1024*%D10*";
    for (std::uint64_t i = 0; i <= gerber_impl::kMaxLayerVertices / 1024; ++i)
        tooLarge += "D03*";
    tooLarge += "M02*";
    const std::vector<std::string> texts = {
        tooLarge,
        kHeader + "%ADD10C,0.1*%D10*G01*X0Y0D02*X100D01*X0Y0D03*D11*X5D03*M02*",
        kHeader + "%ADD10C,0.1*%D10*G03*X100Y100I0J0D01*M02*",
        "X100D02*M02*",
        kHeader + "%ADD10C,0.1*%D10*X1Y1D03*G04 \xff\xfe*M02*",
    };
    for (const std::string& text : texts)
    {
        SCOPED_TRACE(text.substr(0, 80));
        std::string expected;
        try
        {
            GerberMesh mesh;
            ParseGerber(mesh, text);
        }
        catch (const std::exception& e)
        {
            expected = e.what();
        }
        ASSERT_FALSE(expected.empty());
        try
        {
            const GerberLayer layer(text);
            ADD_FAILURE() << "accepted";
        }
        catch (const std::exception& e)
        {
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }
}

} // namespace
} // namespace qel
