#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "RVL/Base/Serialization/GridData.h"
#include "RVL/Device/ScannerCellState.h"
#include "RVL/Graphics/Vector.h"

namespace qel {

class DobotMagicianE6Parameters;
class ScannerGrid;
class ScannerParameters;

// The arithmetic of the scan-grid panel and canvas, apart from the windows
// so that it is tested and measured on its own. Cells are addressed by the
// grid's cell coordinates unless a name says "index" (array indices).

// What a grid's cells carry: Linkora boards select cells, the arms select
// cells with a probe height each.
enum class GridCellKind
{
    None,
    Selection,
    SelectionWithHeights,
};
GridCellKind GetGridCellKind(const ScannerParameters* parameters);

// A rectangle of cells, both corners included.
struct CellRect
{
    Vector<int, 2> first;
    Vector<int, 2> last;
};
// The rectangle a drag spans, whichever way it went.
CellRect DragRectangle(Vector<int, 2> anchor, Vector<int, 2> current);

// Millimetres to tenths, rounded to the nearest; clamped into 16 bits
// without reaching the no-height value.
std::int16_t HeightToTenths(double millimetres);

// The live-tracking exposure slider shows exposure + 10, truncated.
int ExposureToSlider(float exposure);
float SliderToExposure(int value);

// "Level {}\nResolution: {:0.3g}mm\nMeasures per cell: {}".
std::string LevelSummary(int level, float cellMetres);
// The level and cell size of the panel's summary: arms first, then the
// Linkora V2 board; level 1 and no cell size for anything else.
void GetLevelAndCellSize(const ScannerParameters* parameters, int& level, float& cellMetres);

// The grid's meshes are rebuilt before the next draw (after cell setters,
// which leave them as they are).
void MarkGridChanged(ScannerGrid& grid);

// A finished drag: with heights, every Unselected or Selected cell of the
// rectangle first gets `height` (add) or none (remove); then its Unselected
// cells become Selected (add) or its Selected cells Unselected (remove).
void ApplyDrag(ScannerGrid& grid, CellRect rect, bool add, GridCellKind kind, std::int16_t height);

// "Select All": every selectable cell Selected; with `lines` (Ctrl+Shift)
// every fifth column and row from index 0 Selected and the rest not, or the
// reverse with `invert` (Alt).
void SelectAllCells(ScannerGrid& grid, GridCellKind kind, std::int16_t height, bool lines, bool invert);
// "Select Sparse": only cells whose column and row index are multiples of 5.
void SelectSparseCells(ScannerGrid& grid, GridCellKind kind, std::int16_t height);
// "Clear Selection".
void ClearCellSelection(ScannerGrid& grid);

bool HasSelectedCell(const ScannerGrid& grid);
bool HasSelectableCell(const ScannerGrid& grid);

// Where the hover box goes: 8 logical pixels (`scale` pixels each) right of
// and below the cell, or, where it would pass the window's right (bottom)
// edge, to its left (above).
Vector<float, 2> TooltipPosition(Vector<float, 2> cellTopLeft, Vector<float, 2> cellSize, Vector<float, 2> boxSize,
                                 Vector<float, 2> windowSize, float scale);
// The hover box's size for a text size: 16 logical pixels of padding, at
// least 120 wide.
Vector<float, 2> TooltipSize(Vector<float, 2> textSize, float scale);

// The E6 altitude rule. Heights are tenths of a millimetre above the plane
// along its normal; `centre` is the array index of the plane's origin cell.
double CellAbsoluteZ(const DobotMagicianE6Parameters& parameters, Vector<int, 2> index, Vector<int, 2> centre,
                     std::int16_t height);
// Array indices (columns outer, rows inner) of the Selected cells with a
// height whose absolute height is at or below `minimum`.
std::vector<Vector<int, 2>> FindCellsTooClose(const DobotMagicianE6Parameters& parameters,
                                              const GridData<ScannerCellState>& states,
                                              const GridData<std::int16_t>& heights, Vector<int, 2> centre,
                                              double minimum);
// Lowest and highest absolute height of the Selected cells with a height;
// false (and both untouched) when there is none.
bool SelectedHeightRange(const DobotMagicianE6Parameters& parameters, const GridData<ScannerCellState>& states,
                         const GridData<std::int16_t>& heights, Vector<int, 2> centre, double& lowest,
                         double& highest);

} // namespace qel
