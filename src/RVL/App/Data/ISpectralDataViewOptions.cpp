/*
 * Stores the chosen frequency and the manual range as two flags, each followed by its doubles only
 * when set. The logarithmic axis and shading settings are not part of the block.
 */
#include "RVL/App/Data/ISpectralDataViewOptions.h"

namespace qel {

void ISpectralDataViewOptions::SerializeSelectionBlock(std::string& out) const
{
    SerializeValue(out, frequencySelected);
    if (frequencySelected)
        SerializeValue(out, selectedFrequency);
    SerializeValue(out, manualFrequencyRange);
    if (manualFrequencyRange) {
        SerializeValue(out, frequencyLow);
        SerializeValue(out, frequencyHigh);
    }
}

void ISpectralDataViewOptions::DeserializeSelectionBlock(ByteView& view)
{
    frequencySelected = view.Read<bool>();
    // A clear flag leaves the old frequency in place, so the flag must be checked before the value
    // is used.
    if (frequencySelected)
        selectedFrequency = view.Read<double>();
    manualFrequencyRange = view.Read<bool>();
    if (manualFrequencyRange) {
        frequencyLow = view.Read<double>();
        frequencyHigh = view.Read<double>();
    }
}

} // namespace qel
