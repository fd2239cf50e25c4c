#pragma once

#include <cstdint>
#include <vector>

namespace qel {

// One vertex position in millimetres. x is as in the file; y is negated so
// that the board's top comes out at the smallest y, as on screen.
struct GerberPoint
{
    float x = 0.0f;
    float y = 0.0f;
};

// Triangles of one Gerber layer, owned by the caller of ParseGerber.
// positions and coverage always have the same length and every index is
// smaller than it. Coverage is 255 where the layer draws and 0 for a hole,
// a disc that lies on top of (and comes after) the disc it pierces, so a
// renderer that draws in order and lets 0 clear what lies below shows it.
struct GerberMesh
{
    std::vector<GerberPoint> positions;
    std::vector<std::uint32_t> indices;
    std::vector<std::uint8_t> coverage;
};

} // namespace qel
