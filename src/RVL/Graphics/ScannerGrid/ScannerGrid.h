#pragma once

#include "RVL/Base/Serialization/GridData.h"
#include "RVL/Device/ScannerCellState.h"
#include "RVL/Graphics/ScannerGrid/ScannerGridLayout.h"
#include "RVL/Graphics/Vector.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qel {

class Font;
class ImageTexture;
class Mesh;
class Text;

enum class AxisLabelStyle : std::int32_t
{
    // The cell coordinate as a signed decimal.
    Number = 0,
    // The coordinate plus one; nothing for negative coordinates.
    NumberPlusOne = 1,
    // The coordinate plus one in bijective base 26 (A to Z, AA, ...);
    // nothing below 1.
    Letters = 2,
};

// The drawable map of a positioner's working area: square cells of 7.5 mm,
// each with a ScannerCellState and optionally a height (signed 16 bits,
// -32768 for none). Cells are addressed by cell coordinates, which may be
// negative: the cell offset is the array index of cell (0, 0).
//
// Layout, coordinates, names and patterns need no OpenGL; the draw calls
// bring meshes, labels and textures up to date as the dirty flags require,
// through the drawing state, with the shared context current. GUI thread
// only. The caller sets colour, blend mode and projection before drawing.
class ScannerGrid
{
public:
    // Scanner kinds of the patterns, as the spatial view options carry them.
    static constexpr int kGridScanner = 1;
    static constexpr int kMagicianArm = 2;
    static constexpr int kLiveTracking = 3;
    static constexpr int kMagicianRail = 4;
    static constexpr int kE6Arm = 5;

    static constexpr std::int16_t kNoHeight = -32768;
    static constexpr float kCellMetres = 0.0075f;
    static constexpr float kCellsPerMetre = 133.33333f;

    ScannerGrid();
    ~ScannerGrid();

    ScannerGrid(const ScannerGrid&) = delete;
    ScannerGrid& operator=(const ScannerGrid&) = delete;

    // Geometry and layout.
    void SetPosition(Vector<float, 2> position);
    Vector<float, 2> GetPosition() const { return m_position; }
    // Whole pixels: both components are floored.
    void SetSize(Vector<float, 2> size);
    Vector<float, 2> GetSize() const { return m_size; }
    // New cells are Unselected; an existing height array is refilled with
    // no height. Negative counts are taken as 0.
    void SetGridSize(int columns, int rows);
    Vector<int, 2> GetGridSize() const { return m_gridSize; }
    void SetCellOffset(Vector<int, 2> offset);
    Vector<int, 2> GetCellOffset() const { return m_cellOffset; }
    Vector<int, 2> GetFirstCell() const;
    Vector<int, 2> GetLastCell() const;
    // In logical pixels; 0: no labels and no label bands.
    void SetLabelFontSize(std::uint32_t pixels);
    std::uint32_t GetLabelFontSize() const { return m_labelFontSize; }
    // Pixels per logical pixel of the picture the grid is drawn into: the
    // label font, grid lines and border take that many pixels each, so that
    // the grid looks the same on a high-density screen.
    void SetDpiScale(float scale);
    float GetDpiScale() const { return m_dpiScale; }
    // The label font's size in pixels (the logical size times the scale).
    std::uint32_t GetLabelPixelSize() const;
    void SetLabelStyle(AxisLabelStyle columnStyle, AxisLabelStyle rowStyle);
    AxisLabelStyle GetColumnLabelStyle() const { return m_columnStyle; }
    AxisLabelStyle GetRowLabelStyle() const { return m_rowStyle; }
    void SetColorMultiplier(Vector<float, 4> multiplier);
    void SetTileAccentColor(Vector<float, 4> color);
    void SetTileFillColor(Vector<float, 4> color);
    void SetGridLineColor(Vector<float, 4> color);
    void SetBorderColor(Vector<float, 4> color);
    Vector<std::uint8_t, 4> GetTileAccentColor() const { return m_tileAccentColor; }
    Vector<std::uint8_t, 4> GetTileFillColor() const { return m_tileFillColor; }
    Vector<std::uint8_t, 4> GetGridLineColor() const { return m_gridLineColor; }
    Vector<std::uint8_t, 4> GetBorderColor() const { return m_borderColor; }

    // Layout results; each runs the layout first when it is out of date.
    // Loading the label font needs the shared context when the label font
    // size is not 0.
    Vector<float, 2> GetCellSize();
    Vector<float, 2> GetAreaSize();
    // The top-left window pixel of the first cell.
    Vector<float, 2> GetGridOrigin();
    Vector<float, 3> GetModelMin();
    Vector<float, 3> GetModelMax();
    bool IsLayoutEmpty();
    void UpdateLayout();

    // Coordinate conversions between cells, window pixels (including the
    // grid's position), metres and model millimetres.
    Vector<float, 2> CellToPixelF(Vector<float, 2> cell);
    Vector<float, 2> CellToPixel(Vector<int, 2> cell);
    Vector<float, 2> PixelToCellF(Vector<float, 2> pixel);
    Vector<int, 2> PixelToCell(Vector<float, 2> pixel);
    static Vector<float, 2> CellToMetres(Vector<float, 2> cell);
    Vector<float, 2> MetresToPixel(Vector<float, 2> metres);
    Vector<float, 3> MetresToModel(Vector<float, 2> metres);
    Vector<int, 2> ClampCell(Vector<int, 2> cell) const;
    // Clamps to the grid with its far edge included.
    Vector<float, 2> ClampCellF(Vector<float, 2> cell) const;
    bool IsCellInGrid(Vector<int, 2> cell) const;

    // Cells. Get/SetCellState expect a cell in the grid (test with
    // IsCellInGrid); a cell outside reads as Unselected and is not written.
    // The single-cell setters invalidate nothing: they follow an operation
    // that does, before the next draw.
    ScannerCellState GetCellState(Vector<int, 2> cell) const;
    void SetCellState(Vector<int, 2> cell, ScannerCellState state);
    void SelectAll(bool select);
    // A negative extent reaches to the grid's far edge.
    void SelectRect(Vector<int, 2> cell, Vector<int, 2> size, bool select);
    bool HasHeights() const { return !m_heights.IsEmpty(); }
    std::int16_t GetHeight(Vector<int, 2> cell) const;
    void SetHeight(Vector<int, 2> cell, std::int16_t height);
    void SetAllHeights(std::int16_t height);
    void SetHeightsInRect(Vector<int, 2> cell, Vector<int, 2> size, std::int16_t height);
    const GridData<ScannerCellState>& GetStates() const { return m_states; }
    const GridData<std::int16_t>& GetHeights() const { return m_heights; }

    // Texts.
    static std::string FormatAxisLabel(int coordinate, AxisLabelStyle style);
    std::string GetCellName(Vector<int, 2> cell) const;

    // Patterns of the scanner kinds.
    void ApplyPattern(int kind);
    void ApplyPatternAt(int kind, Vector<int, 2> origin, Vector<int, 2> size);
    // The grid takes the given map where it overlaps the requested size;
    // cells the map does not cover are out of reach. Without a map every
    // cell is Unselected.
    void Configure(Vector<int, 2> origin, Vector<int, 2> size, const GridData<ScannerCellState>& states);
    void Reset();
    void ConfigureRail(Vector<int, 2> origin, Vector<int, 2> size);
    void ApplyRailPattern();
    void ApplySondelPattern();
    void ApplyTravixPattern();

    // Drawing: four 2-D layers that users stack in their own order, the
    // flat 3-D model (depth testing is on afterwards) and rectangles in the
    // current colour over cells.
    void DrawCellTiles();
    void DrawGridLines();
    // The state layer, then the height layer when a height array exists.
    void DrawCellStates();
    void DrawLabels();
    void Draw3D();
    void FillCell(Vector<int, 2> cell);
    void FillCellRange(Vector<int, 2> a, Vector<int, 2> b);
    void FillCellArea(Vector<float, 2> position, Vector<float, 2> size);
    void FillRowAndColumn(Vector<int, 2> cell);
    // The cross that marks an arm's tool over the grid: black, with a
    // lighter centre in the colour of the tool's height (mm); its arms are
    // in logical pixels. The current colour is white afterwards.
    void DrawToolCross(Vector<float, 2> metres, float heightMm);

    // What the last rebuild made, for callers that draw the same pictures
    // elsewhere; empty before the first draw.
    const std::shared_ptr<ImageTexture>& GetTileTexture() const { return m_tileTexture; }
    const std::shared_ptr<ImageTexture>& GetStateTexture() const { return m_stateTexture; }
    const std::shared_ptr<ImageTexture>& GetHeightTexture() const { return m_heightTexture; }
    const std::shared_ptr<Text>& GetLabelText() const { return m_labelText; }
    // Labels are placed on every this many cells; 0: none. After a draw.
    int GetLabelStep() const { return m_labelStep; }

private:
    void Invalidate();
    void SetColors(Vector<std::uint8_t, 4> accent, Vector<std::uint8_t, 4> fill, Vector<std::uint8_t, 4> line,
                   Vector<std::uint8_t, 4> border);
    void SetGridScannerColors();
    void ResizeHeights();
    void ApplyMagicianArm();
    // Index of a cell in the arrays.
    Vector<int, 2> ToIndex(Vector<int, 2> cell) const;
    bool IsCellOperational(std::int32_t x, std::int32_t y) const;

    // Brings the layout and the 2-D meshes (and with `withTiles` the tile
    // texture) up to date; false when there is nothing to draw.
    bool Begin2D(bool withTiles);
    void RebuildTileTexture();
    void RebuildMeshes2D();
    void RebuildLabels();
    void RebuildMeshes3D();
    void AddColumnLabel(int column, float bandHeight, float h);
    void AddRowLabel(int row, float bandWidth, float h);

    Vector<float, 2> m_position;
    Vector<float, 2> m_size;
    Vector<int, 2> m_cellOffset;
    Vector<int, 2> m_gridSize;

    std::shared_ptr<Mesh> m_tileQuad2D;
    std::shared_ptr<Mesh> m_lineMesh2D;
    std::shared_ptr<Mesh> m_stateQuad2D;
    std::shared_ptr<Mesh> m_tileQuad3D;
    std::shared_ptr<Mesh> m_frame3D;
    std::shared_ptr<Mesh> m_gridLines3D;
    std::shared_ptr<Mesh> m_stateQuad3D;
    std::shared_ptr<Text> m_labelText;
    std::shared_ptr<Font> m_labelFont;
    std::shared_ptr<ImageTexture> m_tileTexture;

    GridData<ScannerCellState> m_states;
    GridData<std::int16_t> m_heights;
    std::shared_ptr<ImageTexture> m_stateTexture;
    std::shared_ptr<ImageTexture> m_heightTexture;

    Vector<std::uint8_t, 4> m_tileAccentColor{239, 127, 0, 255};
    Vector<std::uint8_t, 4> m_tileFillColor{255, 255, 255, 255};
    Vector<std::uint8_t, 4> m_gridLineColor{0, 0, 0, 255};
    Vector<std::uint8_t, 4> m_borderColor{0, 0, 0, 255};
    AxisLabelStyle m_columnStyle = AxisLabelStyle::Letters;
    AxisLabelStyle m_rowStyle = AxisLabelStyle::NumberPlusOne;
    Vector<float, 4> m_colorMultiplier{1.0f, 1.0f, 1.0f, 1.0f};
    std::uint32_t m_labelFontSize = 16;
    float m_dpiScale = 1.0f;

    bool m_layoutDirty = true;
    bool m_tileDirty = true;
    bool m_dirty2D = true;
    bool m_dirty3D = true;

    ScannerGridMetrics m_layout;
    int m_labelStep = 0;
};

} // namespace qel
