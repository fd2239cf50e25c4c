/*
 * Runs the SCPI scan functions against a simulated instrument and checks both their results and
 * the commands that reached it. Bind ties a feature set and the connection to the shared
 * SCPIState, which the later calls work on. The usual order is SCPIScanPrepareSetup to build the
 * command text, SCPIScanRunSetup to send it and learn the trace size, SCPIScanMeasure to fetch a
 * trace, and a getter to decode it. The trace tests fold the first steps into Prepare and script
 * the simulator's answer to "TRAC?" before measuring.
 */
#include "RVL/KRT/SCPI/SpectrumAnalyzer.h"

#include "RVL/KRT/KRTFeatureSet.h"
#include "RVL/KRT/KRTInterpreter.h"
#include "RVL/Visa/Visa.h"
#include "RVL/Visa/VisaConnection.h"

#include "support/ByteStrings.h"
#include "support/ErrorText.h"
#include "support/LogCapture.h"
#include "support/ScpiFeatureSets.h"
#include "support/ScpiSimulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace qel {
namespace {

using namespace std::chrono_literals;
using test::Floats;

// The framework builds a new fixture for each test, so scripted replies, recorded commands and
// collected errors do not carry over.
class SpectrumAnalyzer : public ::testing::Test
{
protected:
    // Runs once per suite, not per test. The derived fixture inherits it, so a run of both suites
    // calls Visa::Init twice.
    static void SetUpTestSuite() { ASSERT_TRUE(Visa::Init()); }

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test talks to a closed
        // connection.
        connection.Open();
        ASSERT_TRUE(connection.IsOpen());
        // Short waits: the simulator answers at once, and a missing answer
        // should cost a test little.
        state.timings.commandWait = 0ms;
        state.timings.queryTimeout = 500ms;
        state.timings.identifyTimeout = 500ms;
        state.timings.errorTimeout = 300ms;
        state.timings.modeRetryPause = 1ms;
        state.timings.modePollInterval = 1ms;
        state.timings.sweepPointsTimeout = 100ms;
        state.timings.sweepPointsPause = 1ms;
        state.timings.drainTimeout = 100ms;
        test::AcceptSimulatedAnalyzerSettings(sim);
    }
    // TearDown runs before the members are destroyed, so the connection closes while the simulator
    // still exists.
    void TearDown() override { connection.Close(); }

    // SCPIScanInit receives the address of the set, and callers often pass a temporary. The copy
    // in the fixture lives as long as the state that works with it.
    void Bind(const KRTFeatureSet& s)
    {
        set = s;
        SCPIScanInit(state, &connection, &set);
    }
    // Compares whole commands, parameters included: "INST:SEL?" and "INST:SEL SAN" are counted
    // apart.
    std::size_t Count(std::string_view command) const
    {
        auto all = sim.Commands();
        return static_cast<std::size_t>(std::ranges::count(all, std::string(command)));
    }

    // The order of these members matters: the connection takes its resource name from the
    // simulator, so the simulator has to be constructed first and destroyed later.
    test::ScpiSimulator sim{"QEL Technologies,SIM-1000,SN0001,1.0"};
    VisaConnection connection{sim.ResourceName(), [](std::string_view, int) { return true; }};
    KRTFeatureSet set;
    SCPIState state;
};

// The first three commas split and the rest belongs to the firmware, so "A,B,C,D,E" ends in "D,E".
// Quotes around the reply and blanks around a field are dropped. "A,," has three fields, one too
// few, and fails like an empty reply.
TEST_F(SpectrumAnalyzer, IdentifySplitsFourFieldsAndKeepsCommasInFirmware)
{
    struct Case
    {
        const char* reply;
        bool ok;
        SCPIIdentity identity;
    };
    const Case cases[] = {
        {"A,B,C,D,E", true, {"A", "B", "C", "D,E"}},
        {"\"Maker , Model X,  SN 7 ,1.2\"", true, {"Maker", "Model X", "SN 7", "1.2"}},
        {"A,B,C", false, {}},
        {"A,,", false, {}},
        {"", false, {}},
    };
    Bind(test::SimulatedAnalyzerFeatureSet());
    for (const Case& c : cases)
    {
        sim.On("*IDN?", test::ScpiReply::Text(c.reply));
        SCPIIdentity id;
        ASSERT_EQ(SCPIScanIdentify(state, id), c.ok) << c.reply;
        if (!c.ok)
            continue;
        EXPECT_EQ(id.manufacturer, c.identity.manufacturer);
        EXPECT_EQ(id.model, c.identity.model);
        EXPECT_EQ(id.serial, c.identity.serial);
        EXPECT_EQ(id.firmware, c.identity.firmware);
    }
    // A device that does not answer gives false after the identify timeout, just like a malformed
    // reply.
    sim.On("*IDN?", test::ScpiReply::Silence());
    SCPIIdentity id;
    EXPECT_FALSE(SCPIScanIdentify(state, id));
}

TEST_F(SpectrumAnalyzer, ErrorQueueCollectsEachErrorOnceAndStopsAtNoError)
{
    Bind(test::SimulatedAnalyzerFeatureSet());
    test::LogCapture log;
    sim.PushError(-113, "Undefined header");
    // Starting at -1 shows whether the count was written at all.
    std::int32_t n = -1;
    EXPECT_TRUE(SCPIScanCheckErrorQueue(state, &n));
    EXPECT_EQ(n, 1);
    ASSERT_EQ(state.errors.size(), 1u);
    EXPECT_EQ(state.errors[0].code, -113);
    EXPECT_EQ(state.errors[0].message, "Undefined header");
    EXPECT_EQ(log.Count("[SCAN] Device error [-113]: Undefined header"), 1u);
    // The first query returns the error and the second returns "no error", which ends the loop and
    // is not added to the list.
    EXPECT_EQ(Count("SYST:ERR?"), 2u);
}

TEST_F(SpectrumAnalyzer, SilentErrorQueryFailsAfterOneRead)
{
    Bind(test::SimulatedAnalyzerFeatureSet());
    sim.On("SYST:ERR?", test::ScpiReply::Silence());
    // The count pointer is optional. A silent device is asked once, as another query would cost a
    // further timeout.
    EXPECT_FALSE(SCPIScanCheckErrorQueue(state, nullptr));
    EXPECT_EQ(Count("SYST:ERR?"), 1u);
}

TEST_F(SpectrumAnalyzer, ErrorQueueThatNeverEmptiesEndsInFalseWithBoundedList)
{
    Bind(test::SimulatedAnalyzerFeatureSet());
    sim.ErrorForEver(-350, "Queue overflow");
    std::int32_t n = -1;
    // The loop stops at kSCPIMaxErrorQueueEntries; without a cap, an instrument that keeps
    // reporting would hold the scan for ever. The count is not written on failure, but the errors
    // read so far stay in the state.
    EXPECT_FALSE(SCPIScanCheckErrorQueue(state, &n));
    EXPECT_EQ(n, -1);
    EXPECT_EQ(state.errors.size(), kSCPIMaxErrorQueueEntries);
}

TEST_F(SpectrumAnalyzer, ErrorRepliesParseCodeAndMessage)
{
    struct Case
    {
        const char* reply;
        std::int32_t code;
        bool hasCode;
        const char* message;
    };
    // hasCode separates a real code 0, as in the "No error" reply, from a text without a number
    // such as "Busy". Without a comma the trimmed reply itself becomes the message, so "  -5"
    // gives code -5 and message "-5".
    const Case cases[] = {
        {"+0,\"No error\"", 0, true, "No error"},
        {"-222,\"Data out of range\"", -222, true, "Data out of range"},
        {"  -5", -5, true, "-5"},
        {"Busy", 0, false, "Busy"},
    };
    Bind(test::SimulatedAnalyzerFeatureSet());
    for (const Case& c : cases)
    {
        sim.On("SYST:ERR?", test::ScpiReply::Text(c.reply), 1);
        SCPIError e;
        // True means that a reply was read, even when it says "No error"; the caller has to look
        // at the code.
        ASSERT_TRUE(SCPIScanReadError(state, e)) << c.reply;
        EXPECT_EQ(e.code, c.code) << c.reply;
        EXPECT_EQ(e.hasCode, c.hasCode) << c.reply;
        EXPECT_EQ(e.message, c.message) << c.reply;
    }
}

TEST_F(SpectrumAnalyzer, ModeSwitchConfirmsQuotedNameOrChangesMode)
{
    Bind(test::SimulatedAnalyzerFeatureSet());
    // The reply is quoted and the mode name is not. The quotes must be dropped before comparing,
    // or the mode would be selected although it is already active.
    sim.On("INST:SEL?", test::ScpiReply::Text("\"SAN\""), 1);
    EXPECT_TRUE(SCPIScanSwitchMode(state, 0));
    EXPECT_EQ(Count("INST:SEL SAN"), 0u);

    sim.Accept("INST:SEL", "SPEC");
    // The argument is an index into the mode names: 0 is SAN and 1 is NA.
    EXPECT_TRUE(SCPIScanSwitchMode(state, 1));
    EXPECT_EQ(sim.Setting("INST:SEL"), "NA");
}

TEST_F(SpectrumAnalyzer, ModeNeverConfirmedPollsTwentyFiveTimesThenFails)
{
    Bind(test::SimulatedAnalyzerFeatureSet());
    // Without a use count this reply stays in place, so the instrument reports SPEC however often
    // it is asked.
    sim.On("INST:SEL?", test::ScpiReply::Text("SPEC"));
    test::LogCapture log;
    EXPECT_FALSE(SCPIScanSwitchMode(state, 0));
    EXPECT_EQ(Count("INST:SEL?"), 26u); // the first look and 25 polls
    EXPECT_TRUE(log.Contains("The device mode reported SPEC mode, expected SAN."));
}

TEST_F(SpectrumAnalyzer, ModeSwitchWithoutModeNamesSendsNothing)
{
    KRTFeatureSet s = test::SimulatedAnalyzerFeatureSet();
    s.mode_names.clear();
    Bind(s);
    // An instrument without named modes has nothing to switch, which counts as success and not as
    // a failure.
    EXPECT_TRUE(SCPIScanSwitchMode(state, 0));
    EXPECT_TRUE(sim.Commands().empty());
}

TEST_F(SpectrumAnalyzer, CheckFeaturesReportsMissingSweepAndFetch)
{
    // Only centre and span are present, so the report has to mix present and missing entries, and
    // one missing required feature is enough for false.
    KRTFeatureSet s;
    s.features.push_back(test::MakeFeature(KRTFeatureType::FrequencyCenter, "C", "FREQ:CENT 1"));
    s.features.push_back(test::MakeFeature(KRTFeatureType::FrequencySpan, "S", "FREQ:SPAN 1"));
    Bind(s);
    std::string report;
    EXPECT_FALSE(SCPIScanCheckFeatures(state, report));
    EXPECT_TRUE(report.starts_with("REQUIRED FEATURES:\nPresent: setting frequency center"));
    EXPECT_NE(report.find("MISSING: initiating single sweep (feature type \"sweep_init\")\n"), std::string::npos);
    EXPECT_NE(report.find("MISSING: fetching sweep data (feature type \"fetch_data\")\n"), std::string::npos);
    EXPECT_NE(report.find("RECOMMENDED FEATURES:\nMISSING: setting to spectrum analyzer mode"), std::string::npos);

    // Without a feature set the report is replaced, not appended to: the earlier text is still in
    // the string when the call starts.
    SCPIScanInit(state, &connection, nullptr);
    EXPECT_FALSE(SCPIScanCheckFeatures(state, report));
    EXPECT_EQ(report, "There is no feature set for this device. Please run SCPI Feature Discovery.");
}

TEST_F(SpectrumAnalyzer, SetupBlockJoinsPiecesWithColonsAndDropsEmptyOnes)
{
    KRTFeatureSet s;
    s.features.push_back(test::MakeFeature(KRTFeatureType::ByteOrder, "B", "SWE:POIN 1001"));
    s.features.push_back(test::MakeFeature(KRTFeatureType::FrequencyCenter, "C", ":FREQ:CENT 5000000"));
    // The placeholder names a variable that has no value, so the whole piece is left out instead
    // of being sent with a gap.
    s.features.push_back(test::MakeFeature(KRTFeatureType::FrequencySpan, "S", "FREQ:SPAN {Nothing}"));
    KRTFeature star = test::MakeFeature(KRTFeatureType::Setup, "Reset", "*RST");
    s.features.push_back(star);
    KRTFeature unset = test::MakeFeature(KRTFeatureType::Setup, "Attenuation", "ATT {Att}");
    unset.variable_name = "Att";
    unset.variable_auto_name = "Att_Auto";
    unset.values = {KRTValue(std::int64_t{10})};
    s.features.push_back(unset);
    Bind(s);
    // Marking the setting as unset overrides the listed value 10, so "ATT 10" is not sent.
    state.settings["Attenuation"] = {KRTValue(KRTFeatureUnset{}), -1};
    ASSERT_TRUE(SCPIScanPrepareSetup(state));
    // Pieces are joined with semicolons and the line ends in a newline. "SWE:POIN 1001" gains a
    // colon, because after a semicolon SCPI continues at the current header level and the colon
    // returns to the root. ":FREQ:CENT" keeps the one it has, and "*RST" gets none, as common
    // commands take no colon.
    EXPECT_EQ(state.setupBlock, ":SWE:POIN 1001;:FREQ:CENT 5000000;*RST\n");
    EXPECT_EQ(state.interpreter->GetVariable("Att_Auto").index(), KRTValue::kUnset);
}

TEST_F(SpectrumAnalyzer, SetupFromStartStopGivesCenterSpanRangeAndCommands)
{
    Bind(test::SimulatedAnalyzerFeatureSet());
    state.settings["Frequency Start"] = {KRTValue(Frequency{10e6}), -1};
    state.settings["Frequency Stop"] = {KRTValue(Frequency{110e6}), -1};
    state.settings["Reference Level"] = {KRTValue(DecibelMilliwatts{-10.0f}), -1};
    ASSERT_TRUE(SCPIScanPrepareSetup(state));
    // Centre is (10 MHz + 110 MHz) / 2 = 60 MHz and span is 110 - 10 = 100 MHz. They are written
    // as plain digits, without exponent or decimal point.
    EXPECT_EQ(state.setupBlock, ":FREQ:CENT 60000000;:FREQ:SPAN 100000000;:SWE:POIN 1001;:DISP:TRAC:Y:RLEV -10\n");
    EXPECT_EQ(state.sweepPointsQuery, "SWE:POIN?\n");
    // The sweep and fetch commands carry no line end, unlike the points query above, because they
    // are later sent together as one line.
    EXPECT_EQ(state.sweepCommand, "INIT:IMM");
    EXPECT_EQ(state.fetchCommand, "TRAC? TRACE1");
    double start = 0, stop = 0;
    // Goes back from centre and span to the edges: 60 MHz plus and minus 50 MHz.
    SCPIScanGetFrequencyRange(state, start, stop);
    EXPECT_DOUBLE_EQ(start, 10e6);
    EXPECT_DOUBLE_EQ(stop, 110e6);

    ASSERT_TRUE(SCPIScanRunSetup(state));
    EXPECT_EQ(sim.Setting("FREQ:CENT"), "60000000");
    EXPECT_EQ(state.sweepPoints, 1001u);
    // 1001 points of 4 bytes each.
    EXPECT_EQ(state.expectedDataSize, 4004u);
    EXPECT_TRUE(state.errors.empty());
}

TEST_F(SpectrumAnalyzer, RejectedSetupIsLoggedAndStillCounts)
{
    KRTFeatureSet s = test::SimulatedAnalyzerFeatureSet();
    // The index relies on the order of features in the shared set: entry 2 has to be the centre
    // frequency.
    s.features[2].command = "FREQ:CENTRE {FrequencyCenter}"; // a header the instrument lacks
    Bind(s);
    state.settings["Frequency Start"] = {KRTValue(Frequency{1e6}), -1};
    state.settings["Frequency Stop"] = {KRTValue(Frequency{2e6}), -1};
    test::LogCapture log;
    ASSERT_TRUE(SCPIScanPrepareSetup(state));
    // A command the device rejects does not fail the setup. The error is logged and kept in the
    // state, and the scan goes on with whatever the instrument accepted.
    ASSERT_TRUE(SCPIScanRunSetup(state));
    ASSERT_EQ(state.errors.size(), 1u);
    EXPECT_TRUE(log.Contains("[SCAN] Setup block rejected by device [-113]: Undefined header"));
}

TEST_F(SpectrumAnalyzer, UnreadableSweepPointsThrowAfterTenReads)
{
    Bind(test::SimulatedAnalyzerFeatureSet());
    sim.On("SWE:POIN?", test::ScpiReply::Silence());
    ASSERT_TRUE(SCPIScanPrepareSetup(state));
    // A points query that gets no answer is an exception, not a false return. A feature set
    // without such a query is different: there the setup succeeds and leaves the data size at
    // zero.
    EXPECT_TRUE(test::ErrorText([&] { SCPIScanRunSetup(state); })
                    .ends_with("The analyzer is not responding to commands. (sweep points cannot be read)"));
    // Waiting for the answer does not send the query again.
    EXPECT_EQ(Count("SWE:POIN?"), 1u);
}

TEST_F(SpectrumAnalyzer, QueryOfUnknownHeaderLogsTheDeviceError)
{
    Bind(test::SimulatedAnalyzerFeatureSet());
    test::LogCapture log;
    // The marker shows that a failed query leaves the caller's string alone.
    std::string reply = "kept";
    EXPECT_FALSE(SCPIScanQuery(state, "NOSUCH?", reply, false));
    EXPECT_EQ(reply, "kept");
    EXPECT_TRUE(log.Contains("Device error: [-113] Undefined header\nSummary: Possibly an incorrect command."));
    // The failed query must not leave an error or a late reply behind that the next one would pick
    // up. The answer comes back without its line end.
    EXPECT_TRUE(SCPIScanQuery(state, "SWE:POIN?", reply, false));
    EXPECT_EQ(reply, "1001");
}

// --- trace measurement ---

class SpectrumAnalyzerMeasure : public SpectrumAnalyzer
{
protected:
    // May be called again within a test to change formats on the same connection. A failed
    // assertion in here only leaves this helper; the failure is recorded, but the calling test
    // runs on.
    void Prepare(KRTBlockFormat block, KRTValueFormat value, std::int32_t additional = -1)
    {
        KRTFeatureSet s = test::SimulatedAnalyzerFeatureSet(block, value);
        s.additional_characters = additional;
        Bind(s);
        ASSERT_TRUE(SCPIScanPrepareSetup(state));
        ASSERT_TRUE(SCPIScanRunSetup(state));
    }
};

TEST_F(SpectrumAnalyzerMeasure, SweepAndFetchGoOutAsOneLine)
{
    Prepare(KRTBlockFormat::LengthPrefixedBinary, KRTValueFormat::NativeFloat32);
    // 100 values against 1001 configured points, so a result sized by the setup would show.
    sim.On("TRAC?", test::ScpiReply::Block(Floats(std::vector<float>(100, -50.0f))));
    ASSERT_TRUE(SCPIScanMeasure(state));
    auto commands = sim.Commands();
    // The indexes below subtract from an unsigned size, which would wrap around on a shorter list.
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[commands.size() - 3], "INIT:IMM");
    // *WAI holds the fetch back until the sweep has finished; without it the trace could still be
    // the previous one.
    EXPECT_EQ(commands[commands.size() - 2], "*WAI");
    EXPECT_EQ(commands.back(), "TRAC? TRACE1");
    std::uint64_t n = 0;
    ASSERT_TRUE(SCPIScanGetSweepPoints(state, n));
    EXPECT_EQ(n, 100u); // the block's count, not the 1001 configured
    std::vector<float> values;
    ASSERT_TRUE(SCPIScanGetMeasValues(state, values));
    EXPECT_EQ(values, std::vector<float>(100, -50.0f));
}

TEST_F(SpectrumAnalyzerMeasure, BinaryValueFormatsDecode)
{
    struct Case
    {
        KRTValueFormat format;
        std::string bytes;
        float expected;
    };
    // The native bytes are copied from real variables, so they follow the byte order of the host,
    // and the swapped double is the same bytes reversed.
    const double ten = 10.0;
    std::string nativeDouble(8, '\0');
    std::memcpy(nativeDouble.data(), &ten, 8);
    std::string swappedDouble(nativeDouble.rbegin(), nativeDouble.rend());
    const float minusThree = -3.0f;
    std::string nativeFloat(4, '\0');
    std::memcpy(nativeFloat.data(), &minusThree, 4);
    // 10.0f is 0x41200000, written here with its high byte first. The explicit length 4 keeps the
    // two zero bytes, which would otherwise end the string.
    const Case cases[] = {
        {KRTValueFormat::SwappedFloat32, std::string("\x41\x20\x00\x00", 4), 10.0f},
        {KRTValueFormat::NativeFloat32, nativeFloat, -3.0f},
        {KRTValueFormat::NativeFloat64, nativeDouble, 10.0f},
        {KRTValueFormat::SwappedFloat64, swappedDouble, 10.0f},
    };
    for (const Case& c : cases)
    {
        Prepare(KRTBlockFormat::LengthPrefixedBinary, c.format);
        sim.On("TRAC?", test::ScpiReply::Block(c.bytes));
        ASSERT_TRUE(SCPIScanMeasure(state));
        std::vector<float> values;
        ASSERT_TRUE(SCPIScanGetMeasValues(state, values));
        // Eight bytes have to become one value; a decoder that took a double for two floats would
        // return two.
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0], c.expected) << static_cast<int>(c.format);
    }
}

TEST_F(SpectrumAnalyzerMeasure, AsciiTracesParseNumbersAndSkipTheRest)
{
    struct Case
    {
        const char* reply;
        bool ok;
        std::vector<float> values;
    };
    // Quotes, units and either separator are skipped, so "1.0e1 dBm;2" gives 10 and 2. A number
    // too large for the format, like 1e999, is left out while its neighbours stay. A reply without
    // any number is a failure, not an empty trace.
    const Case cases[] = {
        {"-10.5,-20.25,-30", true, {-10.5f, -20.25f, -30.0f}},
        {"\"1.0e1 dBm;2\"", true, {10.0f, 2.0f}},
        {"1e999,5,abc", true, {5.0f}},
        {",,,", false, {}},
    };
    state.timings.queryTimeout = 200ms; // a text trace is read until a short read
    for (const Case& c : cases)
    {
        Prepare(KRTBlockFormat::Ascii, KRTValueFormat::NativeFloat32);
        sim.On("TRAC?", test::ScpiReply::Text(c.reply));
        // Fetching succeeds even for ",,,": the text is not judged until the getter parses it.
        ASSERT_TRUE(SCPIScanMeasure(state)) << c.reply;
        std::vector<float> values;
        EXPECT_EQ(SCPIScanGetMeasValues(state, values), c.ok) << c.reply;
        if (c.ok)
        {
            EXPECT_EQ(values, c.values) << c.reply;
        }
    }
}

TEST_F(SpectrumAnalyzerMeasure, VnaPairsValuesAndIgnoresAnOddLastOne)
{
    Prepare(KRTBlockFormat::LengthPrefixedBinary, KRTValueFormat::NativeFloat32);
    // Five floats make the pairs (1,2) and (3,4); the fifth has no imaginary part and is dropped.
    sim.On("TRAC?", test::ScpiReply::Block(Floats({1, 2, 3, 4, 5})));
    ASSERT_TRUE(SCPIScanMeasure(state));
    std::vector<std::complex<float>> points;
    ASSERT_TRUE(SCPIScanGetVNAMeasValues(state, points));
    EXPECT_EQ(points, (std::vector<std::complex<float>>{{1, 2}, {3, 4}}));
}

TEST_F(SpectrumAnalyzerMeasure, AsciiVnaTraceIsReadAsTextNotAsBinary)
{
    state.timings.queryTimeout = 200ms;
    // The value format claims doubles, but for a text block it must be ignored: the nine
    // characters of the reply would otherwise pass for one double and a spare byte.
    Prepare(KRTBlockFormat::Ascii, KRTValueFormat::NativeFloat64);
    sim.On("TRAC?", test::ScpiReply::Text("1,2,3,4,5"));
    ASSERT_TRUE(SCPIScanMeasure(state));
    std::vector<std::complex<float>> points;
    ASSERT_TRUE(SCPIScanGetVNAMeasValues(state, points));
    EXPECT_EQ(points, (std::vector<std::complex<float>>{{1, 2}, {3, 4}}));
}

TEST_F(SpectrumAnalyzerMeasure, UnknownValueFormatFailsConversionWithType255)
{
    KRTFeatureSet s = test::SimulatedAnalyzerFeatureSet();
    // The message shows 255, which is what -1 becomes as an unsigned byte.
    s.value_format = -1;
    Bind(s);
    ASSERT_TRUE(SCPIScanPrepareSetup(state));
    sim.On("TRAC?", test::ScpiReply::Block("abcdefgh"));
    // The block's length header is enough to fetch it; the value format comes into play in the
    // getter, which is where the exception is raised.
    ASSERT_TRUE(SCPIScanMeasure(state));
    std::vector<float> values;
    EXPECT_TRUE(test::ErrorText([&] { SCPIScanGetMeasValues(state, values); })
                    .ends_with("The data format received from the device is unrecognised. (TYPE: 255). Please "
                               "contact support."));
}

TEST_F(SpectrumAnalyzerMeasure, MalformedBlocksFailAndLeaveTheNextMeasurementClean)
{
    const std::string good = Floats({-1, -2});
    struct Case
    {
        const char* name;
        test::ScpiReply reply;
    };
    // After the # comes the number of length digits, then the length. "#212" announces 12 bytes
    // but 8 follow, and "#9999999999" has nine digits that announce 999999999 bytes.
    const Case cases[] = {
        {"no digit", test::ScpiReply::Raw("#A123\n")},
        {"zero length", test::ScpiReply::Raw("#0\n")},
        {"shorter than header", test::ScpiReply::Raw("#212" + good + "\n")},
        {"beyond the cap", test::ScpiReply::Raw("#9999999999" + good + "\n")},
    };
    Prepare(KRTBlockFormat::LengthPrefixedBinary, KRTValueFormat::NativeFloat32);
    for (const Case& c : cases)
    {
        sim.On("TRAC?", c.reply, 1);
        EXPECT_FALSE(SCPIScanMeasure(state)) << c.name;
        // A good trace follows each bad one on the same connection. Bytes left over from the bad
        // reply would be taken for the start of this block.
        sim.On("TRAC?", test::ScpiReply::Block(good), 1);
        ASSERT_TRUE(SCPIScanMeasure(state)) << c.name;
        std::vector<float> values;
        ASSERT_TRUE(SCPIScanGetMeasValues(state, values));
        EXPECT_EQ(values, (std::vector<float>{-1, -2})) << c.name;
    }
}

TEST_F(SpectrumAnalyzerMeasure, TrailingBytesAfterABlockAreConsumed)
{
    // The 3 is the number of bytes that follow the data, here the "\r\n\n" behind each block.
    Prepare(KRTBlockFormat::LengthPrefixedBinary, KRTValueFormat::NativeFloat32, 3);
    // Two rounds are needed: bytes left unread by the first would only show when the second reads
    // its header. "#14" is one length digit and 4 bytes, a single float.
    for (float v : {-7.0f, -8.0f})
    {
        sim.On("TRAC?", test::ScpiReply::Raw("#14" + Floats({v}) + "\r\n\n"), 1);
        ASSERT_TRUE(SCPIScanMeasure(state));
        std::vector<float> values;
        ASSERT_TRUE(SCPIScanGetMeasValues(state, values));
        EXPECT_EQ(values, std::vector<float>{v});
    }
}

TEST_F(SpectrumAnalyzerMeasure, UnprefixedBlockLearnsItsSizeFromTheFirstTrace)
{
    KRTFeatureSet s = test::SimulatedAnalyzerFeatureSet(KRTBlockFormat::UnprefixedBinary);
    // Entry 4 of the shared set has to be the sweep points feature.
    s.features[4].command_query.clear(); // no sweep-points query: size unknown
    s.additional_characters = 0;
    Bind(s);
    state.timings.queryTimeout = 200ms;
    ASSERT_TRUE(SCPIScanPrepareSetup(state));
    ASSERT_TRUE(SCPIScanRunSetup(state));
    EXPECT_EQ(state.expectedDataSize, 0u);
    std::vector<float> trace(300, -42.0f);
    // Without a header nothing in the reply tells its length. The reply has no use count, so it
    // serves both measurements below.
    sim.On("TRAC?", test::ScpiReply::Raw(Floats(trace)));
    ASSERT_TRUE(SCPIScanMeasure(state));
    // The first trace sets the size, 300 values of 4 bytes, and the second measurement starts with
    // it known.
    EXPECT_EQ(state.expectedDataSize, 1200u);
    ASSERT_TRUE(SCPIScanMeasure(state));
    std::vector<float> values;
    ASSERT_TRUE(SCPIScanGetMeasValues(state, values));
    EXPECT_EQ(values, trace);
}

TEST_F(SpectrumAnalyzerMeasure, MissingFetchCommandIsLoggedAndSendsNothing)
{
    // Bind alone leaves the fetch command empty, since SCPIScanPrepareSetup is what fills it in.
    // The check comes before any sending, so not even a sweep is started.
    Bind(test::SimulatedAnalyzerFeatureSet());
    test::LogCapture log;
    EXPECT_FALSE(SCPIScanMeasure(state));
    EXPECT_TRUE(log.Contains("[SCAN] No fetch command (Trace Data query) is configured for this device."));
    EXPECT_TRUE(sim.Commands().empty());
}

} // namespace
} // namespace qel
