/*
 * Checks the geometry that the Gerber tessellation appends to a mesh, by counting vertices and
 * triangles and measuring how far vertices lie from a known centre. Each test gets a fresh
 * fixture, picks an aperture, sets the interpolation mode where it draws, and calls Flash,
 * PlotLine, PlotArc or the fan helpers directly, with no file parsed. The calls write through the
 * state into the fixture's mesh and may move the current point, so successive calls in one test
 * accumulate. The expected counts rest on 64 vertices per full circle and n - 2 triangles for a
 * fan of n vertices.
 */
#include "GerberTestSupport.h"

#include "RVL/App/Gerber/GerberTessellation.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace qel {
namespace {

using namespace gerber_impl;

constexpr float kTolerance = 1e-4f;

class GerberTessellation : public ::testing::Test
{
protected:
    // Runs after every test, so each one also checks the indices and coverage of the mesh it
    // leaves behind. A mesh that a test resets midway is not checked here.
    void TearDown() override { test::ExpectMeshValid(mesh); }

    // Reuses number 10 each time, so a later call replaces the earlier aperture. The mesh and the
    // current point stay as they are, which lets a test flash twice at the same place.
    void Select(GerberAperture aperture)
    {
        state.apertures[10] = aperture;
        state.currentAperture = 10;
    }

    // Does no range check on vertex, so assert the vertex count before looping over indices.
    float Distance(std::size_t vertex, GerberPoint centre) const
    {
        return std::hypot(mesh.positions[vertex].x - centre.x, mesh.positions[vertex].y - centre.y);
    }

    GerberMesh mesh;
    // Refers to the mesh above instead of owning one: what is drawn through state shows up in
    // mesh, and clearing mesh in place also clears what state draws into.
    GerberProcessState state{mesh};
};

TEST_F(GerberTessellation, CircleFlashWithAndWithoutHole)
{
    state.currentPoint = {3.0f, -2.0f};
    Select(ApertureCircle{1.0f, 0.0f});
    Flash(state);
    // The aperture gives a diameter, so 1.0 puts the vertices 0.5 from the centre. The first lies
    // at angle 0, hence x = 3 + 0.5 = 3.5 below.
    ASSERT_EQ(mesh.positions.size(), 64u);
    EXPECT_EQ(mesh.indices.size(), 62u * 3);
    for (std::size_t i = 0; i < 64; ++i)
    {
        EXPECT_NEAR(Distance(i, {3.0f, -2.0f}), 0.5f, kTolerance);
        EXPECT_EQ(mesh.coverage[i], 255);
    }
    EXPECT_NEAR(mesh.positions[0].x, 3.5f, kTolerance);

    Select(ApertureCircle{1.0f, 0.4f});
    Flash(state);
    // The second flash adds to the first: 64 old vertices, 64 for the new disc and 64 for its
    // hole, so the hole starts at vertex 128. A hole is not cut out but laid over the disc with
    // coverage 0.
    ASSERT_EQ(mesh.positions.size(), 192u);
    EXPECT_EQ(mesh.indices.size(), 62u * 3 * 3);
    for (std::size_t i = 128; i < 192; ++i)
    {
        EXPECT_NEAR(Distance(i, {3.0f, -2.0f}), 0.2f, kTolerance);
        EXPECT_EQ(mesh.coverage[i], 0);
    }
    // The hole's triangles come after the disc it pierces.
    EXPECT_TRUE(std::all_of(mesh.indices.end() - 62 * 3, mesh.indices.end(), [](auto i) { return i >= 128; }));
    // A flash reads the current point and leaves it in place.
    EXPECT_FLOAT_EQ(state.currentPoint.x, 3.0f);
}

TEST_F(GerberTessellation, PolygonFlash)
{
    state.currentPoint = {1.0f, 1.0f};
    Select(AperturePolygon{2.0f, 6, 0.0f, 0.0f});
    Flash(state);
    ASSERT_EQ(mesh.positions.size(), 6u);
    EXPECT_EQ(mesh.indices.size(), 4u * 3);
    EXPECT_NEAR(mesh.positions[0].x, 2.0f, kTolerance);
    EXPECT_NEAR(mesh.positions[0].y, 1.0f, kTolerance);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(Distance(i, {1.0f, 1.0f}), 1.0f, kTolerance);

    // A polygon's hole is a circle.
    Select(AperturePolygon{2.0f, 3, 0.5f, 0.5f});
    Flash(state);
    // The first hexagon is still in the mesh: 6 + 3 + 64 = 73 vertices, and 4 + 1 + 62 = 67
    // triangles.
    EXPECT_EQ(mesh.positions.size(), 6u + 3 + 64);
    EXPECT_EQ(mesh.indices.size(), (4u + 1 + 62) * 3);
}

TEST_F(GerberTessellation, RectangleAndObroundFlashAddNothing)
{
    test::LogCapture log;
    Select(ApertureRectangle{0.5f, 0.5f, 0.0f});
    Flash(state);
    Select(ApertureObround{0.5f, 0.3f, 0.1f});
    Flash(state);
    EXPECT_TRUE(mesh.positions.empty());
    // These flashes are skipped silently, whereas a stroke with the same apertures logs a warning.
    EXPECT_EQ(log.Text(), "");
}

TEST_F(GerberTessellation, StraightLine)
{
    state.interpolation = InterpolationMode::Linear;
    Select(ApertureCircle{1.0f, 0.3f}); // a draw ignores the hole
    PlotLine(state, 0.0f, 0.0f, 10.0f, 0.0f);
    // Two half-circle caps of 32 vertices make up the whole count: the body's two triangles reuse
    // cap vertices and add none. Each cap has 30 triangles.
    ASSERT_EQ(mesh.positions.size(), 64u);
    ASSERT_EQ(mesh.indices.size(), (30u + 30 + 2) * 3);
    EXPECT_TRUE(std::all_of(mesh.coverage.begin(), mesh.coverage.end(), [](auto c) { return c == 255; }));
    // The two body triangles join (0, +-0.5) and (10, +-0.5).
    const auto body = std::vector<std::uint32_t>(mesh.indices.end() - 6, mesh.indices.end());
    for (std::uint32_t index : body)
    {
        const GerberPoint p = mesh.positions[index];
        EXPECT_TRUE(std::fabs(p.x) < kTolerance || std::fabs(p.x - 10.0f) < kTolerance) << p.x;
        EXPECT_NEAR(std::fabs(p.y), 0.5f, kTolerance);
    }
    EXPECT_FLOAT_EQ(state.currentPoint.x, 10.0f);
    EXPECT_FLOAT_EQ(state.currentPoint.y, 0.0f);
}

TEST_F(GerberTessellation, LineOfLengthZeroIsAFullDisc)
{
    state.interpolation = InterpolationMode::Linear;
    state.currentPoint = {2.0f, 2.0f};
    Select(ApertureCircle{1.0f, 0.0f});
    PlotLine(state, 2.0f, 2.0f, 2.0f, 2.0f);
    ASSERT_EQ(mesh.positions.size(), 64u);
    EXPECT_EQ(mesh.indices.size(), 62u * 3);
    // The start values lie outside the disc's range of 1.5 to 2.5, so the first vertex replaces
    // both. A cap's 32 vertices make 31 steps, which puts the far point midway between two of
    // them. The miss is 0.5 * (1 - cos(pi / 62)), about 0.0006, too much for kTolerance.
    float minX = 10.0f;
    float maxX = -10.0f;
    for (const GerberPoint& p : mesh.positions)
    {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
    }
    // 32 vertices per half turn do not land exactly on the far points.
    EXPECT_NEAR(minX, 1.5f, 1e-3f);
    EXPECT_NEAR(maxX, 2.5f, 1e-3f);
}

// A zero-width aperture covers nothing; its draws must not leave triangles
// that point at caps which were never made, and the pen still moves.
TEST_F(GerberTessellation, ZeroDiameterDrawsAddNothingButMove)
{
    Select(ApertureCircle{0.0f, 0.0f});
    state.interpolation = InterpolationMode::Linear;
    PlotLine(state, 0.0f, 0.0f, 4.0f, 1.0f);
    EXPECT_TRUE(mesh.indices.empty());
    EXPECT_TRUE(mesh.positions.empty());
    EXPECT_FLOAT_EQ(state.currentPoint.x, 4.0f);
    EXPECT_FLOAT_EQ(state.currentPoint.y, 1.0f);

    state.interpolation = InterpolationMode::Clockwise;
    PlotArc(state, 4.0f, 1.0f, 5.0f, 2.0f, 5.0f, 1.0f);
    EXPECT_TRUE(mesh.indices.empty());
    EXPECT_FLOAT_EQ(state.currentPoint.x, 5.0f);
    EXPECT_FLOAT_EQ(state.currentPoint.y, 2.0f);

    // Flashes with the same zero-diameter circle, which must add no vertices either.
    Flash(state);
    EXPECT_TRUE(mesh.positions.empty());
}

TEST_F(GerberTessellation, QuarterArcInBothDirections)
{
    Select(ApertureCircle{0.2f, 0.0f});
    struct Case
    {
        InterpolationMode mode;
        GerberPoint end;
    };
    // Clockwise is meant as in the file, and mesh y is the file's y negated. In mesh coordinates
    // it therefore runs from (1, 0) to (0, 1), towards positive y.
    for (const Case& c : {Case{InterpolationMode::Clockwise, {0.0f, 1.0f}},
                          Case{InterpolationMode::CounterClockwise, {0.0f, -1.0f}}})
    {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // Each pass needs an empty mesh, since the checks below take vertex 64 as the first body
        // vertex.
        mesh = {};
        state.interpolation = c.mode;
        PlotArc(state, 1.0f, 0.0f, c.end.x, c.end.y, 0.0f, 0.0f);
        // Two caps of 32 vertices, then F + 1 pairs of body vertices; a
        // quarter turn is 16 steps, one more when rounding lands just above.
        ASSERT_GE(mesh.positions.size(), 64u + 2 * 17);
        // Inverts 64 + 2 * (F + 1): 98 vertices give F = 16. The assertion above keeps the
        // unsigned subtraction from wrapping.
        const std::size_t steps = (mesh.positions.size() - 64) / 2 - 1;
        EXPECT_LE(steps, 17u);
        EXPECT_EQ(mesh.indices.size(), (30u + 30 + 2 * steps) * 3);
        for (std::size_t i = 64; i < mesh.positions.size(); i += 2)
        {
            const GerberPoint outer = mesh.positions[i];
            const GerberPoint inner = mesh.positions[i + 1];
            // Body vertices alternate outer and inner: the arc's radius 1 plus or minus the
            // aperture's radius 0.1.
            EXPECT_NEAR(Distance(i, {0, 0}), 1.1f, kTolerance);
            EXPECT_NEAR(Distance(i + 1, {0, 0}), 0.9f, kTolerance);
            // The body stays on the quarter between the two end points.
            EXPECT_GE(outer.x, -kTolerance);
            EXPECT_GE(inner.x, -kTolerance);
            EXPECT_GE(outer.y * c.end.y, -kTolerance);
        }
        // The last vertex is the inner one of the final pair, so it sits at 0.9 on the end point's
        // side.
        const GerberPoint last = mesh.positions.back();
        EXPECT_NEAR(last.x, 0.0f, kTolerance);
        EXPECT_NEAR(last.y, 0.9f * c.end.y, kTolerance);
        EXPECT_FLOAT_EQ(state.currentPoint.y, c.end.y);
    }
}

TEST_F(GerberTessellation, InexactCentreBlendsTheRadius)
{
    Select(ApertureCircle{0.2f, 0.0f});
    state.interpolation = InterpolationMode::Clockwise;
    // The start is 1 from the centre and the end is 2, so no single circle fits both. The radius
    // must grow evenly along the arc.
    PlotArc(state, 1.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f);
    const std::size_t first = 64;
    const std::size_t last = mesh.positions.size() - 2;
    EXPECT_NEAR(Distance(first, {0, 0}), 1.1f, kTolerance);
    EXPECT_NEAR(Distance(last, {0, 0}), 2.1f, kTolerance);
    // Dividing by 4 and then doubling keeps the offset even, so it lands on an outer vertex. With
    // 16 steps, last - first is 32 and middle is 80, the eighth step, where the radius is 1.5 +
    // 0.1.
    const std::size_t middle = first + ((last - first) / 4) * 2;
    EXPECT_NEAR(Distance(middle, {0, 0}), 1.6f, kTolerance);
}

TEST_F(GerberTessellation, OtherAperturesDoNotDrawButMoveTheCurrentPoint)
{
    struct Case
    {
        GerberAperture aperture;
        const char* warning;
    };
    const Case cases[] = {
        {ApertureRectangle{1, 1, 0}, "unsupported: line plot using rectangle aperture"},
        {ApertureObround{1, 2, 0}, "unsupported: line plot using oblong aperture"},
        {AperturePolygon{1, 5, 0, 0}, "unsupported: line plot using polygon aperture"},
    };
    for (const Case& c : cases)
    {
        // A new capture for each aperture makes the count of 2 below mean one warning from the
        // line and one from the arc.
        test::LogCapture log;
        Select(c.aperture);
        state.currentPoint = {1.0f, 1.0f};
        state.interpolation = InterpolationMode::Linear;
        PlotLine(state, 1.0f, 1.0f, 5.0f, 4.0f);
        // The stroke is not drawn, but it ends where it was meant to, so the
        // next one starts there.
        EXPECT_FLOAT_EQ(state.currentPoint.x, 5.0f);
        EXPECT_FLOAT_EQ(state.currentPoint.y, 4.0f);
        state.interpolation = InterpolationMode::CounterClockwise;
        PlotArc(state, 5.0f, 4.0f, 7.0f, 4.0f, 6.0f, 4.0f);
        EXPECT_FLOAT_EQ(state.currentPoint.x, 7.0f);
        EXPECT_EQ(log.Count(c.warning), 2u) << log.Text();
        EXPECT_TRUE(mesh.positions.empty());
    }
}

TEST_F(GerberTessellation, MissingApertureThrows)
{
    state.interpolation = InterpolationMode::Linear;
    constexpr const char* message = "Failed to flash: no aperture specified or aperture has not been defined";
    // No aperture has been defined or selected at this point. The arc below covers the other case,
    // a selected number that has no definition.
    test::ExpectErrorMessage([&] { Flash(state); }, message);
    test::ExpectErrorMessage([&] { PlotLine(state, 0, 0, 1, 1); }, message);
    state.interpolation = InterpolationMode::Clockwise;
    state.currentAperture = 11;
    test::ExpectErrorMessage([&] { PlotArc(state, 0, 0, 1, 1, 1, 0); }, message);
}

TEST_F(GerberTessellation, ArcFanCounts)
{
    state.currentPoint = {0.0f, 0.0f};
    AddArcFan(state, 1.0f, 64, 0.0f, 3.1415927f, true);
    // Half of 64 per turn gives 32 vertices. Both ends are included, so the last one lies at angle
    // pi, at x = -1.
    EXPECT_EQ(mesh.positions.size(), 32u);
    EXPECT_EQ(mesh.indices.size(), 30u * 3);
    EXPECT_NEAR(mesh.positions.back().x, -1.0f, kTolerance);
    AddPolygon(state, 0.0f, 64, 0.0f, true);
    AddArcFan(state, -1.0f, 64, 0.0f, 1.0f, true);
    // A zero size and a negative radius add nothing, so the count stays at 32.
    EXPECT_EQ(mesh.positions.size(), 32u);
}

} // namespace
} // namespace qel
