/*
 * Stateless functions that convert between metres, scanner cells, data cells, texture coordinates
 * and model space. The number k, data cells per scanner cell side, links the two grids.
 * ComputeHover's result feeds BuildTooltip, whose box TooltipPosition then places. In 3-D,
 * CameraDistance gives CameraEye its distance, and BuildSurface needs the lattice and texture
 * region computed first.
 */
#include "RVL/Graphics/SpatialGraph/SpatialGraphMath.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qel::spatial {

Box3 CellToBox(Vector<int, 2> cell)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    return {{cell.x * kCellMetres, cell.y * kCellMetres, -inf},
            {(cell.x + 1) * kCellMetres, (cell.y + 1) * kCellMetres, inf}};
}

Vector<int, 2> BoxToCell(const Vector<float, 3>& minimum)
{
    // Rounds to the nearest cell: cell 3 starts at 0.0225 m, and multiplying back can land just
    // under 3, which floor alone would make 2.
    return {static_cast<int>(std::floor(minimum.x * kCellsPerMetre + 0.5f)),
            static_cast<int>(std::floor(minimum.y * kCellsPerMetre + 0.5f))};
}

std::pair<Vector<float, 2>, Vector<float, 2>> RegionToBox(Vector<int, 2> minimum, Vector<int, 2> maximum)
{
    return {{minimum.x * kCellMetres, minimum.y * kCellMetres},
            {(maximum.x + 1) * kCellMetres, (maximum.y + 1) * kCellMetres}};
}

std::pair<Vector<int, 2>, Vector<int, 2>> BoxToRegion(Vector<float, 2> minimum, Vector<float, 2> maximum)
{
    const auto cell = [](float metres) { return static_cast<int>(std::floor(metres * kCellsPerMetre)); };
    // The nudges are about 0.0001 and 0.0002 of a cell. A maximum lies on the next cell's start,
    // so 0.0375 m becomes about 4.9998 and floors to 4.
    return {{cell(minimum.x + 0.00000075f), cell(minimum.y + 0.00000075f)},
            {cell(maximum.x - 0.0000015f), cell(maximum.y - 0.0000015f)}};
}

std::pair<float, float> ComputeDataRange(const std::vector<float>& values)
{
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    for (const float v : values)
    {
        if (std::isnan(v))
            continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // Without a usable value lo is still +infinity and hi -infinity, so this catches empty and
    // all-NaN input.
    if (!(lo <= hi))
        return {-1.0f, 1.0f};
    return {lo, std::max(hi, lo + 1.0f)};
}

TextureRegion ComputeTextureRegion(Vector<int, 2> firstCell, Vector<int, 2> lastCell, Vector<int, 2> dataOrigin,
                                   Vector<int, 2> dataSize, float k)
{
    // With k = 2, origin 4 and size 8 the data start at cell 2 and span 4, so cells 3 to 4 map to
    // 0.25 to 0.75. Neither k nor a size may be zero.
    const float ox = dataOrigin.x / k, oy = dataOrigin.y / k;
    const float nx = dataSize.x / k, ny = dataSize.y / k;
    return {{(firstCell.x - ox) / nx, (firstCell.y - oy) / ny},
            {(lastCell.x + 1 - ox) / nx, (lastCell.y + 1 - oy) / ny}};
}

Hover ComputeHover(Vector<float, 2> cellF, Vector<int, 2> cell, float k)
{
    Hover hover;
    hover.scannerCell = cell;
    // Works left of the origin too: at -0.25 with k = 2 the fraction is 0.75 and the sub-cell 1,
    // while the data cell floors -0.5 to -1.
    hover.subCell = {static_cast<int>((cellF.x - std::floor(cellF.x)) * k),
                     static_cast<int>((cellF.y - std::floor(cellF.y)) * k)};
    hover.dataCell = {static_cast<int>(std::floor(cellF.x * k)), static_cast<int>(std::floor(cellF.y * k))};
    return hover;
}

std::string FormatNumber(const std::string& format, float value, const char* fallback)
{
    try
    {
        // fmt checks a run-time pattern here and throws if it does not suit a float. fallback is
        // read only when format is empty.
        return fmt::format(fmt::runtime(format.empty() ? std::string(fallback) : format), value);
    }
    catch (const fmt::format_error&)
    {
        return fmt::format("{}", value);
    }
}

std::vector<TextRun> BuildTooltip(const std::string& cellName, float k, const Hover& hover, Vector<int, 2> dataOrigin,
                                  Vector<int, 2> dataSize, const std::vector<float>& frequencies,
                                  const std::vector<float>& values, const std::string& frequencyFormat,
                                  const std::string& valueFormat)
{
    constexpr Vector<float, 4> white{1, 1, 1, 1};
    constexpr Vector<float, 4> red{1, 0, 0, 1};
    constexpr Vector<float, 4> grey{0.8f, 0.8f, 0.8f, 1};

    std::vector<TextRun> runs;
    runs.push_back({fmt::format("Cell {}", cellName), white});
    if (k != 1.0f)
        runs.push_back({fmt::format(" ({},{})", hover.subCell.x, hover.subCell.y), white});
    runs.push_back({"\n", white});

    const Vector<int, 2> d{hover.dataCell.x - dataOrigin.x, hover.dataCell.y - dataOrigin.y};
    const bool inside = d.x >= 0 && d.y >= 0 && d.x < dataSize.x && d.y < dataSize.y;
    // Values lie row by row: (3, 2) in a grid 10 wide is index 23. The 0 for outside is never
    // read, as the next test stops first.
    const std::size_t index = inside ? static_cast<std::size_t>(d.x) + static_cast<std::size_t>(d.y) * dataSize.x : 0;
    // The value vector may be shorter than the grid claims while data are
    // being replaced: a cell beyond it has no value.
    if (!inside || index >= values.size() || std::isnan(values[index]))
    {
        runs.push_back({"No data\n", red});
        return runs;
    }
    float frequency = std::numeric_limits<float>::quiet_NaN();
    // A list shorter than the grid repeats its last entry, so one frequency serves every cell; an
    // empty list drops the line.
    if (!frequencies.empty())
        frequency = frequencies[std::min(frequencies.size() - 1, index)];
    if (!std::isnan(frequency))
    {
        runs.push_back({FormatNumber(frequencyFormat, frequency, "X: {}"), grey});
        runs.push_back({"\n", grey});
    }
    runs.push_back({FormatNumber(valueFormat, values[index], "Y: {}"), grey});
    runs.push_back({"\n", grey});
    return runs;
}

Vector<float, 2> TooltipPosition(Vector<float, 2> anchor, Vector<float, 2> boxSize, Vector<float, 2> area,
                                 float scale)
{
    // At scale 1, anchor 700, box 200 and area 900 need 732 + 200 + 10 = 942, so the box opens
    // left at 468.
    const float gap = 32.0f * scale;
    const float rise = 16.0f * scale;
    const float border = 2.0f * scale;
    const float clearance = 8.0f * scale;
    // A box that would reach the map's right or lower edge, or come within a
    // few pixels of it, opens on the other side of the cell instead: pushed
    // back onto the edge, beside a cell of the lowest row it sat on the
    // window's edge over the column labels and read as cut off there.
    // Upwards it ends as far below the cell's centre as it would otherwise
    // begin above it.
    float x = anchor.x + gap;
    if (x + boxSize.x + border + clearance > area.x)
        x = anchor.x - gap - boxSize.x;
    float y = anchor.y - rise;
    if (y + boxSize.y + border + clearance > area.y)
        y = anchor.y + rise - boxSize.y;
    // Within the map whichever side it opens on; a map too small for the
    // box shows its top-left part, where the cell's name is.
    const auto within = [border](float p, float box, float room) {
        // max comes last so that the top-left wins when the box does not fit: box 300 in room 200
        // gives -102, then the border's 2.
        return std::max(std::min(p, room - box - border), border);
    };
    return {std::floor(within(x, boxSize.x, area.x)), std::floor(within(y, boxSize.y, area.y))};
}

Camera3D TurnCamera(Camera3D camera, Vector<float, 2> delta, Vector<float, 2> size)
{
    // fmod keeps the sign, so negatives need the 360 added: yaw 90 dragged by -0.75 widths gives
    // -45, then 315.
    camera.yaw = std::fmod(delta.x / size.x * 180.0f + camera.yaw, 360.0f);
    if (camera.yaw < 0.0f)
        camera.yaw += 360.0f;
    // At 90 degrees cos(pitch) would vanish and yaw would no longer move the eye, hence the limit
    // of 89.
    camera.pitch = delta.y / size.y * 180.0f + camera.pitch;
    if (camera.pitch > 89.0f)
        camera.pitch = 89.0f;
    else if (camera.pitch < 1.0f)
        camera.pitch = 1.0f;
    return camera;
}

float WheelZoom(float zoom, float notchesY)
{
    return std::clamp(zoom - notchesY * 0.05f, 0.0f, 1.0f);
}

float CameraDistance(Vector<float, 3> modelMin, float zoom)
{
    // The factor is 0.6 at zoom 0, 1.0 at 0.5 and 2.2 at 1. A corner at (-30, -40) gives 50 + 15 =
    // 65 at zoom 0.5.
    const double z = static_cast<double>(zoom) * zoom * 1.6 + 0.6;
    const double x = modelMin.x, y = modelMin.y;
    return static_cast<float>((std::sqrt(x * x + y * y) + 15.0) * z);
}

Vector<float, 3> CameraEye(const Camera3D& camera, float distance)
{
    const float yaw = camera.yaw * 0.017453292f, pitch = camera.pitch * 0.017453292f;
    return {kCameraTarget.x + distance * std::cos(pitch) * std::cos(yaw),
            kCameraTarget.y + distance * std::cos(pitch) * std::sin(yaw),
            kCameraTarget.z + distance * std::sin(pitch)};
}

SurfaceLattice ComputeSurfaceLattice(Vector<int, 2> firstCell, Vector<int, 2> lastCell, float k)
{
    const auto units = [k](int first, int last)
    {
        const float s0 = static_cast<float>(first) * k * 2.0f;
        const float s1 = static_cast<float>(last + 1) * k * 2.0f;
        // Cells 2 to 4 with k = 1 run from 4 to 10, giving 6 units. Exact halves round outwards,
        // and a reversed region clamps to 0.
        const int n = static_cast<int>(std::floor(s1 + 0.5f)) - static_cast<int>(std::ceil(s0 - 0.5f));
        return std::clamp(n, 0, kMaxSurfaceUnits);
    };
    return {units(firstCell.x, lastCell.x), units(firstCell.y, lastCell.y)};
}

void BuildSurface(const SurfaceLattice& lattice, Vector<float, 3> modelMin, Vector<float, 3> modelMax,
                  const TextureRegion& uv, std::vector<Vertex3D>& vertices, std::vector<std::uint32_t>& indices)
{
    const int n = lattice.n, m = lattice.m;
    // An edge and a middle vertex per unit plus one closing edge: n = 2 and m = 1 give 5 by 3
    // vertices.
    const std::uint32_t w = 2u * static_cast<std::uint32_t>(n) + 1u;
    const std::uint32_t rows = 2u * static_cast<std::uint32_t>(m) + 1u;
    vertices.resize(static_cast<std::size_t>(w) * rows);
    std::size_t at = 0;
    for (std::uint32_t r = 0; r < rows; ++r)
    {
        const float ty = m == 0 ? 0.0f : (r / 2.0f) / m;
        for (std::uint32_t c = 0; c < w; ++c)
        {
            const float tx = n == 0 ? 0.0f : (c / 2.0f) / n;
            // Position and texture use the same fractions, so they stay aligned on a coarser
            // lattice. All heights start at modelMin.z; no relief is applied here.
            vertices[at++] = Vertex3D({modelMin.x + (modelMax.x - modelMin.x) * tx,
                                       modelMin.y + (modelMax.y - modelMin.y) * ty, modelMin.z},
                                      255, 255, 255, 255,
                                      {uv.uv0.x + (uv.uv1.x - uv.uv0.x) * tx, uv.uv0.y + (uv.uv1.y - uv.uv0.y) * ty});
        }
    }
    indices.resize(static_cast<std::size_t>(n) * m * 24);
    at = 0;
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(m); ++i)
    {
        // Each row's d line is the next row's t line, so units share vertices. With n = 2, the
        // first row has t = 0, mid = 5, d = 10, and unit j = 1 is centred on 8.
        const std::uint32_t t = 2 * i * w, mid = t + w, d = mid + w;
        for (std::uint32_t j = 0; j < static_cast<std::uint32_t>(n); ++j)
        {
            const std::uint32_t c = mid + 2 * j + 1;
            // All eight triangles wind the same way; a changed order would flip some of them.
            const std::uint32_t tri[24] = {t + 2 * j,   t + 2 * j + 1, c,         t + 2 * j,     c,
                                           mid + 2 * j, t + 2 * j + 1, t + 2 * j + 2, c,         t + 2 * j + 2,
                                           mid + 2 * j + 2, c,         mid + 2 * j, c,             d + 2 * j,
                                           c,           d + 2 * j + 1, d + 2 * j,   c,             mid + 2 * j + 2,
                                           d + 2 * j + 2, c,           d + 2 * j + 2, d + 2 * j + 1};
            std::copy(std::begin(tri), std::end(tri), indices.begin() + static_cast<std::ptrdiff_t>(at));
            at += 24;
        }
    }
}

} // namespace qel::spatial
