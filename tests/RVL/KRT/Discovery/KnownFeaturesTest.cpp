/*
 * Pins the contents of the known feature tables, which are plain data looked up by position. The
 * discovery tests pick candidates by the same numbers, so a row that is added, removed or moved
 * has to be followed in both places. One test also renders a command template through
 * KRTInterpreter, to show that the stored text works as a template. The network analyzer table is
 * checked apart, as settings without commands.
 */
#include "RVL/KRT/KnownFeatures.h"

#include "RVL/KRT/KRTInterpreter.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qel {
namespace {

TEST(KnownFeatures, TableHoldsEveryCandidateInDiscoveryOrder)
{
    const std::vector<KRTFeature>& table = GetKnownFeatures();
    ASSERT_EQ(table.size(), 66u);
    // Compares addresses: the accessor hands out the table itself and not a copy, so references to
    // its rows stay usable.
    EXPECT_EQ(&table, &KnownFeatureTable);
    EXPECT_EQ(table.front().label, "(test)");
    EXPECT_EQ(table.back().label, "Source Power");
    // The quoted mode names go out with their quotes.
    EXPECT_EQ(table[6].command, "INST \"SA\"");
    // INST, a space and "SA" with its two quotes make 4 + 1 + 4 = 9 characters, so a lost or
    // doubled escape would show.
    EXPECT_EQ(table[6].command.size(), 9u);
    EXPECT_EQ(table[12].command, "INST:SEL \"NA\"");
    for (std::size_t i = 34; i <= 39; ++i)
        EXPECT_TRUE(table[i].label.empty()) << i;
    // Only the sweep time rows share a group name besides their label.
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(!table[i].alternative_group.empty(), i == 63 || i == 64) << i;
    EXPECT_EQ(table[63].variable_name, "SweepTimeMS");
    EXPECT_EQ(table[64].variable_auto_name, "SweepTimeMS_Auto");
    // A default_index may be a marker such as Auto or Unset instead of a position, so it has to be
    // checked before it is used to subscript values.
    EXPECT_EQ(table[63].default_index, kKRTFeatureIndexAuto);
    EXPECT_EQ(table[43].default_index, kKRTFeatureIndexUnset);
    EXPECT_TRUE(std::all_of(table.begin(), table.end(), [](const KRTFeature& f) {
        // The table leaves the auto commands empty, yet a run does try "POW:RF:ATT:AUTO" for row
        // 26: the auto setter is worked out during discovery.
        return f.timeout_ms == 0 && f.unset == -1 && f.command_auto.empty() && f.command_auto_query.empty();
    }));
}

TEST(KnownFeatures, ModeCandidatesCarryOneModeBitExceptTheQuery)
{
    const std::vector<KRTFeature>& table = GetKnownFeatures();
    // The query asks for the mode and applies to all modes. The setters below need a single bit,
    // because a run reports a setter with more as invalid.
    EXPECT_EQ(table[3].modes, kKRTModeAll);
    EXPECT_EQ(table[3].command_query, "INST?");
    for (std::size_t i = 4; i <= 10; ++i)
        EXPECT_EQ(table[i].modes, kKRTModeBitSpectrumAnalyzer) << i;
    for (std::size_t i = 11; i <= 14; ++i)
        EXPECT_EQ(table[i].modes, kKRTModeBitVna) << i;
}

TEST(KnownFeatures, ValuesHaveTheirUnitsAndDefaults)
{
    const std::vector<KRTFeature>& table = GetKnownFeatures();
    ASSERT_EQ(table[46].values.size(), 3u);
    EXPECT_EQ(table[46].values[0].index(), KRTValue::kFrequency);
    EXPECT_DOUBLE_EQ(table[46].values[2].Frequency().hertz, 100e3);
    ASSERT_EQ(table[53].values.size(), 6u);
    EXPECT_EQ(table[53].values[3], KRTValue(DecibelMilliwatts{0.0f}));
    // Row 53's default resolves to the entry at position 3, 0 dBm, and not to the front of the
    // list.
    EXPECT_EQ(table[53].GetDefaultValue(), KRTValue(DecibelMilliwatts{0.0f}));
    EXPECT_EQ(table[26].values.back(), KRTValue(30));
    EXPECT_EQ(table[29].set_behavior, static_cast<std::int32_t>(KRTFeatureSetBehavior::Boolean));
    EXPECT_EQ(table[62].reset_index, 0);
    ASSERT_EQ(table[65].values.size(), 17u);
    EXPECT_EQ(table[65].values.back(), KRTValue(DecibelMilliwatts{-50.0f}));
    // The sweep time command already names its variable.
    EXPECT_NE(table[63].command.find("{SweepTimeMS}"), std::string::npos);
}

TEST(KnownFeatures, ContinuousSweepTemplateRendersBothStates)
{
    const KRTFeature& row = GetKnownFeatures()[17];
    EXPECT_EQ(row.command_query, "INIT:MODE?");
    KRTInterpreter interpreter;
    // One template covers both states: 1 renders CONT and 0 renders SING. The same interpreter is
    // used twice, so TakeOutput has to empty the output, or the second check would see both lines.
    interpreter.SetVariable(row.variable_name, KRTValue(1));
    interpreter.Run(row.command);
    EXPECT_EQ(interpreter.TakeOutput(), "INIT:MODE:CONT\n");
    interpreter.SetVariable(row.variable_name, KRTValue(0));
    interpreter.Run(row.command);
    EXPECT_EQ(interpreter.TakeOutput(), "INIT:MODE:SING\n");
}

TEST(KnownFeatures, NetworkAnalyzerSettingsHaveNoCommands)
{
    ASSERT_EQ(VnaFeatureTable.size(), 5u);
    for (const KRTFeature& f : VnaFeatureTable)
    {
        EXPECT_TRUE(f.command.empty() && f.command_query.empty() && f.variable_name.empty()) << f.label;
        EXPECT_EQ(f.unset, static_cast<std::int32_t>(KRTFeatureUnsetRule::Disallow));
        EXPECT_EQ(f.type, static_cast<std::int32_t>(KRTFeatureType::Setup));
    }
    EXPECT_EQ(VnaFeatureTable[0].label, "Start Frequency");
    EXPECT_DOUBLE_EQ(VnaFeatureTable[1].values[0].Frequency().hertz, 6e9);
    EXPECT_EQ(VnaFeatureTable[4].set_behavior, static_cast<std::int32_t>(KRTFeatureSetBehavior::ProvidedOnly));
    EXPECT_EQ(VnaFeatureTable[4].default_index, 1);
    // default_index 1 picks the second value of this row, 0 dBm.
    EXPECT_EQ(VnaFeatureTable[4].GetDefaultValue(), KRTValue(DecibelMilliwatts{0.0f}));
}

} // namespace
} // namespace qel
