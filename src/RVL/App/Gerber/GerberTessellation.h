#pragma once

#include "RVL/App/Gerber/GerberProcessState.h"

namespace qel::gerber_impl {

// Full turns are approximated by this many segments.
inline constexpr int kSegmentsPerTurn = 64;

// Flashes the current aperture at the current point (circles and polygons;
// rectangles and obrounds add nothing). Throws Error without an aperture.
void Flash(GerberProcessState& state);
// Straight stroke with the current circle aperture, in Linear mode only.
void PlotLine(GerberProcessState& state, float x0, float y0, float x1, float y1);
// Circular stroke with the current circle aperture, in the two circular modes.
void PlotArc(GerberProcessState& state, float x0, float y0, float x1, float y1, float cx, float cy);
void StrokeArc(GerberProcessState& state, float radius, int segments, float x0, float y0, float x1, float y1,
               float cx, float cy, bool drawn);
// Regular polygon around the current point, first vertex at startAngle.
void AddPolygon(GerberProcessState& state, float radius, int vertexCount, float startAngle, bool drawn);
// Chord-closed circular segment around the current point, running
// counterclockwise from startAngle to endAngle (the caps of strokes).
void AddArcFan(GerberProcessState& state, float radius, int segments, float startAngle, float endAngle,
               bool drawn);

} // namespace qel::gerber_impl
