/*
 * Holds a grid's cell states, optional heights, colours and layout inputs, and converts between
 * cells, pixels, metres and model millimetres. A cell coordinate plus m_cellOffset gives the index
 * into m_states and m_heights. Setters only store values and raise dirty flags; the layout is
 * recomputed on demand, when a getter or conversion calls UpdateLayout. The pattern methods set
 * offset and size first, because the regions they then mark in the state array are placed relative
 * to both.
 */
#include "RVL/Graphics/ScannerGrid/ScannerGrid.h"

#include "RVL/Graphics/DpiScale.h"
#include "RVL/Graphics/Font.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Graphics/Mesh.h"
#include "RVL/Graphics/ScannerGrid/CellGridOps.h"
#include "RVL/Graphics/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qel {

namespace {

// These match the member defaults in the header, so a new grid has the same colours as one that
// went through SetGridScannerColors.
constexpr Vector<std::uint8_t, 4> kGridAccent{239, 127, 0, 255};
constexpr Vector<std::uint8_t, 4> kGridFill{255, 255, 255, 255};
constexpr Vector<std::uint8_t, 4> kBlack{0, 0, 0, 255};
constexpr Vector<std::uint8_t, 4> kClear{0, 0, 0, 0};
constexpr Vector<std::uint8_t, 4> kGrey{127, 127, 127, 255};

// Each channel times 255, truncated, low 8 bits kept: what stored colours
// have always been.
Vector<std::uint8_t, 4> ToColorBytes(Vector<float, 4> color)
{
    Vector<std::uint8_t, 4> bytes;
    for (std::size_t i = 0; i < 4; ++i)
    {
        const float v = color[i] * 255.0f;
        // A channel that is not a number, or too large for any integer,
        // has no truncation: it is taken as 0.
        const auto whole = std::isfinite(v) && std::fabs(v) < 2.0e9f ? static_cast<std::int64_t>(v) : 0;
        // Values outside 0 to 1 wrap instead of saturating: 0.5 gives 127, 1.5 gives 382 and is
        // stored as 126, and -0.1 gives -25 and is stored as 231.
        bytes[i] = static_cast<std::uint8_t>(whole & 0xFF);
    }
    return bytes;
}

// Floors instead of casting directly, since a cast truncates towards zero: -0.5 must become cell
// -1, not cell 0.
int FloorToInt(float v)
{
    // Beyond the integer range (or not a number) the cell is far outside
    // any grid: it is held at the range's end rather than overflowing.
    const float f = std::floor(v);
    // The comparison is negated so that NaN, for which every comparison is false, also ends here.
    // The bound is the largest float below 2^31, so the final cast cannot overflow.
    if (!(f > -2147483520.0f))
        return std::numeric_limits<int>::min();
    if (!(f < 2147483520.0f))
        return std::numeric_limits<int>::max();
    return static_cast<int>(f);
}

// The part of a rectangle of cells that lies in the grid, as the array
// index of its first cell and its extent; computed in 64 bits so that no
// far-off rectangle wraps into the grid. With `toFarEdge` a negative extent
// reaches to the grid's far edge. False when nothing lies in the grid.
bool ClipToGrid(Vector<int, 2> cell, Vector<int, 2> size, Vector<int, 2> offset, Vector<int, 2> gridSize,
                bool toFarEdge, Vector<int, 2>& index, Vector<int, 2>& extent)
{
    for (std::size_t axis = 0; axis < 2; ++axis)
    {
        // One axis at a time. With offset 0 and 10 columns, cell -2 with size 5 runs from -2 to 3
        // and is cut to index 0, extent 3.
        const std::int64_t begin = std::int64_t{cell[axis]} + offset[axis];
        const std::int64_t end = size[axis] < 0 && toFarEdge ? gridSize[axis] : begin + size[axis];
        const std::int64_t from = std::max<std::int64_t>(begin, 0);
        const std::int64_t to = std::min<std::int64_t>(end, gridSize[axis]);
        // Also catches zero extents, and negative ones without `toFarEdge`, whose end lies before
        // their beginning. The outputs may be half written by then, so callers use them only when
        // the result is true.
        if (from >= to)
            return false;
        index[axis] = static_cast<int>(from);
        extent[axis] = static_cast<int>(to - from);
    }
    return true;
}

// 1 is A, 26 is Z, 27 is AA; zero and negative numbers give an empty string.
std::string BijectiveBase26(std::int64_t n)
{
    std::string letters;
    while (n > 0)
    {
        // There is no zero digit, so each digit is shifted down before dividing. For 27: 26 % 26
        // gives A and leaves 1, which becomes 0 and gives the second A.
        --n;
        letters.insert(letters.begin(), static_cast<char>('A' + n % 26));
        n /= 26;
    }
    return letters;
}

} // namespace

ScannerGrid::ScannerGrid() = default;

// Members go in reverse declaration order: textures and arrays first, then
// the font, the text and the meshes, while the caller's context is current.
ScannerGrid::~ScannerGrid() = default;

// Covers only the two mesh flags. Setters that change the layout's inputs or the tile colours
// raise m_layoutDirty or m_tileDirty themselves.
void ScannerGrid::Invalidate()
{
    m_dirty2D = true;
    m_dirty3D = true;
}

// No flag is raised: m_layout is relative to the position, which GetGridOrigin and the pixel
// conversions add on each call. Moving the grid therefore costs no new layout.
void ScannerGrid::SetPosition(Vector<float, 2> position)
{
    m_position = position;
}

void ScannerGrid::SetSize(Vector<float, 2> size)
{
    // Flooring comes before the comparison, so a change from 100.2 to 100.7 pixels does not
    // trigger a new layout.
    const Vector<float, 2> floored{std::floor(size.x), std::floor(size.y)};
    if (floored == m_size)
        return;
    m_size = floored;
    m_layoutDirty = true;
    Invalidate();
}

void ScannerGrid::SetGridSize(int columns, int rows)
{
    const Vector<int, 2> size{std::max(columns, 0), std::max(rows, 0)};
    // A call with the current size leaves states and heights untouched. Patterns that need a clean
    // grid cannot rely on this method and reset the cells themselves.
    if (size == m_gridSize)
        return;
    m_gridSize = size;
    m_states.Resize(size.x, size.y, ScannerCellState::Unselected);
    if (HasHeights())
        m_heights.Resize(size.x, size.y, kNoHeight);
    m_layoutDirty = true;
    Invalidate();
}

// The layout stays valid because the offset is not among its inputs. Stored states keep their
// array index and so change coordinates: going from offset (0, 0) to (45, 15) turns the state of
// cell (0, 0) into that of cell (-45, -15).
void ScannerGrid::SetCellOffset(Vector<int, 2> offset)
{
    if (offset == m_cellOffset)
        return;
    m_cellOffset = offset;
    Invalidate();
}

Vector<int, 2> ScannerGrid::GetFirstCell() const
{
    return {-m_cellOffset.x, -m_cellOffset.y};
}

// With 91 by 45 cells and offset (45, 15) the last cell is (45, 29). For an empty grid it is one
// before GetFirstCell on each empty axis.
Vector<int, 2> ScannerGrid::GetLastCell() const
{
    return {m_gridSize.x - 1 - m_cellOffset.x, m_gridSize.y - 1 - m_cellOffset.y};
}

void ScannerGrid::SetLabelFontSize(std::uint32_t pixels)
{
    if (pixels == m_labelFontSize)
        return;
    m_labelFontSize = pixels;
    m_layoutDirty = true;
    Invalidate();
}

void ScannerGrid::SetDpiScale(float scale)
{
    // A scale that IsDpiScale rejects is ignored and the previous one stays in force.
    if (!IsDpiScale(scale) || scale == m_dpiScale)
        return;
    m_dpiScale = scale;
    m_layoutDirty = true;
    Invalidate();
}

std::uint32_t ScannerGrid::GetLabelPixelSize() const
{
    // The product is truncated: 15 at scale 1.5 gives 22. A result of 0 makes UpdateLayout drop
    // the labels.
    return static_cast<std::uint32_t>(static_cast<float>(m_labelFontSize) * m_dpiScale);
}

// Does not touch the layout, because the label bands are measured from a fixed sample text and not
// from the labels in use.
void ScannerGrid::SetLabelStyle(AxisLabelStyle columnStyle, AxisLabelStyle rowStyle)
{
    if (columnStyle == m_columnStyle && rowStyle == m_rowStyle)
        return;
    m_columnStyle = columnStyle;
    m_rowStyle = rowStyle;
    Invalidate();
}

void ScannerGrid::SetColorMultiplier(Vector<float, 4> multiplier)
{
    m_colorMultiplier = multiplier;
}

// Raises only m_tileDirty, as SetTileFillColor does, while the line and border colours go through
// Invalidate and so mark the meshes.
void ScannerGrid::SetTileAccentColor(Vector<float, 4> color)
{
    m_tileAccentColor = ToColorBytes(color);
    m_tileDirty = true;
}

void ScannerGrid::SetTileFillColor(Vector<float, 4> color)
{
    m_tileFillColor = ToColorBytes(color);
    m_tileDirty = true;
}

void ScannerGrid::SetGridLineColor(Vector<float, 4> color)
{
    m_gridLineColor = ToColorBytes(color);
    Invalidate();
}

void ScannerGrid::SetBorderColor(Vector<float, 4> color)
{
    m_borderColor = ToColorBytes(color);
    Invalidate();
}

// Has to run before m_layout is read; the getters and conversions that use m_layout call it first.
// It returns at once while nothing has changed, so repeated calls are cheap.
void ScannerGrid::UpdateLayout()
{
    if (!m_layoutDirty)
        return;
    const std::uint32_t labelPixels = GetLabelPixelSize();
    if (labelPixels == 0)
    {
        m_labelFont.reset();
        m_labelText.reset();
    }
    else if (!m_labelFont || m_labelFont->GetPixelSize() != static_cast<float>(labelPixels))
    {
        // The font is fetched again only when its pixel size differs. The text made with the old
        // font is dropped together with it.
        m_labelFont = GetFont("ARIALNB", labelPixels);
        m_labelText.reset();
    }

    // h is half the font size and pads the sample text on both sides. At 16 pixels h is 8, so each
    // band is the measured extent of "AA" plus 16. With labels off h is 0 and the bands vanish.
    const float h = std::floor(static_cast<float>(labelPixels) * 0.5f);
    Vector<float, 2> band{h, h};
    if (m_labelFont)
    {
        const auto measured = m_labelFont->MeasureText("AA");
        band = {2.0f * h + measured.x, 2.0f * h + measured.y};
    }
    m_layout = ComputeScannerGridLayout(m_size, m_gridSize, band);
    m_layoutDirty = false;
}

Vector<float, 2> ScannerGrid::GetCellSize()
{
    UpdateLayout();
    return m_layout.cellSize;
}

Vector<float, 2> ScannerGrid::GetAreaSize()
{
    UpdateLayout();
    return m_layout.areaSize;
}

Vector<float, 2> ScannerGrid::GetGridOrigin()
{
    UpdateLayout();
    return m_position + m_layout.areaOffset;
}

Vector<float, 3> ScannerGrid::GetModelMin()
{
    UpdateLayout();
    return m_layout.modelMin;
}

Vector<float, 3> ScannerGrid::GetModelMax()
{
    UpdateLayout();
    return m_layout.modelMax;
}

bool ScannerGrid::IsLayoutEmpty()
{
    UpdateLayout();
    return m_layout.empty;
}

// Whole coordinates give a cell's top-left corner; adding 0.5 gives its centre. With offset 45,
// cell width 10, area offset 20 and position 100, cell -45 maps to 120 and cell 0 to 570.
Vector<float, 2> ScannerGrid::CellToPixelF(Vector<float, 2> cell)
{
    UpdateLayout();
    const auto& l = m_layout;
    return {(cell.x + static_cast<float>(m_cellOffset.x)) * l.cellSize.x + l.areaOffset.x + m_position.x,
            (cell.y + static_cast<float>(m_cellOffset.y)) * l.cellSize.y + l.areaOffset.y + m_position.y};
}

Vector<float, 2> ScannerGrid::CellToPixel(Vector<int, 2> cell)
{
    return CellToPixelF({static_cast<float>(cell.x), static_cast<float>(cell.y)});
}

// Exact reverse of the steps in CellToPixelF. Should the cell size be 0, the division yields
// infinity or NaN, which PixelToCell passes to FloorToInt to be held in range.
Vector<float, 2> ScannerGrid::PixelToCellF(Vector<float, 2> pixel)
{
    UpdateLayout();
    const auto& l = m_layout;
    return {(pixel.x - l.areaOffset.x - m_position.x) / l.cellSize.x - static_cast<float>(m_cellOffset.x),
            (pixel.y - l.areaOffset.y - m_position.y) / l.cellSize.y - static_cast<float>(m_cellOffset.y)};
}

// The result is not limited to the grid: a pixel left of it gives a column before the first.
// Callers test it with IsCellInGrid or pass it through ClampCell.
Vector<int, 2> ScannerGrid::PixelToCell(Vector<float, 2> pixel)
{
    const auto cell = PixelToCellF(pixel);
    return {FloorToInt(cell.x), FloorToInt(cell.y)};
}

Vector<float, 2> ScannerGrid::CellToMetres(Vector<float, 2> cell)
{
    return cell * kCellMetres;
}

// The factor is a rounded reciprocal of kCellMetres, so a whole number of cells can come out a
// hair off: 0.075 m is about, not exactly, 10 cells.
Vector<float, 2> ScannerGrid::MetresToPixel(Vector<float, 2> metres)
{
    return CellToPixelF(metres * kCellsPerMetre);
}

// Metres count from the corner of cell (0, 0), while the model starts at the first cell, so the
// offset is added before scaling to millimetres. With offset 45, metre 0 lies 337.5 mm from
// modelMin.x.
Vector<float, 3> ScannerGrid::MetresToModel(Vector<float, 2> metres)
{
    UpdateLayout();
    const auto& min = m_layout.modelMin;
    return {min.x + (static_cast<float>(m_cellOffset.x) * kCellMetres + metres.x) * 1000.0f,
            min.y + (static_cast<float>(m_cellOffset.y) * kCellMetres + metres.y) * 1000.0f, min.z};
}

// Written with min and max because std::clamp is undefined when its upper bound lies below its
// lower one, as happens for an empty grid.
Vector<int, 2> ScannerGrid::ClampCell(Vector<int, 2> cell) const
{
    const auto first = GetFirstCell();
    const auto last = GetLastCell();
    // An empty grid has its last cell before its first: the first wins.
    return {std::max(std::min(cell.x, last.x), first.x), std::max(std::min(cell.y, last.y), first.y)};
}

// Clamps in index space and shifts back. With 91 columns and offset 45 the range is -45 to 46, one
// past the last cell, so that the far edge itself can be reached. The bounds are never reversed,
// since SetGridSize stores no negative counts.
Vector<float, 2> ScannerGrid::ClampCellF(Vector<float, 2> cell) const
{
    const float ox = static_cast<float>(m_cellOffset.x);
    const float oy = static_cast<float>(m_cellOffset.y);
    return {std::clamp(cell.x + ox, 0.0f, static_cast<float>(m_gridSize.x)) - ox,
            std::clamp(cell.y + oy, 0.0f, static_cast<float>(m_gridSize.y)) - oy};
}

Vector<int, 2> ScannerGrid::ToIndex(Vector<int, 2> cell) const
{
    // Cells far from the grid must not wrap around into it.
    const auto x = std::int64_t{cell.x} + m_cellOffset.x;
    const auto y = std::int64_t{cell.y} + m_cellOffset.y;
    const auto hold = [](std::int64_t v) {
        // Everything before the grid collapses to -1, which no array contains. The upper limit is
        // rejected as well, since an index must be less than a size that is itself an int.
        return static_cast<int>(std::clamp<std::int64_t>(v, -1, std::numeric_limits<int>::max()));
    };
    return {hold(x), hold(y)};
}

bool ScannerGrid::IsCellInGrid(Vector<int, 2> cell) const
{
    const auto i = ToIndex(cell);
    return i.x >= 0 && i.y >= 0 && i.x < m_gridSize.x && i.y < m_gridSize.y;
}

ScannerCellState ScannerGrid::GetCellState(Vector<int, 2> cell) const
{
    const auto i = ToIndex(cell);
    return m_states.Contains(i.x, i.y) ? m_states.At(i.x, i.y) : ScannerCellState::Unselected;
}

void ScannerGrid::SetCellState(Vector<int, 2> cell, ScannerCellState state)
{
    const auto i = ToIndex(cell);
    if (m_states.Contains(i.x, i.y))
        m_states.At(i.x, i.y) = state;
}

// Takes array indices, not cell coordinates. The bulk height operations use it to skip equipment
// and out-of-range cells.
bool ScannerGrid::IsCellOperational(std::int32_t x, std::int32_t y) const
{
    if (!m_states.Contains(x, y))
        return false;
    const auto s = m_states.At(x, y);
    return s == ScannerCellState::Unselected || s == ScannerCellState::Selected;
}

// Swaps only between Unselected and Selected, so cells in any other state keep it.
void ScannerGrid::SelectAll(bool select)
{
    const auto from = select ? ScannerCellState::Unselected : ScannerCellState::Selected;
    const auto to = select ? ScannerCellState::Selected : ScannerCellState::Unselected;
    cellgrid::ReplaceAll(m_states, from, to);
    // Heights follow the selection: selected cells start at 0 and deselected ones lose their
    // height. IsCellOperational accepts both states, so it does not matter that the states were
    // replaced beforehand.
    if (HasHeights())
        cellgrid::ForEachInRect(m_heights, {0, 0}, {m_heights.width, m_heights.height},
                                [&](std::int32_t x, std::int32_t y) {
                                    if (IsCellOperational(x, y))
                                        m_heights.At(x, y) = select ? std::int16_t{0} : kNoHeight;
                                });
    Invalidate();
}

// Unlike SelectAll, this leaves the heights alone. With offset 0, cell (5, 5) and size (1, -1)
// select column 5 from row 5 to the last row.
void ScannerGrid::SelectRect(Vector<int, 2> cell, Vector<int, 2> size, bool select)
{
    Vector<int, 2> index, extent;
    if (!ClipToGrid(cell, size, m_cellOffset, m_gridSize, true, index, extent))
    {
        Invalidate();
        return;
    }
    const auto from = select ? ScannerCellState::Unselected : ScannerCellState::Selected;
    const auto to = select ? ScannerCellState::Selected : ScannerCellState::Unselected;
    cellgrid::ReplaceInRect(m_states, index, extent, from, to);
    Invalidate();
}

std::int16_t ScannerGrid::GetHeight(Vector<int, 2> cell) const
{
    const auto i = ToIndex(cell);
    return m_heights.Contains(i.x, i.y) ? m_heights.At(i.x, i.y) : kNoHeight;
}

// Does not look at the cell's state, unlike the bulk setters, so a height can also be stored for a
// cell that is not operational.
void ScannerGrid::SetHeight(Vector<int, 2> cell, std::int16_t height)
{
    const auto i = ToIndex(cell);
    if (m_heights.Contains(i.x, i.y))
        m_heights.At(i.x, i.y) = height;
}

void ScannerGrid::SetAllHeights(std::int16_t height)
{
    if (!HasHeights())
        return;
    // The first cell plus the full size covers index 0 to the end on both axes, whatever the
    // offset, and non-operational cells are still skipped.
    SetHeightsInRect(GetFirstCell(), m_gridSize, height);
}

void ScannerGrid::SetHeightsInRect(Vector<int, 2> cell, Vector<int, 2> size, std::int16_t height)
{
    if (!HasHeights())
        return;
    Vector<int, 2> index, extent;
    // The far-edge rule is off here: a negative extent writes nothing, whereas in SelectRect it
    // reaches to the end of the grid.
    if (!ClipToGrid(cell, size, m_cellOffset, m_gridSize, false, index, extent))
    {
        Invalidate();
        return;
    }
    cellgrid::ForEachInRect(m_heights, index, extent, [&](std::int32_t x, std::int32_t y) {
        if (IsCellOperational(x, y))
            m_heights.At(x, y) = height;
    });
    Invalidate();
}

std::string ScannerGrid::FormatAxisLabel(int coordinate, AxisLabelStyle style)
{
    // Widened first, because adding one to the largest int would overflow.
    const std::int64_t plusOne = std::int64_t{coordinate} + 1;
    switch (style)
    {
    case AxisLabelStyle::Number:
        return fmt::format("{}", coordinate);
    case AxisLabelStyle::NumberPlusOne:
        return coordinate < 0 ? std::string() : fmt::format("{}", plusOne);
    case AxisLabelStyle::Letters:
        // Coordinate 0 gives A, 25 gives Z and 26 gives AA; a negative coordinate leaves zero or
        // less and gives an empty string.
        return BijectiveBase26(plusOne);
    }
    // Reached only by a value outside the enumeration, which is shown as a plain number.
    return fmt::format("{}", coordinate);
}

std::string ScannerGrid::GetCellName(Vector<int, 2> cell) const
{
    const auto column = FormatAxisLabel(cell.x, m_columnStyle);
    const auto row = FormatAxisLabel(cell.y, m_rowStyle);
    const bool columnLetters = m_columnStyle == AxisLabelStyle::Letters;
    const bool rowLetters = m_rowStyle == AxisLabelStyle::Letters;
    // Letters on exactly one axis keep the parts apart: cell (2, 3) in the default styles is C4.
    // With two numbers, 1 and 12 would read the same as 11 and 2, hence the bracketed form.
    if (columnLetters != rowLetters)
        return column + row;
    return fmt::format("[{},{}]", column, row);
}

// Patterns.

void ScannerGrid::SetColors(Vector<std::uint8_t, 4> accent, Vector<std::uint8_t, 4> fill,
                            Vector<std::uint8_t, 4> line, Vector<std::uint8_t, 4> border)
{
    m_tileAccentColor = accent;
    m_tileFillColor = fill;
    m_gridLineColor = line;
    m_borderColor = border;
    // Both are needed: this flag covers accent and fill, Invalidate covers the line and border
    // colours.
    m_tileDirty = true;
    Invalidate();
}

void ScannerGrid::SetGridScannerColors()
{
    SetColors(kGridAccent, kGridFill, kBlack, kBlack);
}

// Also creates the height array when there is none, after which HasHeights holds for a grid with
// cells. Call it after SetGridSize, so that heights and states have the same dimensions.
void ScannerGrid::ResizeHeights()
{
    m_heights.Resize(m_gridSize.x, m_gridSize.y, kNoHeight);
    Invalidate();
}

// Supplies the default origin and size per kind. The arm's origin (-45, -15) with 91 by 45 cells
// spans columns -45 to 45 and rows -15 to 29; the E6 grid spans -38 to 38 both ways. Kinds without
// a case of their own get 42 by 29.
void ScannerGrid::ApplyPattern(int kind)
{
    switch (kind)
    {
    case kMagicianArm:
        ApplyPatternAt(kind, {-45, -15}, {91, 45});
        break;
    case kMagicianRail:
        ApplyPatternAt(kind, {0, 0}, {121, 41});
        break;
    case kE6Arm:
        ApplyPatternAt(kind, {-38, -38}, {77, 77});
        break;
    default:
        ApplyPatternAt(kind, {0, 0}, {42, 29});
        break;
    }
}

void ScannerGrid::ApplyMagicianArm()
{
    SetGridScannerColors();
    // The arm's base stands at cell (0, -15), on the grid's edge nearest
    // the robot; it reaches between 15 and 44 cells, and its own mounting
    // covers the block in front of it.
    const Vector<int, 2> base{m_cellOffset.x, m_cellOffset.y - 15};
    // Works in array indices, so the caller must already have set the offset and size. With offset
    // (45, 15) the base is at index (45, 0).
    cellgrid::FillOutsideDisc(m_states, base, 44.0f, ScannerCellState::OutOfRangeKinematics);
    cellgrid::FillDisc(m_states, base, 15.0f, ScannerCellState::OutOfRangeKinematics);
    // Painted last because it overlaps the inner disc and must replace its state. It covers
    // columns -10 to 10 and rows -15 to -5.
    cellgrid::FillRect(m_states, {m_cellOffset.x - 10, m_cellOffset.y - 15}, {21, 11},
                       ScannerCellState::EquipmentArea);
    ResizeHeights();
    SetLabelStyle(AxisLabelStyle::Number, AxisLabelStyle::Number);
}

void ScannerGrid::ApplyPatternAt(int kind, Vector<int, 2> origin, Vector<int, 2> size)
{
    // The offset is the index of cell (0, 0), hence the negated origin: an origin of -45 puts cell
    // 0 at index 45.
    SetCellOffset({-origin.x, -origin.y});
    SetGridSize(size.x, size.y);
    switch (kind)
    {
    case kGridScanner:
        SetGridScannerColors();
        // SetGridSize keeps the cells when the size is unchanged, so range marks of an earlier
        // pattern are cleared here. Selected cells stay selected.
        cellgrid::ReplaceAll(m_states, ScannerCellState::OutOfRangeKinematics, ScannerCellState::Unselected);
        // Removes the height array, so HasHeights turns false and the bulk height setters do
        // nothing.
        m_heights.Resize(0, 0, kNoHeight);
        SetLabelStyle(AxisLabelStyle::Letters, AxisLabelStyle::NumberPlusOne);
        break;
    case kMagicianArm:
        cellgrid::ReplaceAll(m_states, ScannerCellState::OutOfRangeKinematics, ScannerCellState::Unselected);
        ApplyMagicianArm();
        break;
    case kLiveTracking:
        SetColors(kClear, kClear, kGrey, kGrey);
        cellgrid::ReplaceAll(m_states, ScannerCellState::OutOfRangeKinematics, ScannerCellState::Unselected);
        ResizeHeights();
        SetLabelStyle(AxisLabelStyle::NumberPlusOne, AxisLabelStyle::NumberPlusOne);
        break;
    case kMagicianRail:
        ConfigureRail(origin, size);
        break;
    case kE6Arm:
        // The empty map makes Configure set every cell to Unselected, so an earlier selection is
        // lost here, unlike with the grid scanner.
        Configure(origin, size, GridData<ScannerCellState>());
        break;
    default:
        break;
    }
    // The cellgrid operations write to m_states directly and raise no flag, so the meshes are
    // marked here.
    Invalidate();
}

void ScannerGrid::Configure(Vector<int, 2> origin, Vector<int, 2> size, const GridData<ScannerCellState>& states)
{
    SetCellOffset({-origin.x, -origin.y});
    SetGridSize(size.x, size.y);
    SetGridScannerColors();
    if (!states.IsEmpty())
    {
        // A stored map of another size than asked for must not make the
        // grid read or write past it: the grid keeps its own size, takes
        // the cells both share and counts the rest as out of reach.
        m_states.Resize(m_gridSize.x, m_gridSize.y, ScannerCellState::OutOfRangeKinematics);
        // Cells are matched by array index, so the map's first entry belongs to the origin cell.
        // For a 77 by 77 grid and a map of 60 by 80, 60 columns and 77 rows are copied and columns
        // 60 to 76 remain out of reach.
        const auto columns = std::min(m_gridSize.x, states.width);
        const auto rows = std::min(m_gridSize.y, states.height);
        for (std::int32_t y = 0; y < rows; ++y)
            for (std::int32_t x = 0; x < columns; ++x)
                m_states.At(x, y) = states.At(x, y);
    }
    else
    {
        // Needed even after SetGridSize, which returns early for an unchanged size and would leave
        // the old states in place.
        m_states.Resize(m_gridSize.x, m_gridSize.y, ScannerCellState::Unselected);
    }
    ResizeHeights();
    SetLabelStyle(AxisLabelStyle::Number, AxisLabelStyle::Number);
    m_tileDirty = true;
    Invalidate();
}

// Leaves a grid without cells, with the grid scanner colours and plain number labels. Position,
// pixel size, font size and scale are kept.
void ScannerGrid::Reset()
{
    Configure({0, 0}, {0, 0}, GridData<ScannerCellState>());
}

// The first rectangle starts at index (0, 0), not at cell (0, 0), so it takes in rows before the
// origin too: with a row offset of 3 it covers cell rows -3 to 4. Rows 5 to 26 are left unmarked.
void ScannerGrid::ConfigureRail(Vector<int, 2> origin, Vector<int, 2> size)
{
    SetCellOffset({-origin.x, -origin.y});
    SetGridSize(size.x, size.y);
    SetGridScannerColors();
    // The rail carries the arm along 121 columns; rows nearer than 5 and
    // farther than 26 are out of the arm's reach from any rail position.
    cellgrid::FillRect(m_states, {0, 0}, {m_cellOffset.x + 121, m_cellOffset.y + 5},
                       ScannerCellState::OutOfRangeKinematics);
    cellgrid::FillRect(m_states, {m_cellOffset.x, m_cellOffset.y + 27}, {121, 15},
                       ScannerCellState::OutOfRangeKinematics);
    ResizeHeights();
    SetLabelStyle(AxisLabelStyle::Number, AxisLabelStyle::Number);
}

void ScannerGrid::ApplyRailPattern()
{
    ConfigureRail({0, 0}, {121, 41});
}

// Same offset and size as ApplyPattern gives for kMagicianArm. Both must be set before
// ApplyMagicianArm, which places its discs by the offset and sizes the heights by the grid.
void ScannerGrid::ApplySondelPattern()
{
    SetCellOffset({45, 15});
    SetGridSize(91, 45);
    ApplyMagicianArm();
}

// Reaches the same setup as ApplyPattern with kGridScanner. The cells are named A1 to AP29.
void ScannerGrid::ApplyTravixPattern()
{
    SetGridSize(42, 29);
    SetCellOffset({0, 0});
    SetGridScannerColors();
    cellgrid::ReplaceAll(m_states, ScannerCellState::OutOfRangeKinematics, ScannerCellState::Unselected);
    m_heights.Resize(0, 0, kNoHeight);
    SetLabelStyle(AxisLabelStyle::Letters, AxisLabelStyle::NumberPlusOne);
    Invalidate();
}

} // namespace qel
