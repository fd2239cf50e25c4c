#pragma once

#include "RVL/App/Gerber/GerberProcessState.h"

#include <cstdint>
#include <optional>

namespace qel::gerber_impl {

// Full turns are approximated by this many segments.
inline constexpr int kSegmentsPerTurn = 64;

// Flashes the current aperture at the current point (circles and polygons;
// rectangles and obrounds add nothing). Throws Error without an aperture.
void Flash(GerberProcessState& state);
// Straight stroke with the current circle aperture, in Linear mode only.
// In that mode the current point ends at (x1, y1) whatever the aperture;
// other apertures are reported and draw nothing.
void PlotLine(GerberProcessState& state, float x0, float y0, float x1, float y1);
// Circular stroke with the current circle aperture, in the two circular
// modes, which move the current point as PlotLine does.
void PlotArc(GerberProcessState& state, float x0, float y0, float x1, float y1, float cx, float cy);
// A stroke whose end point is its start point is a full ring, as circular
// moves are read with multi-quadrant meaning.
void StrokeArc(GerberProcessState& state, float radius, int segments, float x0, float y0, float x1, float y1,
               float cx, float cy, bool drawn);
// Regular polygon around the current point, first vertex at startAngle.
void AddPolygon(GerberProcessState& state, float radius, int vertexCount, float startAngle, bool drawn);
// Chord-closed circular segment around the current point, running
// counterclockwise from startAngle to endAngle (the caps of strokes).
void AddArcFan(GerberProcessState& state, float radius, int segments, float startAngle, float endAngle,
               bool drawn);

// The same drawing in two steps, so that a whole layer can be sized (and
// refused) before any vertex is made: planning looks the aperture up,
// reports what cannot be drawn and fixes everything the geometry depends
// on; drawing appends the triangles later. Flash, PlotLine and PlotArc are
// the two steps run at once.
struct GerberDrawing
{
    enum class Kind : std::uint8_t
    {
        Flash,
        Line,
        Arc,
    };
    Kind kind = Kind::Flash;
    InterpolationMode mode = InterpolationMode::None; // of arcs
    std::int32_t vertexCount = 0;                      // of a flashed shape
    float radius = 0.0f;                               // shape or pen radius
    float startAngle = 0.0f;                           // of a flashed shape
    float holeRadius = 0.0f;                           // of a flash
    float x0 = 0.0f, y0 = 0.0f;                        // flash centre, or start point
    float x1 = 0.0f, y1 = 0.0f;                        // end point
    float cx = 0.0f, cy = 0.0f;                        // arc centre
};

struct GerberMeshSize
{
    std::uint64_t vertices = 0;
    std::uint64_t indices = 0;
};

std::optional<GerberDrawing> PlanFlash(const GerberProcessState& state);
std::optional<GerberDrawing> PlanLine(const GerberProcessState& state, float x0, float y0, float x1, float y1);
std::optional<GerberDrawing> PlanArc(const GerberProcessState& state, float x0, float y0, float x1, float y1,
                                     float cx, float cy);
// Exactly what Draw will append.
GerberMeshSize SizeOf(const GerberDrawing& drawing);
// Appends the drawing to state.mesh; strokes leave the current point at
// their end, as the pen does.
void Draw(GerberProcessState& state, const GerberDrawing& drawing);

} // namespace qel::gerber_impl
