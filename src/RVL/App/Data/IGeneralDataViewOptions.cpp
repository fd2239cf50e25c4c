#include "RVL/App/Data/IGeneralDataViewOptions.h"

namespace qel {

void IGeneralDataViewOptions::SerializeGeneralBlock(std::string& out) const
{
    SerializeValue(out, static_cast<std::uint8_t>(compensationMode));
    SerializeValue(out, compensationThreshold);
    SerializeValue(out, resultUnit);
    SerializeValue(out, spareByte);
}

void IGeneralDataViewOptions::DeserializeGeneralBlock(ByteView& view, const SerializeInfo& info)
{
    if (info.version >= 17) {
        compensationMode = static_cast<CompensationMode>(view.Read<std::uint8_t>());
        compensationThreshold = view.Read<float>();
    } else {
        ViewDeserializeString(view);
    }
    resultUnit = view.Read<std::uint8_t>();
    spareByte = view.Read<std::uint8_t>();
}

} // namespace qel
