#pragma once

#include "RVL/Graphics/Vector.h"
#include "RVL/Graphics/Vertices.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The arithmetic of the spatial map, apart from OpenGL and the window so
// that it is tested on its own: option boxes, value range, texture region,
// hover, tooltip, camera and the 3-D surface lattice.
namespace qel::spatial {

inline constexpr float kCellMetres = 0.0075f;
inline constexpr float kCellsPerMetre = 133.33333f;
// The surface lattice never grows past this many half-cell units a side: a
// finer grid would need gigabytes of vertices. The texture coordinates
// still span the same cells, so every data cell keeps its colour; only the
// relief gets coarser.
inline constexpr int kMaxSurfaceUnits = 1024;
// How far the highest value lifts the 3-D surface above the grid, in model
// millimetres (the 3-D program's own constant).
inline constexpr float kSurfaceLiftMm = 30.0f;

struct Box3
{
    Vector<float, 3> minimum;
    Vector<float, 3> maximum;
};

// A selected cell as the view options keep it: its square in metres, z
// unbounded.
Box3 CellToBox(Vector<int, 2> cell);
// The cell whose box starts at the box's minimum corner.
Vector<int, 2> BoxToCell(const Vector<float, 3>& minimum);
// A region of cells (both inclusive) as a box in metres, x and y only.
std::pair<Vector<float, 2>, Vector<float, 2>> RegionToBox(Vector<int, 2> minimum, Vector<int, 2> maximum);
// The cells of a box written by RegionToBox, despite float rounding.
std::pair<Vector<int, 2>, Vector<int, 2>> BoxToRegion(Vector<float, 2> minimum, Vector<float, 2> maximum);

// Minimum and maximum of the values without NaN, at least 1 apart so that
// the colour ramp always has a positive width; (-1, 1) without any value.
std::pair<float, float> ComputeDataRange(const std::vector<float>& values);

// The part of the value texture that lies under the visible scanner cells.
struct TextureRegion
{
    Vector<float, 2> uv0;
    Vector<float, 2> uv1;
};
TextureRegion ComputeTextureRegion(Vector<int, 2> firstCell, Vector<int, 2> lastCell, Vector<int, 2> dataOrigin,
                                   Vector<int, 2> dataSize, float k);

// What the cursor is over, from its fractional scanner-cell coordinate.
struct Hover
{
    Vector<int, 2> scannerCell;
    // Which data cell within the scanner cell, from its top-left.
    Vector<int, 2> subCell;
    Vector<int, 2> dataCell;
};
Hover ComputeHover(Vector<float, 2> cellF, Vector<int, 2> cell, float k);

// One coloured run of the hover tooltip.
struct TextRun
{
    std::string text;
    Vector<float, 4> colour;
};
// An empty format stands for "X: {}" (frequency) or "Y: {}" (value); a
// format the formatter rejects prints the number alone.
std::string FormatNumber(const std::string& format, float value, const char* fallback);
std::vector<TextRun> BuildTooltip(const std::string& cellName, float k, const Hover& hover, Vector<int, 2> dataOrigin,
                                  Vector<int, 2> dataSize, const std::vector<float>& frequencies,
                                  const std::vector<float>& values, const std::string& frequencyFormat,
                                  const std::string& valueFormat);

// Where the hover tooltip's box (`boxSize`, its border of 2 logical pixels
// outside it) goes for the cell centred at `anchor`, in pixels of a map of
// `area`, at `scale` pixels per logical pixel: 32 logical pixels right of
// the centre and from 16 above it down; as far left of it where it would
// come within 8 of the map's right edge, and up to 16 below it where it
// would come within 8 of the lower edge; inside the map either way. What
// lies beyond the map's edges is not the map's to draw on: the colour scale
// covers its right.
Vector<float, 2> TooltipPosition(Vector<float, 2> anchor, Vector<float, 2> boxSize, Vector<float, 2> area,
                                 float scale);

// The 3-D camera: yaw and pitch in degrees, zoom 0 to 1.
struct Camera3D
{
    float yaw = 90.0f;
    float pitch = 35.0f;
    float zoom = 0.5f;
};
// A drag of `delta` pixels over a graph of `size` pixels.
Camera3D TurnCamera(Camera3D camera, Vector<float, 2> delta, Vector<float, 2> size);
float WheelZoom(float zoom, float notchesY);
// Distance of the eye from the target for the grid's model minimum corner.
float CameraDistance(Vector<float, 3> modelMin, float zoom);
Vector<float, 3> CameraEye(const Camera3D& camera, float distance);
inline constexpr Vector<float, 3> kCameraTarget{0.0f, 0.0f, 1.0f};

// The surface lattice over the visible cells: n units across and m down,
// each unit half a data cell (coarser past kMaxSurfaceUnits), split into
// eight triangles around its centre vertex.
struct SurfaceLattice
{
    int n = 0;
    int m = 0;
};
SurfaceLattice ComputeSurfaceLattice(Vector<int, 2> firstCell, Vector<int, 2> lastCell, float k);
void BuildSurface(const SurfaceLattice& lattice, Vector<float, 3> modelMin, Vector<float, 3> modelMax,
                  const TextureRegion& uv, std::vector<Vertex3D>& vertices, std::vector<std::uint32_t>& indices);

} // namespace qel::spatial
