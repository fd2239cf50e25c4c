#include "RVL/Graphics/ScannerGrid/ScannerGridLayout.h"

#include <cmath>

namespace qel {

ScannerGridMetrics ComputeScannerGridLayout(Vector<float, 2> windowSize, Vector<int, 2> gridSize,
                                           Vector<float, 2> bandSize)
{
    ScannerGridMetrics layout;
    layout.bandSize = bandSize;
    const float available[2] = {windowSize.x - 2.0f * bandSize.x, windowSize.y - 2.0f * bandSize.y};
    // Written as negations so that a size that is not a number is empty too.
    if (!(available[0] > 0.0f) || !(available[1] > 0.0f) || gridSize.x < 1 || gridSize.y < 1)
        return layout;

    const float columns = static_cast<float>(gridSize.x);
    const float rows = static_cast<float>(gridSize.y);
    const float aspect = columns / rows;
    Vector<float, 2> area = available[0] / available[1] >= aspect ? Vector<float, 2>{available[1] * aspect, available[1]}
                                                                  : Vector<float, 2>{available[0], available[0] / aspect};
    area = {std::floor(area.x), std::floor(area.y)};
    // A grid far longer than the window is wide rounds to no pixels on one
    // axis: there is nothing to draw, and a cell of size 0 would turn every
    // pixel position into an infinite cell.
    if (area.x < 1.0f || area.y < 1.0f)
    {
        layout.empty = true;
        return layout;
    }
    layout.empty = false;
    layout.areaSize = area;
    layout.areaOffset = {std::floor((windowSize.x - area.x) * 0.5f), std::floor((windowSize.y - area.y) * 0.5f)};
    layout.cellSize = {area.x / columns, area.y / rows};
    layout.modelMin = {-columns * 3.75f, -rows * 3.75f, 0.0f};
    layout.modelMax = {columns * 3.75f, rows * 3.75f, 0.0f};
    return layout;
}

int ScannerGridLabelStep(float ratio)
{
    if (!(ratio >= 0.1f))
        return 0;
    if (ratio < 0.25f)
        return 10;
    if (ratio < 1.5f)
        return 5;
    return 1;
}

} // namespace qel
