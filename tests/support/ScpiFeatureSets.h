/*
 * Builds a feature set describing a small two-mode analyzer, and gives a ScpiSimulator the
 * settings that its commands write. The two functions must agree on headers: a setting command
 * missing from the second is answered with an undefined header error. The trace query is not
 * taught here, so a test scripts its reply with On.
 */
#pragma once

// Feature sets for the SCPI simulator: programs that include this link the
// instrument scripting library.

#include "RVL/KRT/KRTFeatureSet.h"
#include "ScpiSimulator.h"

#include <string>

namespace qel::test {

inline KRTFeature MakeFeature(KRTFeatureType type, std::string label, std::string command, std::string query = {},
                              std::int32_t modes = kKRTModeAll)
{
    KRTFeature f;
    f.type = static_cast<std::int32_t>(type);
    f.label = std::move(label);
    f.command = std::move(command);
    f.command_query = std::move(query);
    f.modes = modes;
    return f;
}

// An analyzer with a spectrum mode "SAN" and a network mode "NA", 1001
// sweep points, a reference level, and a trace fetched with "TRAC? TRACE1".
inline KRTFeatureSet SimulatedAnalyzerFeatureSet(KRTBlockFormat block = KRTBlockFormat::LengthPrefixedBinary,
                                                 KRTValueFormat value = KRTValueFormat::NativeFloat32)
{
    KRTFeatureSet set;
    // These names are the arguments of the two INST:SEL commands below, and "SAN" is also the mode
    // the simulator starts in by default.
    set.mode_names = {{KRTDeviceMode::SpectrumAnalyzer, "SAN"}, {KRTDeviceMode::Vna, "NA"}};
    set.block_format = static_cast<std::int32_t>(block);
    set.value_format = static_cast<std::int8_t>(value);
    set.additional_characters = -1;
    set.features.push_back(
        MakeFeature(KRTFeatureType::Mode, "Mode SA", "INST:SEL SAN", "INST:SEL?", kKRTModeBitSpectrumAnalyzer));
    set.features.push_back(MakeFeature(KRTFeatureType::Mode, "Mode VNA", "INST:SEL NA", "INST:SEL?", kKRTModeBitVna));
    set.features.push_back(MakeFeature(KRTFeatureType::FrequencyCenter, "Frequency Center", "FREQ:CENT {FrequencyCenter}"));
    set.features.push_back(MakeFeature(KRTFeatureType::FrequencySpan, "Frequency Span", "FREQ:SPAN {FrequencySpan}"));
    // Unlike centre and span, the point count has a query too, which the simulator answers with
    // the stored value, "1001" at first.
    KRTFeature points = MakeFeature(KRTFeatureType::SweepPoints, "Sweep Points", "SWE:POIN {SweepPoints}", "SWE:POIN?");
    points.values = {KRTValue(std::int64_t{1001})};
    points.default_index = 0;
    set.features.push_back(points);
    KRTFeature level = MakeFeature(KRTFeatureType::Setup, "Reference Level", "DISP:TRAC:Y:RLEV {RefLevel}");
    // The variable name has to match the placeholder between braces in the command above.
    level.variable_name = "RefLevel";
    level.variable_auto_name = "RefLevel_Auto";
    level.values = {KRTValue(DecibelMilliwatts{0.0f}), KRTValue(DecibelMilliwatts{-10.0f})};
    set.features.push_back(level);
    set.features.push_back(MakeFeature(KRTFeatureType::SweepInit, "Sweep", "INIT:IMM"));
    // A fetch only asks, so the command is empty and the text to send stands in the query.
    set.features.push_back(MakeFeature(KRTFeatureType::FetchData, "Trace", "", "TRAC? TRACE1"));
    return set;
}

// Teaches the simulator the settings of SimulatedAnalyzerFeatureSet.
inline void AcceptSimulatedAnalyzerSettings(ScpiSimulator& sim, std::string_view mode = "SAN")
{
    sim.Accept("INST:SEL", mode);
    sim.Accept("FREQ:CENT", "0");
    sim.Accept("FREQ:SPAN", "0");
    sim.Accept("SWE:POIN", "1001");
    sim.Accept("DISP:TRAC:Y:RLEV", "0");
    // The sweep start carries no value. Registering it as a setting is what keeps it from being
    // queued as error -113.
    sim.Accept("INIT:IMM", "");
}

} // namespace qel::test
