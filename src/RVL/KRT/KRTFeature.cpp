/*
 * Works out from a feature's type, label, behavior and default index which values it offers, which
 * one is its default and which variable name belongs to it, and converts features to and from
 * JSON. GetValues picks the list and TakesValue decides whether there is anything to choose; the
 * two default methods and MakeVariableName return an empty result when it says no. Types and
 * indexes are plain numbers, so out-of-range ones are caught here by range checks. Writing leaves
 * out empty fields, and apart from modes, a missing text, index, value list or timeout leaves the
 * target's field as it was when reading.
 */
#include "RVL/KRT/KRTFeature.h"

#include "RVL/KRT/KRTJsonFields.h"

#include <algorithm>

namespace qel {

namespace {

using krtjson::Json;

constexpr std::int32_t kBoolean = static_cast<std::int32_t>(KRTFeatureSetBehavior::Boolean);
constexpr std::int32_t kReadOnly = static_cast<std::int32_t>(KRTFeatureSetBehavior::ReadOnly);

// Both views point at string literals, so they can be handed to callers without any lifetime
// limit.
struct FixedNames
{
    std::string_view name;
    std::string_view automatic;
};
// Variable names by feature type; "Setup_" marks the types whose names are
// made from the label.
constexpr std::array<FixedNames, 11> kVariableNames = {{
    {"Setup_", ""},
    {"Setup_", ""},
    {"", ""},
    {"SweepPoints", "SweepPoints_Auto"},
    {"FrequencyCenter", "FrequencyCenter_Auto"},
    {"FrequencySpan", "FrequencySpan_Auto"},
    {"", ""},
    {"PowerUnit", "PowerUnit_Auto"},
    {"SweepContinuous", "SweepContinuous_Auto"},
    {"", ""},
    {"", ""},
}};

// The table has 11 rows, so types 0 to 10 are looked up and others, such as -1 or 11, get an empty
// prefix.
std::string_view Prefix(std::int32_t type)
{
    return type >= 0 && static_cast<std::size_t>(type) < kVariableNames.size() ? kVariableNames[type].name : "";
}

bool IsAmplifier(const std::string& label)
{
    return label == "Pre-Amplifier" || label == "Low Noise Amplifier (LNA)";
}

// The result points into the caller's list and lives no longer than it. The kind is tested before
// the number, so a zero of another kind does not match.
const KRTValue* ZeroDecibelMilliwatts(std::span<const KRTValue> values)
{
    const auto found = std::find_if(values.begin(), values.end(), [](const KRTValue& value) {
        return value.index() == KRTValue::kAmplitude && value.Amplitude() == 0.0f;
    });
    return found == values.end() ? nullptr : &*found;
}

// The amplifier and reference level rules, when they apply.
const KRTValue* LabelDefault(const KRTFeature& feature, std::span<const KRTValue> values)
{
    // The size check guards the access to entry 1. For the boolean list {0, 1} this picks the
    // value 1.
    if (IsAmplifier(feature.label) && feature.set_behavior == kBoolean && values.size() > 1)
        return &values[1];
    if (feature.label == "Reference Level")
        return ZeroDecibelMilliwatts(values);
    return nullptr;
}

// A negative index that is neither of the two markers writes no key, and ReadIndex then leaves its
// target unchanged.
void WriteIndex(Json& json, const char* key, std::int32_t index)
{
    if (index >= 0)
        json[key] = index;
    else if (index == kKRTFeatureIndexUnset)
        json[key] = "unset";
    else if (index == kKRTFeatureIndexAuto)
        json[key] = "auto";
}

// Unknown words and numbers that are not integers leave index untouched. An integer below
// kKRTFeatureIndexNone is raised to it, so the unset and auto markers are meant to be given as
// words.
void ReadIndex(const Json& json, const char* key, std::int32_t& index)
{
    const auto found = json.find(key);
    if (found == json.end())
        return;
    if (found->is_string())
    {
        const auto& name = found->get_ref<const std::string&>();
        if (name == "unset")
            index = kKRTFeatureIndexUnset;
        else if (name == "auto")
            index = kKRTFeatureIndexAuto;
    }
    else if (found->is_number_integer())
        index = std::max(krtjson::ReadNumber<std::int32_t>(*found), kKRTFeatureIndexNone);
}

void ReadText(const Json& json, const char* key, std::string& text)
{
    const auto found = json.find(key);
    if (found != json.end())
        text = found->get<std::string>();
}

} // namespace

std::span<const KRTValue> BooleanFeatureValues()
{
    // Static storage keeps the returned span valid after the call. Position and value agree: entry
    // 0 is 0 and entry 1 is 1.
    static const std::array<KRTValue, 2> values = {KRTValue(0), KRTValue(1)};
    return values;
}

// For a boolean feature the stored values are ignored in favor of the shared pair. Otherwise the
// span views the feature's own vector, so it must not be used after that vector changes or the
// feature is gone.
std::span<const KRTValue> KRTFeature::GetValues() const
{
    if (set_behavior == kReadOnly)
        return {};
    if (set_behavior == kBoolean)
        return BooleanFeatureValues();
    return values;
}

bool KRTFeature::TakesValue() const
{
    // Only the first entry is tested for nil, and the empty check has to come before it because
    // front() needs an element.
    const std::span<const KRTValue> list = GetValues();
    return type != -1 && set_behavior != kReadOnly && !list.empty() && !KRTValueIsNil(list.front());
}

// Can return an auto or unset marker instead of a list entry, unlike GetDefaultListValue.
// TakesValue has already ruled out an empty list, so the fallbacks to entry 0 are valid.
KRTValue KRTFeature::GetDefaultValue() const
{
    if (!TakesValue())
        return {};
    const std::span<const KRTValue> list = GetValues();
    if (default_index == kKRTFeatureIndexAuto)
        return KRTFeatureAuto{};
    if (default_index == kKRTFeatureIndexUnset)
        return KRTFeatureUnset{};
    if (default_index == kKRTFeatureIndexNone)
    {
        if (IsAmplifier(label))
            return set_behavior == kBoolean && list.size() > 1 ? list[1] : list[0];
        if (label == "Reference Level")
        {
            const KRTValue* zero = ZeroDecibelMilliwatts(list);
            return zero ? *zero : list[0];
        }
        return list[0];
    }
    // An index past the end falls through to the first entry: with three values, 2 gives the last
    // one and 7 gives entry 0.
    if (default_index >= 0 && static_cast<std::size_t>(default_index) < list.size())
        return list[default_index];
    return list[0];
}

KRTValue KRTFeature::GetDefaultListValue() const
{
    if (!TakesValue())
        return {};
    const std::span<const KRTValue> list = GetValues();
    // Any negative index counts here, auto and unset included, so the label rules are tried where
    // GetDefaultValue would return a marker.
    if (default_index < 0)
    {
        if (const KRTValue* value = LabelDefault(*this, list))
            return *value;
    }
    // Clamping gives the nearest entry: with three values, 7 becomes 2, and a negative index no
    // label rule settled becomes 0.
    const auto last = static_cast<std::int64_t>(list.size()) - 1;
    return list[static_cast<std::size_t>(std::clamp<std::int64_t>(default_index, 0, last))];
}

std::string KRTFeature::MakeVariableName(bool automatic) const
{
    if (!TakesValue())
        return {};
    const std::string_view prefix = Prefix(type);
    if (prefix.empty())
        return {};
    std::string name(prefix);
    if (prefix.ends_with('_'))
    {
        // Only ASCII letters and digits of the label are kept, so "Pre-Amplifier" gives
        // "Setup_PreAmplifier", or "Setup_PreAmplifier_Auto" for the automatic name.
        const auto before = name.size();
        for (const char c : label)
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                name.push_back(c);
        // A label without any such character would leave the bare prefix, so it becomes
        // "Setup_Unnamed".
        if (name.size() == before)
            name += "Unnamed";
    }
    if (automatic)
        name += "_Auto";
    return name;
}

// The names of the two types below are views into this feature's strings and end with them; the
// others come from the static table.
std::string_view KRTFeature::GetVariableName(bool automatic) const
{
    if (type == -1)
        return {};
    if (type == static_cast<std::int32_t>(KRTFeatureType::DiscoveryOnly) ||
        type == static_cast<std::int32_t>(KRTFeatureType::Setup))
        return automatic ? variable_auto_name : variable_name;
    return GetFixedVariableName(type, automatic);
}

std::string_view GetFixedVariableName(std::int32_t type, bool automatic)
{
    // Rows 0 and 1 hold just the "Setup_" prefix, which is no complete name, so they are turned
    // away like types beyond the table.
    if (type < 2 || static_cast<std::size_t>(type) >= kVariableNames.size())
        return {};
    return automatic ? kVariableNames[type].automatic : kVariableNames[type].name;
}

std::string_view GetDeviceModeName(std::int32_t mode)
{
    switch (mode)
    {
    case 0:
        return "spectrum analyzer";
    case 1:
        return "VNA";
    default:
        return "unknown";
    }
}

// The size is in bytes; an unknown format gives 0, which a caller must check before dividing by
// it.
std::size_t GetValueFormatSize(std::int8_t format)
{
    switch (format)
    {
    case 0:
    case 1:
        return 4;
    case 2:
    case 3:
        return 8;
    default:
        return 0;
    }
}

// All negative indexes become the same one, so unset and auto can no longer be told apart
// afterwards.
std::int32_t NormalizeFeatureIndex(std::int32_t index)
{
    return index < 0 ? kKRTFeatureIndexNone : index;
}

void to_json(nlohmann::ordered_json& json, const KRTFeature& feature)
{
    // The first key written turns null into an object; a feature with nothing to write stays null.
    json = nullptr;
    const auto text = [&](const char* key, const std::string& value) {
        if (!value.empty())
            json[key] = value;
    };
    const auto name = [&](const char* key, std::int32_t value, std::span<const std::string_view> names) {
        const std::string_view found = krtjson::NameOf(value, names);
        if (!found.empty())
            json[key] = found;
    };
    text("label", feature.label);
    text("variable_name", feature.variable_name);
    text("variable_auto_name", feature.variable_auto_name);
    text("command", feature.command);
    text("command_query", feature.command_query);
    text("command_auto", feature.command_auto);
    text("command_auto_query", feature.command_auto_query);
    name("type", feature.type, kKRTFeatureTypeNames);
    name("set_behavior", feature.set_behavior, kKRTFeatureSetBehaviorNames);
    name("unset", feature.unset, kKRTFeatureUnsetRuleNames);
    WriteIndex(json, "default_index", feature.default_index);
    WriteIndex(json, "reset_index", feature.reset_index);
    if (!feature.values.empty())
    {
        Json values = Json::array();
        for (const KRTValue& value : feature.values)
        {
            Json element;
            to_json(element, value);
            values.push_back(std::move(element));
        }
        json["values"] = std::move(values);
    }
    if (feature.timeout_ms != 0)
        json["timeout_ms"] = feature.timeout_ms;
    // With neither bit set no key is written, and from_json reads a missing key back as 0.
    const bool sa = feature.modes & kKRTModeBitSpectrumAnalyzer;
    const bool vna = feature.modes & kKRTModeBitVna;
    if (sa && vna)
        json["modes"] = "all";
    else if (sa || vna)
        json["modes"] = Json::array({sa ? kKRTModeBitNames[0] : kKRTModeBitNames[1]});
}

void from_json(const nlohmann::ordered_json& json, KRTFeature& feature)
{
    ReadText(json, "label", feature.label);
    ReadText(json, "variable_name", feature.variable_name);
    ReadText(json, "variable_auto_name", feature.variable_auto_name);
    ReadText(json, "command", feature.command);
    ReadText(json, "command_query", feature.command_query);
    ReadText(json, "command_auto", feature.command_auto);
    ReadText(json, "command_auto_query", feature.command_auto_query);
    feature.type = krtjson::ReadName(json, "type", kKRTFeatureTypeNames);
    feature.set_behavior = krtjson::ReadName(json, "set_behavior", kKRTFeatureSetBehaviorNames);
    feature.unset = krtjson::ReadName(json, "unset", kKRTFeatureUnsetRuleNames);
    ReadIndex(json, "default_index", feature.default_index);
    ReadIndex(json, "reset_index", feature.reset_index);
    if (const auto values = json.find("values"); values != json.end())
    {
        krtjson::RequireArray(*values);
        // Elements are read into a local list first, so one that throws leaves feature.values as
        // it was, though the fields read earlier keep their new contents.
        std::vector<KRTValue> list;
        list.reserve(values->size());
        for (const Json& element : *values)
            from_json(element, list.emplace_back());
        feature.values = std::move(list);
    }
    if (const auto timeout = json.find("timeout_ms"); timeout != json.end())
        feature.timeout_ms = krtjson::ReadNumber<std::uint32_t>(*timeout);
    const auto modes = json.find("modes");
    if (modes == json.end())
        feature.modes = 0;
    else if (modes->is_string())
    {
        // Any other word leaves the modes unchanged.
        if (modes->get_ref<const std::string&>() == "all")
            feature.modes = kKRTModeAll;
    }
    else if (modes->is_array())
    {
        // Starting from 0 makes the array replace the old modes; unknown names in it add no bit.
        feature.modes = 0;
        for (const Json& element : *modes)
        {
            const std::string name = element.get<std::string>();
            if (name == kKRTModeBitNames[0])
                feature.modes |= kKRTModeBitSpectrumAnalyzer;
            else if (name == kKRTModeBitNames[1])
                feature.modes |= kKRTModeBitVna;
        }
    }
}

} // namespace qel
