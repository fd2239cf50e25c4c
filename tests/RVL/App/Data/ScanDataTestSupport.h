/*
 * Builds a measurement from a list of amplitudes, by default with bin i at 1 MHz plus i kHz, for
 * the scan data tests.
 */
#pragma once

#include "RVL/App/Data/FullScanMeasurement.h"

#include <cstdint>
#include <vector>

// A spectrum record as the generic scan task builds it.
inline qel::FullScanMeasurement MakeMeasurement(std::vector<float> amplitudes, std::array<float, 3> position = {},
                                                double start = 1e6, double step = 1e3, std::int64_t time = 0,
                                                std::int32_t probe = -1)
{
    qel::FullScanMeasurement m;
    m.position = position;
    m.time = time;
    m.probeIndex = probe;
    m.startFrequency = start;
    m.frequencyStep = step;
    // Taken before the move below empties the argument.
    m.pointCount = amplitudes.size();
    m.amplitudes = std::move(amplitudes);
    // Needs the amplitudes in place, since it picks the peak and lowest bins from them.
    m.UpdatePeak();
    return m;
}
