#pragma once

#include "GUI/Graphics/GlWindowTest.h"
#include "GUI/Views/Processors/ProcessorTestSupport.h"
#include "RVL/App/Data/SpatialDataViewOptions.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "support/AtSourceRoot.h"

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace qel::test {

// The grid scanner's 42 x 29 board cells of 7.5 mm.
constexpr int kColumns = 42;
constexpr int kRows = 29;
constexpr float kCell = 0.0075f;

// Spatial options over the grid scanner's board area.
inline std::shared_ptr<SpatialDataViewOptions> BoardOptions()
{
    auto options = std::make_shared<SpatialDataViewOptions>();
    options->scannerGridLayout = ScannerGridLayout::Standard;
    options->cellSize = kCell;
    ViewBox bounds;
    bounds.maximum = {kColumns * kCell, kRows * kCell, 0.0f};
    options->mapBounds = bounds;
    return options;
}

// The level a board with two emitters shows at a cell.
inline float BoardLevel(int x, int y)
{
    const double a = std::hypot(x - 12.0, y - 9.0), b = std::hypot(x - 30.0, y - 20.0);
    return static_cast<float>(-90 + 45 * std::exp(-a * a / 30) + 30 * std::exp(-b * b / 50));
}

// Stores one record per cell centre, from a writer thread as a scan task does.
inline void WriteCells(SpatialScanData& data, int firstRow, int rows)
{
    std::thread writer([&] {
        for (int y = firstRow; y < firstRow + rows; ++y)
            for (int x = 0; x < kColumns; ++x)
                data.AddMeasurement(Record({BoardLevel(x, y)}, (x + 0.5f) * kCell, (y + 0.5f) * kCell),
                                    RepeatingBehavior::PeakHold);
    });
    writer.join();
}

// One record in the given cell.
inline void WriteCell(SpatialScanData& data, int x, int y, float level)
{
    std::thread writer([&] {
        data.AddMeasurement(Record({level}, (x + 0.5f) * kCell, (y + 0.5f) * kCell), RepeatingBehavior::PeakHold);
    });
    writer.join();
}

} // namespace qel::test
