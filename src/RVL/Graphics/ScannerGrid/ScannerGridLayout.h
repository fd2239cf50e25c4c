#pragma once

#include "RVL/Graphics/Vector.h"

namespace qel {

// Where the cells of a scanner grid go in its window rectangle: label bands
// on all four sides, and inside them the largest area of the grid's aspect
// ratio, centred. Pixel values are relative to the window rectangle's
// top-left corner; the model is the grid in millimetres centred on the
// origin.
struct ScannerGridMetrics
{
    // Nothing to draw: no cells, or no room inside the label bands.
    bool empty = true;
    Vector<float, 2> bandSize;
    Vector<float, 2> areaOffset;
    Vector<float, 2> areaSize;
    Vector<float, 2> cellSize{1.0f, 1.0f};
    Vector<float, 3> modelMin;
    Vector<float, 3> modelMax;
    Vector<float, 3> modelCellSize{7.5f, 7.5f, 7.5f};
};

ScannerGridMetrics ComputeScannerGridLayout(Vector<float, 2> windowSize, Vector<int, 2> gridSize,
                                           Vector<float, 2> bandSize);

// Every how many cells an axis is labelled when a cell is `ratio` times
// the size of the widest label: 1, 5 or 10; 0 when labels would not fit
// at all.
int ScannerGridLabelStep(float ratio);

} // namespace qel
