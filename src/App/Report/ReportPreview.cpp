/*
 * Builds a made-up scan once and hands the same object to every caller. Each cell's spectrum is a
 * flat floor with three peaks, whose height falls off linearly with the cell's distance from the
 * centre.
 */
#include "App/Report/ReportPreview.h"

#include "RVL/App/Data/CombinedDataViewOptions.h"
#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/ScanDataEntry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qel {

namespace {

std::shared_ptr<ScanDataEntry> MakePreviewEntry()
{
    auto data = std::make_shared<CombinedScanData>();
    for (int r = 0; r <= 10; ++r)
        for (int c = 0; c <= 10; ++c)
        {
            const double a = std::abs(5 - r) / 5.0;
            const double b = std::abs(5 - c) / 5.0;
            // 1 at the centre cell, 0 from five cells away. For r = 5, c = 3 it is 0.6, so
            // amplitudes[5] becomes 30 * 0.6 - 50 = -32; a corner gives 1 - 1.41, held at 0, and
            // stays at the floor.
            const double o = std::max(1.0 - std::sqrt(a * a + b * b), 0.0);
            FullScanMeasurement cell;
            cell.position = {static_cast<float>((r + 0.5) * 0.0075), static_cast<float>((c + 0.5) * 0.0075), 0.0f};
            cell.startFrequency = 100e6;
            cell.frequencyStep = 10e6;
            cell.pointCount = 11;
            cell.amplitudes.assign(11, -50.0f);
            cell.amplitudes[2] = static_cast<float>(20 * o - 50);
            cell.amplitudes[5] = static_cast<float>(30 * o - 50);
            cell.amplitudes[8] = static_cast<float>(10 * o - 50);
            cell.UpdatePeak();
            data->AddMeasurement(std::move(cell), RepeatingBehavior::PeakHold);
        }
    return std::make_shared<ScanDataEntry>(ScanDataEntry{data, std::make_shared<CombinedDataViewOptions>()});
}

} // namespace

std::shared_ptr<ScanDataEntry> GetReportPreviewEntry()
{
    // Initialised on the first call, once even when threads race for it.
    static const std::shared_ptr<ScanDataEntry> entry = MakePreviewEntry();
    return entry;
}

} // namespace qel
