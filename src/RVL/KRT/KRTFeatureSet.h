#pragma once

#include "RVL/KRT/KRTFeature.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace qel {

// Everything known about one instrument: its features in the order
// discovery found them, its own names of the measuring modes, and how it
// delivers trace data.
struct KRTFeatureSet
{
    std::unordered_map<KRTDeviceMode, std::string> mode_names;
    std::vector<KRTFeature> features;
    std::int32_t block_format = -1; // KRTBlockFormat
    std::int8_t value_format = -1;  // KRTValueFormat
    // -1: a terminating character follows every data block and the rest of
    // the reply is discarded; else the extra bytes after a block.
    std::int32_t additional_characters = -1;
};

// Reading requires "version", "mode_names", "block_format" with its
// "additional_characters", and "features"; a missing member or one of the
// wrong JSON type throws the JSON library's error.
void to_json(nlohmann::ordered_json& json, const KRTFeatureSet& set);
void from_json(const nlohmann::ordered_json& json, KRTFeatureSet& set);

} // namespace qel
