/*
 * Saves and restores comparison options, with two selection blocks in a row between the general
 * and spatial blocks.
 */
#include "RVL/App/Data/ComparisonDataViewOptions.h"

namespace qel {

std::string ComparisonDataViewOptions::SerializeBinary() const
{
    std::string out;
    SerializeGeneralBlock(out);
    SerializeSelectionBlock(out);
    differenceSpectrum.SerializeSelectionBlock(out);
    SerializeSpatialBlock(out, BlockForm::Comparison);
    return out;
}

void ComparisonDataViewOptions::DeserializeBinary(ByteView& view, const SerializeInfo& info)
{
    DeserializeGeneralBlock(view, info);
    // Both selection blocks are read whatever the version. The inherited one comes first, as
    // written; swapping them would exchange the two selections.
    DeserializeSelectionBlock(view);
    differenceSpectrum.DeserializeSelectionBlock(view);
    DeserializeSpatialBlock(view, info, BlockForm::Comparison);
}

static const TypeRegistrar<ComparisonDataViewOptions> registerComparisonDataViewOptions;

} // namespace qel
