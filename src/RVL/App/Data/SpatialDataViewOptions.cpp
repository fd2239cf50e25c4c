#include "RVL/App/Data/SpatialDataViewOptions.h"

namespace qel {

std::string SpatialDataViewOptions::SerializeBinary() const
{
    std::string out;
    SerializeGeneralBlock(out);
    SerializeSpatialBlock(out, BlockForm::Spatial);
    return out;
}

void SpatialDataViewOptions::DeserializeBinary(ByteView& view, const SerializeInfo& info)
{
    DeserializeGeneralBlock(view, info);
    DeserializeSpatialBlock(view, info, BlockForm::Spatial);
}

static const TypeRegistrar<SpatialDataViewOptions> registerSpatialDataViewOptions;

} // namespace qel
