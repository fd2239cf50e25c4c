#pragma once

#include <string>

#include "RVL/App/Data/DataViewOptions.h"

namespace qel {

// Frequency axis of a spectrum: the chosen frequency and the shown range.
class ISpectralDataViewOptions
{
public:
    virtual ~ISpectralDataViewOptions() = default;

    // The selection block: the frequency flag (and the frequency when set),
    // then the range flag (and both ends when set).
    void SerializeSelectionBlock(std::string& out) const;
    void DeserializeSelectionBlock(ByteView& view);

    ViewOptionsSignal changeSignal;
    double selectedFrequency = 0.0; // Hz, valid while frequencySelected
    bool frequencySelected = false;
    double frequencyLow = 0.0;  // Hz, valid while manualFrequencyRange
    double frequencyHigh = 0.0; // Hz
    bool manualFrequencyRange = false;
    bool logarithmicFrequencyAxis = false;
    bool heatMapShading = false;
};

} // namespace qel
