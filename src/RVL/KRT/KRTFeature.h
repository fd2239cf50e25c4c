#pragma once

#include "RVL/KRT/KRTValue.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The numbers of these tables are stored in feature-set files by name and
// held in int32 fields where -1 means none: append, never renumber.
enum class KRTFeatureType : std::int32_t
{
    DiscoveryOnly = 0,
    Setup = 1,
    Mode = 2,
    SweepPoints = 3,
    FrequencyCenter = 4,
    FrequencySpan = 5,
    ByteOrder = 6,
    PowerUnit = 7,
    SweepContinuous = 8,
    SweepInit = 9,
    FetchData = 10,
};
inline constexpr std::array<std::string_view, 11> kKRTFeatureTypeNames = {
    "discovery_only", "setup",      "mode",           "sweep_points",     "frequency_center", "frequency_span",
    "byte_order",     "power_unit", "sweep_continuous", "sweep_init",     "fetch_data"};

enum class KRTFeatureSetBehavior : std::int32_t
{
    Normal = 0,
    ProvidedOnly = 1,
    ReadOnly = 2, // takes no value
    Boolean = 3,  // takes BooleanFeatureValues instead of its own list
};
inline constexpr std::array<std::string_view, 4> kKRTFeatureSetBehaviorNames = {"normal", "provided_only",
                                                                               "read_only", "boolean"};

enum class KRTFeatureUnsetRule : std::int32_t
{
    Allow = 0,
    Disallow = 1,
    Warn = 2,
};
inline constexpr std::array<std::string_view, 3> kKRTFeatureUnsetRuleNames = {"allow", "disallow", "warn"};

// Indices into a feature's values below zero.
inline constexpr std::int32_t kKRTFeatureIndexNone = -1;
inline constexpr std::int32_t kKRTFeatureIndexUnset = -2;
inline constexpr std::int32_t kKRTFeatureIndexAuto = -3;

enum class KRTDeviceMode : std::int32_t
{
    SpectrumAnalyzer = 0,
    Vna = 1,
};
// Bits of a feature's mode mask, and their names in files.
inline constexpr std::int32_t kKRTModeBitSpectrumAnalyzer = 1;
inline constexpr std::int32_t kKRTModeBitVna = 2;
inline constexpr std::int32_t kKRTModeAll = -1;
inline constexpr std::array<std::string_view, 2> kKRTModeBitNames = {"sa", "vna"};

enum class KRTBlockFormat : std::int32_t
{
    LengthPrefixedBinary = 0,
    UnprefixedBinary = 1,
    Ascii = 2,
};
inline constexpr std::array<std::string_view, 3> kKRTBlockFormatNames = {"length_prefixed_binary",
                                                                        "unprefixed_binary", "ascii"};

// Native is the host's byte order; swapped reverses every value's bytes.
enum class KRTValueFormat : std::int8_t
{
    NativeFloat32 = 0,
    SwappedFloat32 = 1,
    NativeFloat64 = 2,
    SwappedFloat64 = 3,
};
inline constexpr std::array<std::string_view, 4> kKRTValueFormatNames = {"native_float32", "swapped_float32",
                                                                        "native_float64", "swapped_float64"};

// Integer 0 then Integer 1: the values of every boolean feature.
std::span<const KRTValue> BooleanFeatureValues();

// One thing an SCPI instrument can be told or asked: its label, the
// templates that set it, query it and switch its automatic mode, the
// variables those templates read, the values it may take and its default.
struct KRTFeature
{
    std::string label;
    // Discovery tries only the first found of candidates sharing this name;
    // not stored in files.
    std::string alternative_group;
    std::string command;
    std::string command_query;
    std::string command_auto;
    std::string command_auto_query;
    std::string variable_name;
    std::string variable_auto_name;
    std::int32_t type = static_cast<std::int32_t>(KRTFeatureType::Setup);
    std::int32_t set_behavior = -1;
    std::int32_t unset = -1;
    std::int32_t default_index = kKRTFeatureIndexNone;
    std::int32_t reset_index = kKRTFeatureIndexNone;
    std::vector<KRTValue> values;
    std::int32_t modes = kKRTModeAll;
    std::uint32_t timeout_ms = 0; // 0: not given

    // Empty for a read-only feature, BooleanFeatureValues for a boolean one.
    std::span<const KRTValue> GetValues() const;
    bool TakesValue() const;
    KRTValue GetDefaultValue() const;
    // The default as one entry of GetValues (or Nil), for preselecting a
    // list entry.
    KRTValue GetDefaultListValue() const;
    // The variable name discovery stores for this feature.
    std::string MakeVariableName(bool automatic) const;
    std::string_view GetVariableName(bool automatic) const;
};

// "" for -1, discovery_only and setup, whose names are stored per feature.
std::string_view GetFixedVariableName(std::int32_t type, bool automatic);
std::string_view GetDeviceModeName(std::int32_t mode);
// Bytes per value; 0 for a format outside the table (-1 included).
std::size_t GetValueFormatSize(std::int8_t format);
std::int32_t NormalizeFeatureIndex(std::int32_t index);

// A feature with nothing to write becomes JSON null. Reading takes the
// members present; a member of the wrong JSON type throws the JSON
// library's type error and leaves the feature half read.
void to_json(nlohmann::ordered_json& json, const KRTFeature& feature);
void from_json(const nlohmann::ordered_json& json, KRTFeature& feature);

} // namespace qel
