/*
 * Checks how features and feature sets are written to JSON and read back, and which default values
 * and variable names a feature yields. Most tests loop over a table of cases and print the case's
 * text or label on failure. The Write, Read and JsonError helpers wrap the conversion functions,
 * so that expectations can be stated as exact JSON text or exact error messages. Numeric codes in
 * the fields stand for names in the JSON, with negative values marking special states.
 */
#include "RVL/KRT/KRTFeature.h"
#include "RVL/KRT/KRTFeatureSet.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace qel {
namespace {

using Json = nlohmann::ordered_json;

// The JSON type keeps insertion order, so the dumped text also fixes the order in which to_json
// adds its members.
std::string Write(const KRTFeature& feature)
{
    Json json;
    to_json(json, feature);
    return json.dump();
}

// Reading starts from a new record, yet absent members don't simply keep its values: a new record
// writes "setup" and "all", while reading null leaves type at -1 and modes at 0.
KRTFeature Read(const std::string& text)
{
    KRTFeature feature;
    from_json(Json::parse(text), feature);
    return feature;
}

// The library's message without its "[json.exception...] " prefix.
std::string JsonError(const std::string& text, bool set)
{
    try
    {
        // The flag picks the reader, since a set and a single feature have different members. The
        // object read is thrown away; only the exception matters.
        if (set)
        {
            KRTFeatureSet read;
            from_json(Json::parse(text), read);
        }
        else
            Read(text);
    }
    catch (const nlohmann::json::exception& e)
    {
        const std::string what = e.what();
        return what.substr(what.find("] ") + 2);
    }
    return "no error";
}

TEST(KRTFeature, NewRecordWritesSetupForAllModes)
{
    // The other fields are left out of the text while they hold their initial values.
    EXPECT_EQ(Write(KRTFeature{}), R"({"type":"setup","modes":"all"})");
}

TEST(KRTFeature, EveryFieldRoundTripsInItsWrittenOrder)
{
    // Every code here has a visible name in the text: type 0 is "discovery_only", set_behavior 3
    // is "boolean", unset 2 is "warn", reset_index -3 is "auto" and modes 2 is ["vna"]. Among the
    // values, the string is written bare, while the integer and the amplitude are wrapped in an
    // object with their type.
    KRTFeature feature;
    feature.label = "Reference Level";
    feature.variable_name = "Setup_ReferenceLevel";
    feature.variable_auto_name = "Setup_ReferenceLevel_Auto";
    feature.command = "DISP:TRAC:Y:RLEV {Setup_ReferenceLevel}";
    feature.command_query = "DISP:TRAC:Y:RLEV?";
    feature.command_auto = "X {Setup_ReferenceLevel_Auto}";
    feature.command_auto_query = "X?";
    feature.type = 0;
    feature.set_behavior = 3;
    feature.unset = 2;
    feature.default_index = 2;
    feature.reset_index = -3;
    feature.values = {KRTValue(1), KRTValue(DecibelMilliwatts{-10.0f}), KRTValue("ON")};
    feature.modes = 2;
    feature.timeout_ms = 1500;
    const std::string text = Write(feature);
    EXPECT_EQ(text, R"({"label":"Reference Level","variable_name":"Setup_ReferenceLevel",)"
                    R"("variable_auto_name":"Setup_ReferenceLevel_Auto",)"
                    R"("command":"DISP:TRAC:Y:RLEV {Setup_ReferenceLevel}","command_query":"DISP:TRAC:Y:RLEV?",)"
                    R"("command_auto":"X {Setup_ReferenceLevel_Auto}","command_auto_query":"X?",)"
                    R"("type":"discovery_only","set_behavior":"boolean","unset":"warn","default_index":2,)"
                    R"("reset_index":"auto","values":[{"type":"integer","value":1},)"
                    R"({"type":"amplitude","value":-10.0},"ON"],"timeout_ms":1500,"modes":["vna"]})");
    // Writing the copy again covers all the fields at once. The direct checks after it confirm
    // that the stored codes themselves came back, not just their text.
    const KRTFeature back = Read(text);
    EXPECT_EQ(Write(back), text);
    EXPECT_EQ(back.default_index, 2);
    EXPECT_EQ(back.reset_index, -3);
    EXPECT_EQ(back.values, feature.values);
}

TEST(KRTFeature, IndicesAndModesWriteAndReadBack)
{
    struct Case
    {
        std::int32_t defaultIndex;
        std::int32_t modes;
        const char* written;
        // Differs from modes where two masks share one text: 3 is written as "all", which reads
        // back as -1.
        std::int32_t readModes;
    };
    // For the index, -1 writes no member, -2 writes "unset", -3 writes "auto" and 2 is written as
    // a number. The modes are a bit mask with 1 for "sa" and 2 for "vna"; both bits together, or
    // -1, give "all", and 0 leaves the member out.
    const std::vector<Case> cases = {
        {2, -1, R"({"type":"setup","default_index":2,"modes":"all"})", -1},
        {-2, 1, R"({"type":"setup","default_index":"unset","modes":["sa"]})", 1},
        {-3, 2, R"({"type":"setup","default_index":"auto","modes":["vna"]})", 2},
        {-1, 0, R"({"type":"setup"})", 0},
        {-1, 3, R"({"type":"setup","modes":"all"})", -1},
    };
    for (const Case& c : cases)
    {
        KRTFeature feature;
        feature.default_index = c.defaultIndex;
        feature.modes = c.modes;
        EXPECT_EQ(Write(feature), c.written);
        // Reads the expected text rather than the output of Write, so the reader is checked even
        // when the writer fails.
        const KRTFeature back = Read(c.written);
        EXPECT_EQ(back.default_index, c.defaultIndex) << c.written;
        EXPECT_EQ(back.modes, c.readModes) << c.written;
    }
}

TEST(KRTFeature, ReadingTakesWhatIsPresentAndCodesTheRest)
{
    struct Case
    {
        const char* json;
        std::int32_t type, defaultIndex, modes;
        std::uint32_t timeout;
    };
    // Unknown names read as -1, and so do a fractional index and the index -5. Numbers too large
    // are clamped to the field's limit, as 99999999999 becomes 2147483647, while a negative
    // timeout becomes 0 and 2.9 is cut to 2. A modes member that is a plain string reads as -1,
    // whereas a list adds up the names it knows: "vna" and "sa" give 2 + 1 = 3 and "radio" is
    // skipped.
    const std::vector<Case> cases = {
        {"null", -1, -1, 0, 0},
        {R"({"type":"nonsense"})", -1, -1, 0, 0},
        {R"({"type":""})", -1, -1, 0, 0},
        {R"({"type":"fetch_data","default_index":-5})", 10, -1, 0, 0},
        {R"({"default_index":"other"})", -1, -1, 0, 0},
        {R"({"default_index":1.5})", -1, -1, 0, 0},
        {R"({"default_index":99999999999})", -1, 2147483647, 0, 0},
        {R"({"modes":"sa"})", -1, -1, -1, 0},
        {R"({"modes":["vna","radio","sa"]})", -1, -1, 3, 0},
        {R"({"timeout_ms":true})", -1, -1, 0, 1},
        {R"({"timeout_ms":2.9})", -1, -1, 0, 2},
        {R"({"timeout_ms":-4})", -1, -1, 0, 0},
        {R"({"timeout_ms":1e300})", -1, -1, 0, 4294967295u},
    };
    for (const Case& c : cases)
    {
        const KRTFeature feature = Read(c.json);
        EXPECT_EQ(feature.type, c.type) << c.json;
        // No case supplies this member, so it must read as -1 throughout.
        EXPECT_EQ(feature.set_behavior, -1) << c.json;
        EXPECT_EQ(feature.default_index, c.defaultIndex) << c.json;
        EXPECT_EQ(feature.modes, c.modes) << c.json;
        EXPECT_EQ(feature.timeout_ms, c.timeout) << c.json;
    }
}

TEST(KRTFeature, MembersOfTheWrongJsonTypeFailWithTheLibrarysMessage)
{
    struct Case
    {
        const char* json;
        bool set;
        const char* message;
    };
    // In the set cases all other required members are present and valid, so the message can come
    // only from the one wrong member. The version refuses a boolean, unlike timeout_ms, which the
    // test above reads as 1 from true.
    const std::vector<Case> cases = {
        {R"({"label":5})", false, "type must be string, but is number"},
        {R"({"type":1})", false, "type must be string, but is number"},
        {R"({"values":"x"})", false, "type must be array, but is string"},
        {R"({"modes":[1]})", false, "type must be string, but is number"},
        {R"({"timeout_ms":"5"})", false, "type must be number, but is string"},
        {R"({"version":"2","mode_names":{},"block_format":{"additional_characters":0},"features":[]})", true,
         "type must be number, but is string"},
        {R"({"version":true,"mode_names":{},"block_format":{"additional_characters":0},"features":[]})", true,
         "type must be number, but is boolean"},
        {R"({"version":2,"mode_names":[],"block_format":{"additional_characters":0},"features":[]})", true,
         "type must be object, but is array"},
        {R"({"version":2,"mode_names":{"sa":1},"block_format":{"additional_characters":0},"features":[]})", true,
         "type must be string, but is number"},
        {R"({"version":2,"mode_names":{},"block_format":{"type":0,"additional_characters":0},"features":[]})", true,
         "type must be string, but is number"},
        {R"({"version":2,"mode_names":{},"block_format":{"additional_characters":null},"features":[]})", true,
         "type must be number, but is null"},
        {R"({"version":2,"mode_names":{},"block_format":{"additional_characters":0},"features":{}})", true,
         "type must be array, but is object"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JsonError(c.json, c.set), c.message) << c.json;

    // A missing member makes no feature set either.
    for (const char* json :
         {R"({"mode_names":{},"block_format":{"additional_characters":0},"features":[]})",
          R"({"version":2,"block_format":{"additional_characters":0},"features":[]})",
          R"({"version":2,"mode_names":{},"features":[]})",
          R"({"version":2,"mode_names":{},"block_format":{},"features":[]})",
          R"({"version":2,"mode_names":{},"block_format":{"additional_characters":0}})", "null"})
        EXPECT_NE(JsonError(json, true), "no error") << json;
}

TEST(KRTFeature, DefaultsFollowTheLabelRules)
{
    // Wrapping the number makes the KRTValue an amplitude in dBm instead of a plain number.
    const auto dbm = [](float value) { return KRTValue(DecibelMilliwatts{value}); };
    const std::vector<KRTValue> levels = {dbm(-30), dbm(-20), dbm(-10), dbm(0), dbm(10), dbm(20)};
    const std::vector<KRTValue> three = {KRTValue(10), KRTValue(20), KRTValue(30)};
    // The two expected values belong to GetDefaultValue and GetDefaultListValue. They part ways
    // for the auto and unset markers, where the list variant must give a real entry of the list,
    // and for an index past the end.
    struct Case
    {
        const char* name;
        std::string label;
        std::int32_t behavior;
        std::int32_t index;
        std::vector<KRTValue> values;
        KRTValue value;
        KRTValue listValue;
    };
    // The amplifier labels default to 1 only with behavior 3 and no index; an explicit index 0
    // gives 0, even with an empty list. A reference level picks 0 dBm if the list has it, else the
    // first entry. Index 7 in a list of three gives the first entry, 10, as default but the last,
    // 30, as list value. Behavior 2, an empty list or a Nil in first place gives Nil from both,
    // even where the index points at a usable entry.
    const std::vector<Case> cases = {
        {"amplifier off by index", "Pre-Amplifier", 3, 0, {}, KRTValue(0), KRTValue(0)},
        {"amplifier on by label", "Pre-Amplifier", 3, -1, {}, KRTValue(1), KRTValue(1)},
        {"LNA on by label", "Low Noise Amplifier (LNA)", 3, -1, {}, KRTValue(1), KRTValue(1)},
        {"amplifier not boolean", "Pre-Amplifier", 0, -1, three, KRTValue(10), KRTValue(10)},
        {"reference level 0 dBm", "Reference Level", -1, -1, levels, dbm(0), dbm(0)},
        {"reference level without 0 dBm", "Reference Level", -1, -1, {dbm(-5), dbm(5)}, dbm(-5), dbm(-5)},
        {"index past the end", "Points", -1, 7, three, KRTValue(10), KRTValue(30)},
        {"index inside", "Points", -1, 1, three, KRTValue(20), KRTValue(20)},
        {"auto", "Points", -1, -3, three, KRTFeatureAuto{}, KRTValue(10)},
        {"unset", "Points", -1, -2, three, KRTFeatureUnset{}, KRTValue(10)},
        {"below auto", "Points", -1, -9, three, KRTValue(10), KRTValue(10)},
        {"read only", "Points", 2, 1, three, Nil{}, Nil{}},
        {"no values", "Points", -1, -3, {}, Nil{}, Nil{}},
        {"first value Nil", "Points", -1, 1, {Nil{}, KRTValue(1)}, Nil{}, Nil{}},
    };
    for (const Case& c : cases)
    {
        KRTFeature feature;
        feature.label = c.label;
        feature.set_behavior = c.behavior;
        feature.default_index = c.index;
        feature.values = c.values;
        EXPECT_EQ(feature.GetDefaultValue(), c.value) << c.name;
        EXPECT_EQ(feature.GetDefaultListValue(), c.listValue) << c.name;
    }
}

TEST(KRTFeature, VariableNamesComeFromTypeOrLabel)
{
    struct Case
    {
        std::int32_t type;
        std::int32_t behavior;
        const char* label;
        const char* name;
        const char* automatic;
    };
    // Types 0 and 1 build the name from the label, dropping spaces, punctuation and the non-ASCII
    // letter: "RBW (Hz)" becomes "Setup_RBWHz". If nothing is left, "Unnamed" stands in. Types 3
    // and 8 have fixed names and ignore the label. An empty name stays empty in the automatic form
    // too, without a lone "_Auto".
    const std::vector<Case> cases = {
        {1, -1, "RBW (Hz)", "Setup_RBWHz", "Setup_RBWHz_Auto"},
        {0, -1, "Reference Level", "Setup_ReferenceLevel", "Setup_ReferenceLevel_Auto"},
        {1, -1, "(%) -- ?", "Setup_Unnamed", "Setup_Unnamed_Auto"},
        {1, -1, "Ünit", "Setup_nit", "Setup_nit_Auto"},
        {3, -1, "whatever", "SweepPoints", "SweepPoints_Auto"},
        {8, 3, "whatever", "SweepContinuous", "SweepContinuous_Auto"},
        {2, -1, "Mode", "", ""},
        {1, 2, "Read only", "", ""},
        {-1, -1, "No type", "", ""},
    };
    for (const Case& c : cases)
    {
        KRTFeature feature;
        feature.type = c.type;
        feature.set_behavior = c.behavior;
        feature.label = c.label;
        // One value is present in each case, so an empty name can't be put down to an empty list.
        feature.values = {KRTValue(1)};
        EXPECT_EQ(feature.MakeVariableName(false), c.name) << c.label;
        EXPECT_EQ(feature.MakeVariableName(true), c.automatic) << c.label;
    }
    // Behavior 2 hides the values: the field holds one entry, but GetValues reports none.
    KRTFeature readOnly;
    readOnly.set_behavior = 2;
    readOnly.values = {KRTValue(1)};
    EXPECT_TRUE(readOnly.GetValues().empty());

    // A stored name is used as it stands for a new record's type. The fixed name of type 7 takes
    // precedence over it, and type -1 gives no name even though one is stored.
    KRTFeature stored;
    stored.variable_name = "Mine";
    stored.variable_auto_name = "Mine_Auto";
    EXPECT_EQ(stored.GetVariableName(true), "Mine_Auto");
    stored.type = 7;
    EXPECT_EQ(stored.GetVariableName(false), "PowerUnit");
    stored.type = -1;
    EXPECT_EQ(stored.GetVariableName(false), "");
}

TEST(KRTFeature, SmallTablesAnswerOutsideTheirRange)
{
    // The mode number here is a position, 0 or 1, not the bit mask 1 or 2 that a feature keeps in
    // its modes field.
    EXPECT_EQ(GetDeviceModeName(0), "spectrum analyzer");
    EXPECT_EQ(GetDeviceModeName(1), "VNA");
    EXPECT_EQ(GetDeviceModeName(-1), "unknown");
    EXPECT_EQ(GetValueFormatSize(1), 4u);
    EXPECT_EQ(GetValueFormatSize(3), 8u);
    EXPECT_EQ(GetValueFormatSize(-1), 0u);
    EXPECT_EQ(GetFixedVariableName(1, false), "");
    EXPECT_EQ(GetFixedVariableName(11, false), "");
    // Special codes such as -3 collapse to -1, while an index from the list passes unchanged.
    EXPECT_EQ(NormalizeFeatureIndex(-3), -1);
    EXPECT_EQ(NormalizeFeatureIndex(4), 4);
}

TEST(KRTFeatureSet, EmptySetHasItsExactText)
{
    Json json;
    to_json(json, KRTFeatureSet{});
    // The additional_characters member is written even at -1, and the reader fails without it; the
    // two format names are left out while unset.
    EXPECT_EQ(json.dump(), R"({"version":2,"mode_names":{},"block_format":{"additional_characters":-1},"features":[]})");
}

TEST(KRTFeatureSet, FullSetRoundTrips)
{
    // The modes are inserted with Vna first but written with "sa" first, so the output doesn't
    // follow insertion order.
    KRTFeatureSet set;
    set.mode_names[KRTDeviceMode::Vna] = "NA";
    set.mode_names[KRTDeviceMode::SpectrumAnalyzer] = "SAN";
    set.block_format = 0;
    set.value_format = 3;
    set.additional_characters = 1;
    set.features.resize(2);
    set.features[0].label = "A";
    // Type -1 with modes 0 and nothing else set is written as null. Reading null gives the same
    // two codes, so the empty slot keeps its place in the list.
    set.features[1].type = -1;
    set.features[1].modes = 0;
    Json json;
    to_json(json, set);
    const std::string text = json.dump();
    EXPECT_EQ(text, R"({"version":2,"mode_names":{"sa":"SAN","vna":"NA"},"block_format":{"type":)"
                    R"("length_prefixed_binary","additional_characters":1,"value_format":"swapped_float64"},)"
                    R"("features":[{"label":"A","type":"setup","modes":"all"},null]})");
    KRTFeatureSet back;
    from_json(Json::parse(text), back);
    Json again;
    to_json(again, back);
    EXPECT_EQ(again.dump(), text);
}

TEST(KRTFeatureSet, NamesFromAnotherTableReadAsNone)
{
    KRTFeatureSet set;
    // "discovery_only" is a feature type, not a block format, so it reads as -1 instead of
    // failing. The unknown mode "other" is dropped, 2.7 is cut to 2, and version 7 is read without
    // an error.
    from_json(Json::parse(R"({"version":7,"mode_names":{"other":"x"},"block_format":{"type":"discovery_only",)"
                          R"("additional_characters":2.7,"value_format":"ascii"},"features":[]})"),
              set);
    EXPECT_EQ(set.block_format, -1);
    EXPECT_EQ(set.value_format, -1);
    EXPECT_EQ(set.additional_characters, 2);
    EXPECT_TRUE(set.mode_names.empty());
}

} // namespace
} // namespace qel
