#pragma once

#include "RVL/Base/Serialization/ByteView.h"
#include "RVL/KRT/FeatureValueMap.h"

#include <memory>
#include <string>
#include <vector>

namespace qel {

struct KRTMapStoreEntry;

// The persisted part shared by the AutoSCPI parameter records: the
// instrument's identity and the user's feature values.
struct FeatureValueRecord
{
    std::string manufacturer;
    std::string serial;
    FeatureValueMap values;

    // Longest identity or label text written, in bytes.
    static constexpr std::uint32_t MaxTextLength = 1000;

    void WriteFeatureValues(std::string& out) const;
    // Clears the values first. The entry count of a file never sizes an
    // allocation: a count larger than the body runs out of bytes instead.
    void ReadFeatureValues(ByteView& view);

    // The stored features of the instrument for a mode; `keep` holds the
    // store entry that owns them.
    std::vector<const KRTFeature*> FeaturesForMode(std::int32_t mode,
                                            std::shared_ptr<const KRTMapStoreEntry>& keep) const;
};

} // namespace qel
