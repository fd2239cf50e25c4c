#include "RVL/App/Data/SpectralDataViewOptions.h"

namespace qel {

std::string SpectralDataViewOptions::SerializeBinary() const
{
    std::string out;
    SerializeGeneralBlock(out);
    SerializeSelectionBlock(out);
    SerializeValue(out, logarithmicFrequencyAxis);
    SerializeValue(out, heatMapShading);
    return out;
}

void SpectralDataViewOptions::DeserializeBinary(ByteView& view, const SerializeInfo& info)
{
    DeserializeGeneralBlock(view, info);
    if (info.version >= 6)
        DeserializeSelectionBlock(view);
    else
        view.Skip(2);
    if (info.version >= 12)
        logarithmicFrequencyAxis = view.Read<bool>();
    if (info.version >= 15)
        heatMapShading = view.Read<bool>();
}

static const TypeRegistrar<SpectralDataViewOptions> registerSpectralDataViewOptions;

} // namespace qel
