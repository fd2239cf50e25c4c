#include "RVL/App/Gerber/GerberTessellation.h"

#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"

#include <cmath>
#include <cstdint>

namespace qel::gerber_impl {

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kInvTwoPi = 0.15915494f;

constexpr std::uint8_t Coverage(bool drawn)
{
    return drawn ? 255 : 0;
}

std::uint32_t VertexCount(const GerberMesh& mesh)
{
    return static_cast<std::uint32_t>(mesh.positions.size());
}

void AddVertex(GerberMesh& mesh, float x, float y, std::uint8_t coverage)
{
    mesh.positions.push_back({x, y});
    mesh.coverage.push_back(coverage);
}

void AddTriangle(GerberMesh& mesh, std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    mesh.indices.insert(mesh.indices.end(), {a, b, c});
}

// Fan over n vertices appended from base on: n - 2 triangles.
void AddFan(GerberMesh& mesh, std::uint32_t base, int n)
{
    for (int k = 1; k + 1 < n; ++k)
        AddTriangle(mesh, base, base + static_cast<std::uint32_t>(k), base + static_cast<std::uint32_t>(k) + 1);
}

// Count vertices on a circle around the current point, from startAngle on in
// steps of step, closed by a fan.
void AddFannedRing(GerberProcessState& state, float radius, int count, float startAngle, float step, bool drawn)
{
    GerberMesh& mesh = state.mesh;
    const GerberPoint c = state.currentPoint;
    const std::uint32_t base = VertexCount(mesh);
    float a = startAngle;
    for (int i = 0; i < count; ++i)
    {
        AddVertex(mesh, c.x + radius * std::cos(a), c.y + radius * std::sin(a), Coverage(drawn));
        a += step;
    }
    AddFan(mesh, base, count);
}

// Steps for a sweep of angle out of a full turn; a non-finite sweep (from
// coordinates that overflowed) gives none rather than an undefined cast.
int StepCount(float sweep, int segments, float offset)
{
    const float steps = std::ceil(sweep * kInvTwoPi * static_cast<float>(segments) - offset);
    if (!std::isfinite(steps) || steps <= 0.0f)
        return 0;
    return static_cast<int>(steps);
}

const GerberAperture& LookUpAperture(const GerberProcessState& state)
{
    const auto it = state.apertures.find(state.currentAperture);
    if (it == state.apertures.end())
        throw Error("Failed to flash: no aperture specified or aperture has not been defined");
    return it->second;
}

// Only circles can draw; the other kinds are reported and skipped. Returns
// the circle or null.
const ApertureCircle* DrawingCircle(const GerberAperture& aperture)
{
    if (std::holds_alternative<ApertureRectangle>(aperture))
        LogWarning("unsupported: line plot using rectangle aperture");
    else if (std::holds_alternative<ApertureObround>(aperture))
        LogWarning("unsupported: line plot using oblong aperture");
    else if (std::holds_alternative<AperturePolygon>(aperture))
        LogWarning("unsupported: line plot using polygon aperture");
    return std::get_if<ApertureCircle>(&aperture);
}

} // namespace

void AddPolygon(GerberProcessState& state, float radius, int vertexCount, float startAngle, bool drawn)
{
    if (!(radius > 0.0f) || vertexCount < 1)
        return;
    AddFannedRing(state, radius, vertexCount, startAngle, kTwoPi / static_cast<float>(vertexCount), drawn);
}

void AddArcFan(GerberProcessState& state, float radius, int segments, float startAngle, float endAngle, bool drawn)
{
    if (!(radius > 0.0f))
        return;
    float sweep = std::fmod(endAngle - startAngle, kTwoPi);
    if (sweep < 0.0f)
        sweep += kTwoPi;
    const int n = StepCount(sweep, segments, 0.5f);
    // The last vertex lies on endAngle, so n vertices make n - 1 steps.
    AddFannedRing(state, radius, n, startAngle, n > 1 ? sweep / static_cast<float>(n - 1) : 0.0f, drawn);
}

void Flash(GerberProcessState& state)
{
    const GerberAperture& aperture = LookUpAperture(state);
    if (const auto* circle = std::get_if<ApertureCircle>(&aperture))
    {
        AddPolygon(state, circle->diameter / 2.0f, kSegmentsPerTurn, 0.0f, true);
        AddPolygon(state, circle->holeDiameter / 2.0f, kSegmentsPerTurn, 0.0f, false);
    }
    else if (const auto* polygon = std::get_if<AperturePolygon>(&aperture))
    {
        AddPolygon(state, polygon->outerDiameter / 2.0f, polygon->vertexCount, polygon->rotation, true);
        // The hole of a polygon is circular.
        AddPolygon(state, polygon->holeDiameter / 2.0f, kSegmentsPerTurn, 0.0f, false);
    }
    // Rectangles and obrounds cannot be flashed yet; they are silently left out.
}

void PlotLine(GerberProcessState& state, float x0, float y0, float x1, float y1)
{
    if (state.interpolation != InterpolationMode::Linear)
        return;
    const ApertureCircle* circle = DrawingCircle(LookUpAperture(state));
    if (!circle)
        return;
    const float r = circle->diameter / 2.0f;
    if (!(r > 0.0f))
    {
        // A zero-width line covers nothing, but the pen still travels.
        state.currentPoint = {x1, y1};
        return;
    }
    GerberMesh& mesh = state.mesh;
    const float theta = std::atan2(y1 - y0, x1 - x0);

    state.currentPoint = {x0, y0};
    const std::uint32_t s = VertexCount(mesh);
    AddArcFan(state, r, kSegmentsPerTurn, theta + kHalfPi, theta - kHalfPi, true);
    const std::uint32_t e = VertexCount(mesh);
    state.currentPoint = {x1, y1};
    AddArcFan(state, r, kSegmentsPerTurn, theta - kHalfPi, theta + kHalfPi, true);
    const std::uint32_t f = VertexCount(mesh);

    // The body joins the outermost vertices of the two caps.
    if (e > s && f > e)
    {
        AddTriangle(mesh, s, e - 1, e);
        AddTriangle(mesh, s, e, f - 1);
    }
}

void PlotArc(GerberProcessState& state, float x0, float y0, float x1, float y1, float cx, float cy)
{
    if (state.interpolation != InterpolationMode::Clockwise &&
        state.interpolation != InterpolationMode::CounterClockwise)
        return;
    const ApertureCircle* circle = DrawingCircle(LookUpAperture(state));
    if (!circle)
        return;
    StrokeArc(state, circle->diameter / 2.0f, kSegmentsPerTurn, x0, y0, x1, y1, cx, cy, true);
}

void StrokeArc(GerberProcessState& state, float radius, int segments, float x0, float y0, float x1, float y1,
               float cx, float cy, bool drawn)
{
    if (!(radius > 0.0f))
    {
        // As for lines: nothing to cover, but the pen ends at the end point.
        state.currentPoint = {x1, y1};
        return;
    }
    GerberMesh& mesh = state.mesh;
    // Mesh y is the file's negated, so a file-clockwise (G02) move turns
    // counterclockwise here.
    const bool meshCounterClockwise = state.interpolation == InterpolationMode::Clockwise;

    const float towardCentre = std::atan2(cy - y0, cx - x0);
    const float fromCentre = std::atan2(y1 - cy, x1 - cx);
    float startHeading = 0.0f;
    float endHeading = 0.0f;
    float sweep = 0.0f;
    if (meshCounterClockwise)
    {
        startHeading = towardCentre - kHalfPi;
        endHeading = fromCentre + kHalfPi;
        sweep = std::fmod(endHeading - startHeading, kTwoPi);
    }
    else
    {
        startHeading = towardCentre + kHalfPi;
        endHeading = fromCentre - kHalfPi;
        sweep = std::fmod(startHeading - endHeading, kTwoPi);
    }
    if (sweep < 0.0f)
        sweep += kTwoPi;
    const int steps = StepCount(sweep, segments, 0.0f);

    state.currentPoint = {x0, y0};
    AddArcFan(state, radius, segments, startHeading + kHalfPi, startHeading - kHalfPi, drawn);
    state.currentPoint = {x1, y1};
    AddArcFan(state, radius, segments, endHeading - kHalfPi, endHeading + kHalfPi, drawn);

    const float r0 = std::hypot(x0 - cx, y0 - cy);
    const float r1 = std::hypot(x1 - cx, y1 - cy);
    const std::uint32_t base = VertexCount(mesh);
    const float step = steps > 0 ? (meshCounterClockwise ? sweep : -sweep) / static_cast<float>(steps) : 0.0f;
    float alpha = std::atan2(y0 - cy, x0 - cx);
    for (int i = 0; i <= steps; ++i)
    {
        // An inexact centre gives two radii: blend from one to the other.
        const float t = steps > 0 ? static_cast<float>(i) / static_cast<float>(steps) : 0.0f;
        const float rho = (1.0f - t) * r0 + t * r1;
        const float c = std::cos(alpha);
        const float s = std::sin(alpha);
        AddVertex(mesh, cx + (rho + radius) * c, cy + (rho + radius) * s, 255);
        AddVertex(mesh, cx + (rho - radius) * c, cy + (rho - radius) * s, 255);
        alpha += step;
    }
    for (int j = 0; j < steps; ++j)
    {
        const std::uint32_t o0 = base + 2u * static_cast<std::uint32_t>(j);
        const std::uint32_t n0 = o0 + 1;
        const std::uint32_t o1 = o0 + 2;
        const std::uint32_t n1 = o0 + 3;
        AddTriangle(mesh, o0, o1, n1);
        AddTriangle(mesh, o0, n1, n0);
    }
}

} // namespace qel::gerber_impl
