/*
 * Converts a whole KRTFeatureSet to and from its JSON object, leaving each feature to the
 * KRTFeature conversion and the named numbers to the krtjson helpers. Writing builds the parts
 * first and then assembles them in a fixed member order. Reading fills the given set member by
 * member, so an exception part way leaves it partly filled.
 */
#include "RVL/KRT/KRTFeatureSet.h"

#include "RVL/KRT/KRTJsonFields.h"

namespace qel {

using krtjson::Json;

void to_json(nlohmann::ordered_json& json, const KRTFeatureSet& set)
{
    Json modeNames = Json::object();
    // Mode order, not the map's, so that equal sets give equal files.
    for (const KRTDeviceMode mode : {KRTDeviceMode::SpectrumAnalyzer, KRTDeviceMode::Vna})
        if (const auto found = set.mode_names.find(mode); found != set.mode_names.end())
            modeNames[kKRTModeBitNames[static_cast<std::size_t>(mode)]] = found->second;

    Json blockFormat = Json::object();
    // A format without a name in the table gets no type member, whereas additional_characters is
    // written regardless because reading demands it.
    if (const std::string_view name = krtjson::NameOf(set.block_format, kKRTBlockFormatNames); !name.empty())
        blockFormat["type"] = name;
    blockFormat["additional_characters"] = set.additional_characters;
    if (const std::string_view name = krtjson::NameOf(set.value_format, kKRTValueFormatNames); !name.empty())
        blockFormat["value_format"] = name;

    Json features = Json::array();
    for (const KRTFeature& feature : set.features)
    {
        Json element;
        to_json(element, feature);
        features.push_back(std::move(element));
    }

    json = Json::object();
    json["version"] = 2;
    json["mode_names"] = std::move(modeNames);
    json["block_format"] = std::move(blockFormat);
    json["features"] = std::move(features);
}

void from_json(const nlohmann::ordered_json& json, KRTFeatureSet& set)
{
    // The version says nothing this reader needs, but a file without one is
    // no feature set.
    krtjson::RequireNumber(json.at("version"));

    // The member must be present but may be null, which leaves mode_names as it was. Names other
    // than sa and vna are skipped.
    const Json& modeNames = json.at("mode_names");
    if (!modeNames.is_null())
    {
        krtjson::RequireObject(modeNames);
        for (const auto& [name, value] : modeNames.items())
        {
            if (name == kKRTModeBitNames[0])
                set.mode_names[KRTDeviceMode::SpectrumAnalyzer] = value.get<std::string>();
            else if (name == kKRTModeBitNames[1])
                set.mode_names[KRTDeviceMode::Vna] = value.get<std::string>();
        }
    }

    const Json& blockFormat = json.at("block_format");
    set.block_format = krtjson::ReadName(blockFormat, "type", kKRTBlockFormatNames);
    set.additional_characters = krtjson::ReadNumber<std::int32_t>(blockFormat.at("additional_characters"));
    set.value_format = static_cast<std::int8_t>(krtjson::ReadName(blockFormat, "value_format", kKRTValueFormatNames));

    const Json& features = json.at("features");
    krtjson::RequireArray(features);
    // Features are appended in file order, so a set that already holds some keeps them in front.
    // Each is read into a local first, so a throw adds no half-read feature.
    for (const Json& element : features)
    {
        KRTFeature feature;
        from_json(element, feature);
        set.features.push_back(std::move(feature));
    }
}

} // namespace qel
