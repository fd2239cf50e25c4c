/*
 * Builds two fixed feature tables: the SCPI commands that discovery tries, and the command-less
 * settings of a network analyzer. Small helpers fill a Row, Make turns it into a KRTFeature, and
 * the two builder functions put the results in order. The known table is a namespace-scope
 * constant built during static initialisation. The analyzer table lives inside GetVnaFeatures and
 * is built on its first call, so other static initialisers can use it.
 */
#include "RVL/KRT/KnownFeatures.h"

#include <initializer_list>
#include <utility>

namespace qel {

namespace {

using Type = KRTFeatureType;
using Behavior = KRTFeatureSetBehavior;

constexpr std::int32_t kSa = kKRTModeBitSpectrumAnalyzer;
constexpr std::int32_t kVna = kKRTModeBitVna;
constexpr std::int32_t kAll = kKRTModeAll;

// One table row; the fields the tables leave at their defaults stay there.
struct Row
{
    std::string label;
    std::string command;
    std::string query;
    Type type;
    std::int32_t modes = kAll;
    std::int32_t behavior = -1;
    std::vector<KRTValue> values{};
    // Usually a zero-based position in values, or one of the special kKRTFeatureIndex constants.
    // Boolean rows can differ: Continuous gives 0 and 1 with an empty list.
    std::int32_t defaultIndex = kKRTFeatureIndexNone;
    std::int32_t resetIndex = kKRTFeatureIndexNone;
};

// Takes the row by value so that its strings and value list are moved, not copied. Feature fields
// without a Row counterpart keep their own defaults; SweepTime and VnaSetting fill some of them
// afterwards.
KRTFeature Make(Row row)
{
    KRTFeature f;
    f.label = std::move(row.label);
    f.command = std::move(row.command);
    f.command_query = std::move(row.query);
    f.type = static_cast<std::int32_t>(row.type);
    f.modes = row.modes;
    f.set_behavior = row.behavior;
    f.values = std::move(row.values);
    f.default_index = row.defaultIndex;
    f.reset_index = row.resetIndex;
    return f;
}

std::vector<KRTValue> Integers(std::initializer_list<std::int64_t> list)
{
    // The two pointers do not convert to KRTValue, so the braces select the iterator-range
    // constructor and each number becomes one integer value.
    return {list.begin(), list.end()};
}

// Tags each number as a frequency. A plain double would become a float value, which never equals a
// frequency.
std::vector<KRTValue> Hertz(std::initializer_list<double> list)
{
    std::vector<KRTValue> out;
    for (const double hz : list)
        out.emplace_back(Frequency{hz});
    return out;
}

std::vector<KRTValue> Dbm(std::initializer_list<float> list)
{
    std::vector<KRTValue> out;
    for (const float level : list)
        out.emplace_back(DecibelMilliwatts{level});
    return out;
}

// Row and KRTFeature hold the behaviour as a plain integer, hence the casts.
constexpr std::int32_t kNormal = static_cast<std::int32_t>(Behavior::Normal);
constexpr std::int32_t kBoolean = static_cast<std::int32_t>(Behavior::Boolean);
constexpr std::int32_t kProvidedOnly = static_cast<std::int32_t>(Behavior::ProvidedOnly);

KRTFeature Mode(std::string command, std::int32_t modes, std::string query = {})
{
    return Make({"Mode", std::move(command), std::move(query), Type::Mode, modes});
}

KRTFeature Continuous(std::string command, std::string query = {})
{
    // The empty list is written out only to reach the two fields behind it: default index 0 and
    // reset index 1.
    return Make({"Continuous Sweeping", std::move(command), std::move(query), Type::SweepContinuous, kAll, kBoolean,
                 {}, 0, 1});
}

KRTFeature Amplifier(std::string label, std::string command)
{
    return Make({std::move(label), std::move(command), {}, Type::Setup, kSa, kBoolean, Integers({1}), 1});
}

KRTFeature VnaSetup(std::string label, std::string command)
{
    return Make({std::move(label), std::move(command), {}, Type::Setup, kVna});
}

KRTFeature SweepTime(std::string command)
{
    KRTFeature f = Make({"Sweep Time (ms)", std::move(command), {}, Type::Setup, kAll, kNormal,
                         Integers({0, 1, 2, 5, 10, 100, 1000}), kKRTFeatureIndexAuto});
    f.alternative_group = "Sweep Time";
    // The command templates contain {SweepTimeMS}, so this name and the placeholder must change
    // together.
    f.variable_name = "SweepTimeMS";
    f.variable_auto_name = "SweepTimeMS_Auto";
    return f;
}

std::vector<KRTFeature> MakeKnownFeatures()
{
    // A lambda rather than a shared vector, because each row takes ownership of its value list.
    const auto spans = [] { return Hertz({100e6, 1e6, 100e3}); };
    const auto bandwidths = [] { return Hertz({100e3, 200e3, 1e6}); };
    std::vector<KRTFeature> t;
    t.push_back(Make({"(test)", "AAAAAAA", {}, Type::DiscoveryOnly}));
    t.push_back(Make({"Mute Errors", "SYST:AUD:VOL 0", {}, Type::DiscoveryOnly}));
    t.push_back(Make({"Use SCPI System Language", "SYST:LANG SCPI", {}, Type::DiscoveryOnly}));
    // This row has a query but no command, so it can tell the current mode but not set it.
    t.push_back(Mode({}, kAll, "INST?"));
    // Alternative spellings of one request. Their order decides which one is tried first, so a new
    // spelling should be placed with care.
    t.push_back(Mode("INST SA", kSa));
    t.push_back(Mode("INST SAN", kSa));
    t.push_back(Mode("INST \"SA\"", kSa));
    t.push_back(Mode("INST SPA", kSa));
    t.push_back(Mode("INST GPSA", kSa));
    t.push_back(Mode("INST SPECT", kSa));
    t.push_back(Mode("INST:SEL SWP", kSa, "INST:SEL?"));
    t.push_back(Mode("INST:SEL NA", kVna));
    t.push_back(Mode("INST:SEL \"NA\"", kVna));
    t.push_back(Mode("INST VNA", kVna));
    t.push_back(Mode("INST:SEL VNA", kVna));
    t.push_back(Continuous("INIT:CONT"));
    t.push_back(Continuous("INIT1:CONT"));
    // The braces hold an expression evaluated when the command is run. With ContinuousSweep at
    // integer 0, which counts as false, the text becomes INIT:MODE:SING; with 1 it becomes
    // INIT:MODE:CONT.
    KRTFeature mode = Continuous("INIT:MODE:{ContinuousSweep and \"CONT\" or \"SING\"}", "INIT:MODE?");
    // Must match the name used inside the template above.
    mode.variable_name = "ContinuousSweep";
    t.push_back(std::move(mode));
    t.push_back(Make({"Single Sweep", "INIT", {}, Type::SweepInit}));
    t.push_back(Make({"Single Sweep", "TRIG", {}, Type::SweepInit}));
    // Fetch rows leave the command empty and fill only the query, which is the field the scan
    // reads for fetching.
    for (const char* query : {"TRAC:DATA?", "TRAC:DATA? TRACE1", "TRAC? TRACE1", "TRAC:DATA? 1"})
        t.push_back(Make({"Fetch Trace Data", {}, query, Type::FetchData, kSa}));
    for (const char* query : {"CALC:DATA:SDAT?", "CALC:PAR:DATA:SDAT?"})
        t.push_back(Make({"Fetch Complex Trace Data", {}, query, Type::FetchData, kVna}));
    // This command offers attenuation only up to 30, while the two below go up to 70.
    t.push_back(Make({"Attenuation", "POW:RF:ATT", {}, Type::Setup, kSa, kNormal, Integers({0, 10, 20, 30})}));
    for (const char* command : {"INP:ATT", "POW:ATT"})
        t.push_back(Make({"Attenuation", command, {}, Type::Setup, kSa, kNormal,
                          Integers({0, 10, 20, 30, 40, 50, 60, 70})}));
    t.push_back(Amplifier("Pre-Amplifier", "POW:GAIN"));
    t.push_back(Amplifier("Low Noise Amplifier (LNA)", "INP:GAIN:LNA:STAT"));
    t.push_back(Amplifier("Pre-Amplifier", "INP:GAIN:VAL"));
    t.push_back(Amplifier("Pre-Amplifier", "SENS:POW:RF:GAIN:STAT"));
    t.push_back(Amplifier("Pre-Amplifier", "INP:GAIN:STAT"));
    for (const char* command : {"CALC:PAR:COUN 1", "CALC:PAR:SEL 1", "DISP:COUN 1", "DISP:WIND1:SPL R1C1",
                                "DISP:WIND1:ACT 1", "DISP:SIZ MAX"})
        t.push_back(VnaSetup({}, command));
    t.push_back(VnaSetup("Setup S21", "CALC:PAR:DEF S21"));
    t.push_back(VnaSetup("Setup log amplitude and phase data", "CALC:PAR:FORM LOGPH"));
    t.push_back(VnaSetup("Setup polar data", "CALC:FORM POL"));
    for (const char* command : {"SWE:POIN", "SENS:SWE:POIN", "DISP:POIN"})
        t.push_back(Make({"Sweep Points", command, {}, Type::SweepPoints, kAll, -1, Integers({1001}),
                          kKRTFeatureIndexUnset}));
    for (const char* command : {"FREQ:SPAN", "SENS:FREQ:SPAN"})
        t.push_back(Make({"Frequency Span", command, {}, Type::FrequencySpan, kAll, -1, spans()}));
    for (const char* command : {"FREQ:CENT", "SENS:FREQ:CENT"})
        t.push_back(Make({"Frequency Center", command, {}, Type::FrequencyCenter, kAll, -1, Hertz({700e6})}));
    t.push_back(Make({"RBW", "BAND", {}, Type::Setup, kSa, -1, bandwidths()}));
    t.push_back(Make({"RBW", "BAND:RES", {}, Type::Setup, kSa, -1, bandwidths()}));
    t.push_back(Make({"VBW", "BAND:VID", {}, Type::Setup, kSa, -1, bandwidths(), kKRTFeatureIndexAuto}));
    // Default index 3, counted from zero, is the 0 dBm entry.
    t.push_back(Make({"Reference Level", "DISP:WIND:TRAC:Y:RLEV", {}, Type::Setup, kSa, -1,
                      Dbm({-30, -20, -10, 0, 10, 20}), 3}));
    t.push_back(Make({"Power Unit (dBm)", "UNIT:POW DBM", {}, Type::Setup, kSa}));
    t.push_back(Make({"Power Unit (dBm)", "AMPL:UNIT DBM", {}, Type::Setup, kSa}));
    // The variants differ only in the comma, the space and the width, and each is sent exactly as
    // written.
    for (const char* command : {"FORMAT:DATA REAL32", "FORMAT:DATA REAL,32", "FORMAT:DATA REAL, 32",
                                "FORMAT:DATA REAL"})
        t.push_back(Make({"Data Format", command, {}, Type::Setup}));
    t.push_back(Make({"Data Byte Order (Device Native)", "FORMAT:BORD NORM", {}, Type::ByteOrder}));
    t.push_back(Make({"Data Byte Order (Device Swapped)", "FORMAT:BORD SWAP", {}, Type::ByteOrder}));
    t.push_back(Make({"Enable Display", "DISP:ENAB", {}, Type::Setup, kSa, kBoolean, Integers({0}),
                      kKRTFeatureIndexNone, 0}));
    t.push_back(SweepTime("SWE:TIME {SweepTimeMS} MS"));
    t.push_back(SweepTime("SENS:SWE:TIME {SweepTimeMS} MS"));
    t.push_back(Make({"Source Power", "SOUR:POW", {}, Type::Setup, kVna, kProvidedOnly,
                      Dbm({30, 25, 20, 15, 10, 5, 0, -5, -10, -15, -20, -25, -30, -35, -40, -45, -50}), 0}));
    return t;
}

KRTFeature VnaSetting(std::string label, std::int32_t behavior, std::int32_t defaultIndex, std::vector<KRTValue> values)
{
    // The command and query stay empty: these features describe parameters and send nothing by
    // themselves.
    KRTFeature f = Make({std::move(label), {}, {}, Type::Setup, kAll, behavior, std::move(values), defaultIndex});
    // Row has no field for this rule, so it is set on the finished feature.
    f.unset = static_cast<std::int32_t>(KRTFeatureUnsetRule::Disallow);
    return f;
}

std::vector<KRTFeature> MakeVnaFeatures()
{
    return {
        VnaSetting("Start Frequency", kNormal, 0, Hertz({1e9})),
        VnaSetting("Stop Frequency", kNormal, 0, Hertz({6e9})),
        VnaSetting("Step", kNormal, 0, Hertz({100e6})),
        VnaSetting("Bandwidth", kNormal, 0, Hertz({1e3})),
        VnaSetting("Output Power", kProvidedOnly, 1, Dbm({10, 0, -10, -20, -30})),
    };
}

} // namespace

const std::vector<KRTFeature> KnownFeatureTable = MakeKnownFeatures();
// Bound to the same object that GetVnaFeatures returns. The binding itself happens during static
// initialisation, so code running that early must call the function instead.
const std::vector<KRTFeature>& VnaFeatureTable = GetVnaFeatures();

const std::vector<KRTFeature>& GetVnaFeatures()
{
    // The language builds a local static once, on the first call, even when several threads arrive
    // together.
    static const std::vector<KRTFeature> table = MakeVnaFeatures();
    return table;
}

const std::vector<KRTFeature>& GetKnownFeatures()
{
    // Returns the namespace-scope table itself, so unlike GetVnaFeatures it must not be used by
    // static initialisers that may run before this file's.
    return KnownFeatureTable;
}

} // namespace qel
