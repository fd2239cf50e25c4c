#include "RVL/App/Gerber/GerberTessellation.h"

#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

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
    // One element at a time: inserting a list of three goes through memmove.
    mesh.indices.push_back(a);
    mesh.indices.push_back(b);
    mesh.indices.push_back(c);
}

// Fan over n vertices appended from base on: n - 2 triangles.
void AddFan(GerberMesh& mesh, std::uint32_t base, int n)
{
    for (int k = 1; k + 1 < n; ++k)
        AddTriangle(mesh, base, base + static_cast<std::uint32_t>(k), base + static_cast<std::uint32_t>(k) + 1);
}

// Cosines and sines of the angles startAngle + i * step, accumulated one
// step at a time as the vertices are placed. Flashes of one aperture and
// strokes of one direction ask for the same angles again and again, so the
// last few sets are kept.
struct RingAngles
{
    std::uint32_t startBits = 0;
    std::uint32_t stepBits = 0;
    int count = -1;
    std::vector<float> cosines;
    std::vector<float> sines;
};

const RingAngles& AnglesOf(int count, float startAngle, float step)
{
    thread_local std::array<RingAngles, 32> cache;
    const auto startBits = std::bit_cast<std::uint32_t>(startAngle);
    const auto stepBits = std::bit_cast<std::uint32_t>(step);
    const std::uint32_t hash = (startBits * 0x9e3779b1u) ^ (stepBits * 0x85ebca6bu) ^ static_cast<std::uint32_t>(count);
    RingAngles& entry = cache[(hash >> 27) & 31];
    if (entry.count == count && entry.startBits == startBits && entry.stepBits == stepBits)
        return entry;
    entry.cosines.resize(static_cast<std::size_t>(count));
    entry.sines.resize(static_cast<std::size_t>(count));
    float a = startAngle;
    for (int i = 0; i < count; ++i)
    {
        entry.cosines[static_cast<std::size_t>(i)] = std::cos(a);
        entry.sines[static_cast<std::size_t>(i)] = std::sin(a);
        a += step;
    }
    entry.startBits = startBits;
    entry.stepBits = stepBits;
    entry.count = count;
    return entry;
}

// Count vertices on a circle around the current point, from startAngle on in
// steps of step, closed by a fan.
void AddFannedRing(GerberProcessState& state, float radius, int count, float startAngle, float step, bool drawn)
{
    if (count <= 0)
        return;
    GerberMesh& mesh = state.mesh;
    const GerberPoint c = state.currentPoint;
    const std::uint32_t base = VertexCount(mesh);
    const RingAngles& angles = AnglesOf(count, startAngle, step);
    for (int i = 0; i < count; ++i)
        mesh.positions.push_back({c.x + radius * angles.cosines[static_cast<std::size_t>(i)],
                                  c.y + radius * angles.sines[static_cast<std::size_t>(i)]});
    mesh.coverage.insert(mesh.coverage.end(), static_cast<std::size_t>(count), Coverage(drawn));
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

// The shape of a chord-closed segment: its sweep in [0, 2 pi), the number of
// vertices and the angle between them.
struct FanShape
{
    float sweep = 0.0f;
    int count = 0;
    float step = 0.0f;
};

FanShape FanShapeOf(int segments, float startAngle, float endAngle)
{
    FanShape shape;
    shape.sweep = std::fmod(endAngle - startAngle, kTwoPi);
    if (shape.sweep < 0.0f)
        shape.sweep += kTwoPi;
    shape.count = StepCount(shape.sweep, segments, 0.5f);
    // The last vertex lies on endAngle, so n vertices make n - 1 steps.
    shape.step = shape.count > 1 ? shape.sweep / static_cast<float>(shape.count - 1) : 0.0f;
    return shape;
}

// The headings and swept angle of a circular stroke in mesh orientation.
struct ArcShape
{
    bool counterClockwise = false; // in the mesh
    float startHeading = 0.0f;
    float endHeading = 0.0f;
    float sweep = 0.0f;
    int steps = 0;
};

ArcShape ArcShapeOf(InterpolationMode mode, int segments, float x0, float y0, float x1, float y1, float cx,
                    float cy)
{
    ArcShape shape;
    // Mesh y is the file's negated, so a file-clockwise (G02) move turns
    // counterclockwise here.
    shape.counterClockwise = mode == InterpolationMode::Clockwise;
    const float towardCentre = std::atan2(cy - y0, cx - x0);
    const float fromCentre = std::atan2(y1 - cy, x1 - cx);
    if (shape.counterClockwise)
    {
        shape.startHeading = towardCentre - kHalfPi;
        shape.endHeading = fromCentre + kHalfPi;
        shape.sweep = std::fmod(shape.endHeading - shape.startHeading, kTwoPi);
    }
    else
    {
        shape.startHeading = towardCentre + kHalfPi;
        shape.endHeading = fromCentre - kHalfPi;
        shape.sweep = std::fmod(shape.startHeading - shape.endHeading, kTwoPi);
    }
    if (shape.sweep < 0.0f)
        shape.sweep += kTwoPi;
    // Ending where it starts, a circular move goes once round the centre;
    // the headings alone would leave it to rounding whether that is a full
    // turn or none.
    if (x0 == x1 && y0 == y1)
        shape.sweep = kTwoPi;
    shape.steps = StepCount(shape.sweep, segments, 0.0f);
    return shape;
}

std::uint64_t FanIndices(int count)
{
    return count >= 3 ? 3u * static_cast<std::uint64_t>(count - 2) : 0u;
}

void AddRingSize(GerberMeshSize& size, float radius, int count)
{
    if (!(radius > 0.0f) || count < 1)
        return;
    size.vertices += static_cast<std::uint64_t>(count);
    size.indices += FanIndices(count);
}

void AddFanSize(GerberMeshSize& size, float radius, const FanShape& fan)
{
    AddRingSize(size, radius, fan.count);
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
    const FanShape fan = FanShapeOf(segments, startAngle, endAngle);
    AddFannedRing(state, radius, fan.count, startAngle, fan.step, drawn);
}

std::optional<GerberDrawing> PlanFlash(const GerberProcessState& state)
{
    const GerberAperture& aperture = LookUpAperture(state);
    GerberDrawing drawing;
    drawing.kind = GerberDrawing::Kind::Flash;
    drawing.x0 = state.currentPoint.x;
    drawing.y0 = state.currentPoint.y;
    if (const auto* circle = std::get_if<ApertureCircle>(&aperture))
    {
        drawing.radius = circle->diameter / 2.0f;
        drawing.vertexCount = kSegmentsPerTurn;
        drawing.holeRadius = circle->holeDiameter / 2.0f;
        return drawing;
    }
    if (const auto* polygon = std::get_if<AperturePolygon>(&aperture))
    {
        drawing.radius = polygon->outerDiameter / 2.0f;
        drawing.vertexCount = polygon->vertexCount;
        drawing.startAngle = polygon->rotation;
        // The hole of a polygon is circular.
        drawing.holeRadius = polygon->holeDiameter / 2.0f;
        return drawing;
    }
    // Rectangles and obrounds cannot be flashed yet; they are silently left out.
    return std::nullopt;
}

std::optional<GerberDrawing> PlanLine(const GerberProcessState& state, float x0, float y0, float x1, float y1)
{
    if (state.interpolation != InterpolationMode::Linear)
        return std::nullopt;
    const ApertureCircle* circle = DrawingCircle(LookUpAperture(state));
    if (!circle)
        return std::nullopt;
    GerberDrawing drawing;
    drawing.kind = GerberDrawing::Kind::Line;
    drawing.radius = circle->diameter / 2.0f;
    drawing.x0 = x0;
    drawing.y0 = y0;
    drawing.x1 = x1;
    drawing.y1 = y1;
    return drawing;
}

std::optional<GerberDrawing> PlanArc(const GerberProcessState& state, float x0, float y0, float x1, float y1,
                                     float cx, float cy)
{
    if (state.interpolation != InterpolationMode::Clockwise &&
        state.interpolation != InterpolationMode::CounterClockwise)
        return std::nullopt;
    const ApertureCircle* circle = DrawingCircle(LookUpAperture(state));
    if (!circle)
        return std::nullopt;
    GerberDrawing drawing;
    drawing.kind = GerberDrawing::Kind::Arc;
    drawing.mode = state.interpolation;
    drawing.radius = circle->diameter / 2.0f;
    drawing.x0 = x0;
    drawing.y0 = y0;
    drawing.x1 = x1;
    drawing.y1 = y1;
    drawing.cx = cx;
    drawing.cy = cy;
    return drawing;
}

GerberMeshSize SizeOf(const GerberDrawing& d)
{
    GerberMeshSize size;
    switch (d.kind)
    {
    case GerberDrawing::Kind::Flash:
        AddRingSize(size, d.radius, d.vertexCount);
        AddRingSize(size, d.holeRadius, kSegmentsPerTurn);
        break;
    case GerberDrawing::Kind::Line:
    {
        if (!(d.radius > 0.0f))
            break;
        const float theta = std::atan2(d.y1 - d.y0, d.x1 - d.x0);
        const FanShape behind = FanShapeOf(kSegmentsPerTurn, theta + kHalfPi, theta - kHalfPi);
        const FanShape ahead = FanShapeOf(kSegmentsPerTurn, theta - kHalfPi, theta + kHalfPi);
        AddFanSize(size, d.radius, behind);
        AddFanSize(size, d.radius, ahead);
        if (behind.count > 0 && ahead.count > 0)
            size.indices += 6;
        break;
    }
    case GerberDrawing::Kind::Arc:
    {
        if (!(d.radius > 0.0f))
            break;
        const ArcShape arc = ArcShapeOf(d.mode, kSegmentsPerTurn, d.x0, d.y0, d.x1, d.y1, d.cx, d.cy);
        AddFanSize(size, d.radius, FanShapeOf(kSegmentsPerTurn, arc.startHeading + kHalfPi, arc.startHeading - kHalfPi));
        AddFanSize(size, d.radius, FanShapeOf(kSegmentsPerTurn, arc.endHeading - kHalfPi, arc.endHeading + kHalfPi));
        size.vertices += 2u * (static_cast<std::uint64_t>(arc.steps) + 1u);
        size.indices += 6u * static_cast<std::uint64_t>(arc.steps);
        break;
    }
    }
    return size;
}

void Draw(GerberProcessState& state, const GerberDrawing& d)
{
    switch (d.kind)
    {
    case GerberDrawing::Kind::Flash:
        state.currentPoint = {d.x0, d.y0};
        AddPolygon(state, d.radius, d.vertexCount, d.startAngle, true);
        AddPolygon(state, d.holeRadius, kSegmentsPerTurn, 0.0f, false);
        break;
    case GerberDrawing::Kind::Line:
    {
        if (!(d.radius > 0.0f))
        {
            // A zero-width line covers nothing, but the pen still travels.
            state.currentPoint = {d.x1, d.y1};
            break;
        }
        GerberMesh& mesh = state.mesh;
        const float theta = std::atan2(d.y1 - d.y0, d.x1 - d.x0);

        state.currentPoint = {d.x0, d.y0};
        const std::uint32_t s = VertexCount(mesh);
        AddArcFan(state, d.radius, kSegmentsPerTurn, theta + kHalfPi, theta - kHalfPi, true);
        const std::uint32_t e = VertexCount(mesh);
        state.currentPoint = {d.x1, d.y1};
        AddArcFan(state, d.radius, kSegmentsPerTurn, theta - kHalfPi, theta + kHalfPi, true);
        const std::uint32_t f = VertexCount(mesh);

        // The body joins the outermost vertices of the two caps.
        if (e > s && f > e)
        {
            AddTriangle(mesh, s, e - 1, e);
            AddTriangle(mesh, s, e, f - 1);
        }
        break;
    }
    case GerberDrawing::Kind::Arc:
    {
        const InterpolationMode mode = state.interpolation;
        state.interpolation = d.mode;
        StrokeArc(state, d.radius, kSegmentsPerTurn, d.x0, d.y0, d.x1, d.y1, d.cx, d.cy, true);
        state.interpolation = mode;
        break;
    }
    }
}

void Flash(GerberProcessState& state)
{
    const GerberPoint point = state.currentPoint;
    if (const auto drawing = PlanFlash(state))
        Draw(state, *drawing);
    state.currentPoint = point;
}

// A stroke whose aperture cannot draw still ends where the file says, so
// the next one starts there.
void PlotLine(GerberProcessState& state, float x0, float y0, float x1, float y1)
{
    if (const auto drawing = PlanLine(state, x0, y0, x1, y1))
        Draw(state, *drawing);
    else if (state.interpolation == InterpolationMode::Linear)
        state.currentPoint = {x1, y1};
}

void PlotArc(GerberProcessState& state, float x0, float y0, float x1, float y1, float cx, float cy)
{
    if (const auto drawing = PlanArc(state, x0, y0, x1, y1, cx, cy))
        Draw(state, *drawing);
    else if (state.interpolation == InterpolationMode::Clockwise ||
             state.interpolation == InterpolationMode::CounterClockwise)
        state.currentPoint = {x1, y1};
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
    const ArcShape arc = ArcShapeOf(state.interpolation, segments, x0, y0, x1, y1, cx, cy);
    const int steps = arc.steps;

    state.currentPoint = {x0, y0};
    AddArcFan(state, radius, segments, arc.startHeading + kHalfPi, arc.startHeading - kHalfPi, drawn);
    state.currentPoint = {x1, y1};
    AddArcFan(state, radius, segments, arc.endHeading - kHalfPi, arc.endHeading + kHalfPi, drawn);

    const float r0 = std::hypot(x0 - cx, y0 - cy);
    const float r1 = std::hypot(x1 - cx, y1 - cy);
    const std::uint32_t base = VertexCount(mesh);
    const float step = steps > 0 ? (arc.counterClockwise ? arc.sweep : -arc.sweep) / static_cast<float>(steps) : 0.0f;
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
