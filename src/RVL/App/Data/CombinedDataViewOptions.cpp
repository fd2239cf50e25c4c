/*
 * Writes the options as one byte sequence of general block, selection block, two flags and spatial
 * block, and reads it back in the same order.
 */
#include "RVL/App/Data/CombinedDataViewOptions.h"

namespace qel {

std::string CombinedDataViewOptions::SerializeBinary() const
{
    std::string out;
    SerializeGeneralBlock(out);
    SerializeSelectionBlock(out);
    SerializeValue(out, logarithmicFrequencyAxis);
    SerializeValue(out, heatMapShading);
    SerializeSpatialBlock(out, BlockForm::Combined);
    return out;
}

void CombinedDataViewOptions::DeserializeBinary(ByteView& view, const SerializeInfo& info)
{
    DeserializeGeneralBlock(view, info);
    // Data older than version 6 holds two bytes here, skipped so that the spatial block starts at
    // the right place.
    if (info.version >= 6)
        DeserializeSelectionBlock(view);
    else
        view.Skip(2);
    // Older data lacks both flags, so they keep their current values.
    if (info.version >= 15) {
        logarithmicFrequencyAxis = view.Read<bool>();
        heatMapShading = view.Read<bool>();
    }
    DeserializeSpatialBlock(view, info, BlockForm::Combined);
}

static const TypeRegistrar<CombinedDataViewOptions> registerCombinedDataViewOptions;

} // namespace qel
