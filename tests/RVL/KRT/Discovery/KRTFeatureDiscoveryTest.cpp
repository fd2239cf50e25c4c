/*
 * Runs feature discovery against a simulated SCPI instrument and checks what it sends, logs and
 * keeps. The fixture joins a ScpiSimulator to a VisaConnection and hands that to a
 * KRTFeatureDiscovery. A test scripts the simulator's replies first, because the discovery starts
 * sending as soon as it is started, then passes candidates and a mode mask to Run, which waits for
 * the end and stores the log. The assertions then compare three records: the simulator's command
 * list, the log text and the discovery's result. Candidates mostly come from the known feature
 * table, by position or by command.
 */
#include "RVL/KRT/Discovery/KRTFeatureDiscovery.h"

#include "RVL/Base/Error.h"

#include "RVL/KRT/KnownFeatures.h"
#include "RVL/Visa/Visa.h"
#include "RVL/Visa/VisaConnection.h"
#include "RVL/Visa/VisaError.h"

#include "support/ScpiDiscovery.h"
#include "support/ScpiFeatureSets.h"
#include "support/ScpiSimulator.h"

#include <qelvisa/qelvisa.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <map>

namespace qel {
namespace {

using namespace std::chrono_literals;

// The search resumes one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa". An empty part matches at each position including the end and gives text.size() +
// 1.
std::size_t Count(const std::string& text, std::string_view part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The commands that begin with `prefix`, in the order they arrived.
std::vector<std::string> Sent(const test::ScpiSimulator& sim, std::string_view prefix)
{
    std::vector<std::string> out;
    for (const std::string& c : sim.Commands())
        if (c.starts_with(prefix))
            out.push_back(c);
    return out;
}

// The index is a position in the known feature table and is not range checked. Inserting or moving
// a row there changes which candidate the numbers in these tests pick.
const KRTFeature& Row(std::size_t i)
{
    return GetKnownFeatures()[i];
}

// A connection that fails with a VISA error on the first writes that begin
// with a given text, and passes everything else to the simulator.
class FaultyConnection : public Connection
{
public:
    // Holds a reference, so the wrapped connection has to outlive this object, and it has to be
    // opened by the test because Open below does not pass the call on.
    explicit FaultyConnection(Connection& inner) : m_inner(inner) {}
    // Adds to what is left for the prefix: a new entry starts at 0, and a second call with the
    // same text raises the count instead of replacing it.
    void FailWrites(std::string prefix, int times) { m_faults[std::move(prefix)] += times; }

    std::size_t Write(const void* data, std::size_t size) override
    {
        // The view is built from the given size, so the buffer needs no terminating NUL.
        const std::string_view text(static_cast<const char*>(data), size);
        for (auto& [prefix, left] : m_faults)
            if (left > 0 && text.starts_with(prefix))
            {
                // The count drops before the throw, so a failure is used up by the write it hits.
                // With a count of 2 the third write of that text reaches the simulator; the two
                // that failed leave no trace in its command list.
                --left;
                throw VisaError(VI_ERROR_IO);
            }
        return m_inner.Write(data, size);
    }
    std::size_t Read(void* buffer, std::size_t capacity, std::chrono::nanoseconds timeout) override
    {
        return m_inner.Read(buffer, capacity, timeout);
    }
    std::string ReadAll(std::chrono::nanoseconds timeout) override { return m_inner.ReadAll(timeout); }
    // Opening and closing stay with the fixture, which owns the real connection. Reporting open
    // and reachable without asking lets a run get as far as the writes that are meant to fail.
    bool Open() override { return true; }
    void Close() override {}
    bool IsOpen() override { return true; }
    bool IsReachable() override { return true; }

private:
    Connection& m_inner;
    std::map<std::string, int> m_faults;
};

class Discovery : public ::testing::Test
{
protected:
    // Runs once before the suite's first fixture is built, so the connections opened by the tests
    // find VISA initialised.
    static void SetUpTestSuite() { ASSERT_TRUE(Visa::Init()); }

    Discovery()
    {
        // A run that gets past identification includes a query interruption test, and the
        // simulator has to be set up for it beforehand. The resulting error can be read back
        // through GetInterruptedQueryError.
        sim.InterruptRepeatedQueries();
        test::MakeFast(discovery);
        discovery.connection = &connection;
    }
    // This body runs before the members are destroyed, so the connection closes while the
    // discovery object still exists. A test should see its run end before it returns.
    ~Discovery() override { connection.Close(); }

    // Separate from the constructor because one test hands over a connection that was never
    // opened.
    void Open() { ASSERT_TRUE(connection.Open()); }

    // Blocks until the run has ended and returns its final state. The log is taken out of the
    // discovery and kept in the fixture, so tests read the log member afterwards. The connection
    // is left as the test set it, which lets a test put a FaultyConnection in between first. A
    // second Start is refused, so this works once per fixture.
    std::int32_t Run(std::vector<KRTFeature> candidates, std::int32_t modeMask = kKRTModeAll)
    {
        discovery.candidates = std::move(candidates);
        discovery.modeMask = modeMask;
        discovery.Start();
        const std::int32_t state = test::WaitForEnd(discovery);
        log = discovery.TakeLog();
        return state;
    }

    // Gives the first feature with this label, or null when the run kept none. The pointer leads
    // into the discovery's own result, so it must not outlive that.
    const KRTFeature* Found(std::string_view label) const
    {
        const auto& features = discovery.GetResult().features;
        const auto it = std::find_if(features.begin(), features.end(), [&](const KRTFeature& f) { return f.label == label; });
        return it == features.end() ? nullptr : &*it;
    }

    // Declaration order matters: the connection asks the simulator for its resource name while it
    // is being built, so the simulator has to come first. Destruction runs the other way round and
    // removes the simulator last.
    test::ScpiSimulator sim{"QEL Technologies,SIM-1000,SN0001,1.0"};
    VisaConnection connection{sim.ResourceName(), [](std::string_view, int) { return true; }};
    KRTFeatureDiscovery discovery;
    std::string log;
};

struct ErrorCase
{
    // Without a code in the reply, hasCode is false and code is expected to be 0, so a 0 alone
    // does not prove that the instrument sent one.
    std::string reply;
    bool hasCode;
    std::int32_t code;
    std::string message;
};

TEST(DiscoveryErrorReply, RepliesAreSplitIntoCodeAndMessage)
{
    // Trailing whitespace goes, and so do quotes around the whole reply, but quotes around the
    // message alone stay. The message begins right after the comma, so the -410 row keeps its
    // leading space. Without a comma it is the whole text: "-5" yields code -5 and message "-5". A
    // lone quote is no pair and stays. Numbers beyond 32 bits end at the nearest limit, 2147483647
    // or -2147483648, instead of wrapping.
    const std::vector<ErrorCase> cases = {
        {"+0,\"No error\"\n", true, 0, "\"No error\""},
        {"-113,\"Undefined header\"\r\n", true, -113, "\"Undefined header\""},
        {"-410, \"Query INTERRUPTED\"  \n", true, -410, " \"Query INTERRUPTED\""},
        {"\"No error\"\n", false, 0, "No error"},
        {"\"-113,quoted whole\"\n", true, -113, "quoted whole"},
        {"No error\n", false, 0, "No error"},
        {"\"\n", false, 0, "\""},
        {"\n", false, 0, ""},
        {"-5", true, -5, "-5"},
        {"99999999999999999999,huge", true, 2147483647, "huge"},
        {"-99999999999999999999,huge", true, -2147483648, "huge"},
    };
    for (const ErrorCase& c : cases)
    {
        SCOPED_TRACE(c.reply);
        const KRTFeatureDiscoveryScpiError e = ParseScpiErrorReply(c.reply);
        EXPECT_EQ(e.hasCode, c.hasCode);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.message, c.message);
    }
}

TEST_F(Discovery, PlusZeroWithQuotedMessageEndsTheErrorQueueDrainAtOnce)
{
    Open();
    sim.SetNoErrorReply("+0,\"No error\"");
    // With no candidates the run consists of its opening steps alone, which makes the command list
    // and the log predictable from the first entry.
    ASSERT_EQ(Run({}), KRTFeatureDiscovery::Finished) << log;
    EXPECT_TRUE(discovery.GetNoErrorReply().hasCode);
    EXPECT_EQ(discovery.GetNoErrorReply().code, 0);
    EXPECT_EQ(discovery.GetNoErrorReply().message, "\"No error\"");
    const std::vector<std::string> commands = sim.Commands();
    // Has to stop the test when it fails, because the comparison below forms begin() + 6.
    ASSERT_GE(commands.size(), 6u);
    // A single SYST:ERR? between the second *CLS and the invalid command shows that the first +0
    // reply ended the drain. The second SYST:ERR? fetches the error which the invalid command
    // caused.
    EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 6),
              (std::vector<std::string>{"*CLS", "*IDN?", "*CLS", "SYST:ERR?", "DAVUDORORODEV", "SYST:ERR?"}));
    EXPECT_TRUE(log.starts_with("STARTED DISCOVERY\n=================\nIdentification test... \n"
                                "QEL Technologies,SIM-1000,SN0001,1.0\n\nError code detection test... \n"
                                "Invalid command test... Success\nQuery interruption test... Success\n"
                                "Getting device default settings... Done.\n"))
        << log;
    EXPECT_TRUE(log.ends_with("\n=================\nFINISHED DISCOVERY\n"));
    EXPECT_EQ(discovery.GetIdentity(), "QEL Technologies,SIM-1000,SN0001,1.0\n");
    // The interrupted query's error keeps the quotes of its message.
    EXPECT_EQ(discovery.GetInterruptedQueryError().code, -410);
    EXPECT_EQ(discovery.GetInterruptedQueryError().message, "\"Query INTERRUPTED\"");
}

TEST_F(Discovery, UndefinedHeaderErrorKeepsItsQuotesAndCountsAsError)
{
    Open();
    // SendLine and GetError are called directly, without Start, so this checks the error handling
    // apart from the sequence of a run.
    discovery.SendLine("DAVUDORORODEV");
    const KRTFeatureDiscoveryScpiError e = discovery.GetError(5s);
    EXPECT_EQ(e.code, -113);
    EXPECT_EQ(e.message, "\"Undefined header\"");
    EXPECT_TRUE(discovery.IsError(e));
    // Without a code, only the instrument's own no-error text is no error.
    EXPECT_FALSE(discovery.IsError({"", 0, false}));
    // No run has learnt this instrument's no-error reply yet, so the words "No error" without a
    // code still count as an error. A reply with a code does not depend on that text.
    EXPECT_TRUE(discovery.IsError({"No error", 0, false}));
}

TEST_F(Discovery, SilentInstrumentFailsAtIdentificationWithoutTryingCandidates)
{
    Open();
    sim.On("*IDN?", test::ScpiReply::Silence());
    // Shortens the wait for a reply that will not come, so the failure arrives after about 300 ms.
    discovery.Timings().identifyTimeout = 300ms;
    ASSERT_EQ(Run(GetKnownFeatures()), KRTFeatureDiscovery::Failed);
    EXPECT_NE(log.find("Encountered an error: "), std::string::npos);
    EXPECT_NE(log.find("The device failed to respond to the identification query \"*IDN?\". Please check the "
                       "connection."),
              std::string::npos)
        << log;
    // The exact list matters: after the unanswered *IDN? neither an error queue query nor a
    // candidate follows.
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"*CLS", "*IDN?"}));
}

TEST_F(Discovery, MissingOrUnopenedConnectionFailsWithoutTouchingTheInstrument)
{
    // Never opened: the dialog may hand it over all the same.
    EXPECT_EQ(Run(GetKnownFeatures()), KRTFeatureDiscovery::Failed);
    EXPECT_NE(log.find("There is no open connection to the device under discovery."), std::string::npos) << log;

    // The second way to have no connection: the pointer was not assigned at all. In both cases
    // Start itself does not throw; the failure shows in the final state and the log.
    KRTFeatureDiscovery none;
    none.candidates = GetKnownFeatures();
    none.Start();
    EXPECT_EQ(test::WaitForEnd(none), KRTFeatureDiscovery::Failed);
    EXPECT_NE(none.TakeLog().find("There is no open connection"), std::string::npos);
    EXPECT_EQ(sim.Connections(), 0u);
    EXPECT_TRUE(sim.Commands().empty());
}

TEST_F(Discovery, CancelDuringACandidateEndsCancelled)
{
    Open();
    // Started by hand instead of through Run, which would block until the end and leave no moment
    // to cancel.
    discovery.candidates = GetKnownFeatures();
    discovery.Start();
    // Waiting for this command places the cancel in the middle of the candidates, after
    // identification and the error tests. The missing SYST:LANG below shows that the run did not
    // carry on through the list.
    ASSERT_TRUE(sim.WaitForCommand("AAAAAAA", 60s));
    discovery.Cancel();
    EXPECT_EQ(test::WaitForEnd(discovery), KRTFeatureDiscovery::Cancelled);
    log = discovery.TakeLog();
    EXPECT_NE(log.find("Encountered an error: "), std::string::npos);
    EXPECT_TRUE(log.ends_with("discovery was cancelled\n")) << log;
    EXPECT_TRUE(Sent(sim, "SYST:LANG").empty());
}

TEST_F(Discovery, DestroyingARunningDiscoveryCancelsAndWaits)
{
    Open();
    // A separate object on the heap, so it can be destroyed in mid-run while the fixture's
    // connection and simulator live on to show what still arrives.
    auto running = std::make_unique<KRTFeatureDiscovery>();
    test::MakeFast(*running);
    running->connection = &connection;
    running->candidates = GetKnownFeatures();
    running->Start();
    ASSERT_TRUE(sim.WaitForCommand("*IDN?", 60s));
    running.reset(); // returns once the worker has ended
    // What the worker wrote before it ended may still be on its way; a marker
    // sent after it arrives behind all of it.
    constexpr std::string_view marker = "TEST:MARKER\n";
    connection.Write(marker.data(), marker.size());
    ASSERT_TRUE(sim.WaitForCommand("TEST:MARKER", 60s));
    // The count includes the marker, so one more command within the next 300 ms would come from a
    // worker that outlived its object. The wait is expected to time out.
    const std::size_t after = sim.Commands().size();
    EXPECT_FALSE(sim.WaitForCommands(after + 1, 300ms));
}

TEST_F(Discovery, StartingTwiceIsRefused)
{
    Open();
    Run({});
    // The first run has already ended here, so the refusal is not about overlapping runs: a
    // discovery object serves one run.
    EXPECT_THROW(discovery.Start(), Error);
}

// Teaches the simulator three commands and returns a DiscoveryOnly candidate for each, with the
// command text as its label too. As the instrument accepts them, a failure in these tests can come
// only from the FaultyConnection.
std::vector<KRTFeature> ThreePrerequisites(test::ScpiSimulator& sim)
{
    std::vector<KRTFeature> list;
    for (const char* command : {"CMDA", "CMDB", "CMDC"})
    {
        sim.Accept(command, "");
        list.push_back(test::MakeFeature(KRTFeatureType::DiscoveryOnly, command, command));
    }
    return list;
}

TEST_F(Discovery, FourCommunicationFailuresAreRetriedAcrossTheWholeRun)
{
    Open();
    FaultyConnection faulty(connection);
    discovery.connection = &faulty;
    // Two failures on each of two commands make four in total. No command fails more than twice,
    // so together with the next test this shows that the limit applies to the run and not to a
    // single command.
    faulty.FailWrites("CMDA", 2);
    faulty.FailWrites("CMDB", 2);
    ASSERT_EQ(Run(ThreePrerequisites(sim)), KRTFeatureDiscovery::Finished) << log;
    EXPECT_EQ(Count(log, "\nRetrying...\n"), 4u);
    EXPECT_EQ(Count(log, "Success:\n"), 3u);
}

TEST_F(Discovery, TheFifthCommunicationFailureEndsTheRun)
{
    Open();
    FaultyConnection faulty(connection);
    discovery.connection = &faulty;
    faulty.FailWrites("CMDA", 2);
    faulty.FailWrites("CMDB", 2);
    // Fails just once on its own command, but it is the fifth failure of the run (2 + 2 + 1). It
    // ends the run without another "Retrying..." line, so the log still holds four.
    faulty.FailWrites("CMDC", 1);
    ASSERT_EQ(Run(ThreePrerequisites(sim)), KRTFeatureDiscovery::Failed);
    EXPECT_EQ(Count(log, "\nRetrying...\n"), 4u);
    EXPECT_TRUE(log.ends_with("Failed to communicate with the device under discovery\n")) << log;
}

TEST_F(Discovery, ModeCandidateForEveryModeIsReportedInvalid)
{
    Open();
    // The simulator would accept the command, so its absence from the command list below comes
    // from the check on the candidate and not from a refusal.
    sim.Accept("INST", "SA");
    KRTFeature everyMode = Row(4);
    // A setter selects one mode and must carry one mode bit; with kKRTModeAll it claims 32. Row 3
    // may keep that mask because it is the mode query. The "#1" in the message is the zero-based
    // position in the candidate list, and the run goes on to finish.
    everyMode.modes = kKRTModeAll;
    ASSERT_EQ(Run({Row(3), everyMode}), KRTFeatureDiscovery::Finished) << log;
    EXPECT_NE(log.find("Invalid feature: #1 \"Mode\" has the \"mode\" feature type but has been assigned 32 device "
                       "modes, we expect 1.\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(Sent(sim, "INST SA").empty());
}

TEST_F(Discovery, SetupValuesAreTriedInTurnThenTheReadBack)
{
    Open();
    // Starts at 20 and accepts 0, 10 and 20, while the candidate's values go up to 30. Of the five
    // writes 0, 10, 20, 30 and 20 just the 30 is refused, which gives the "4/5" in the log.
    sim.Accept("POW:RF:ATT", "20", {"0", "10", "20"});
    ASSERT_EQ(Run({Row(26)}, kKRTModeBitSpectrumAnalyzer), KRTFeatureDiscovery::Finished) << log;
    // The trailing space in the prefix keeps the query "POW:RF:ATT?" and the auto setter
    // "POW:RF:ATT:AUTO" out of the list.
    EXPECT_EQ(Sent(sim, "POW:RF:ATT "), (std::vector<std::string>{"POW:RF:ATT 0", "POW:RF:ATT 10", "POW:RF:ATT 20",
                                                                  "POW:RF:ATT 30", "POW:RF:ATT 20"}));
    EXPECT_NE(log.find("+ Discovered setter \"POW:RF:ATT {Setup_Attenuation}\" (passed 4/5 test values)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("+ Discovered query \"POW:RF:ATT?\"\n"), std::string::npos);
    EXPECT_NE(log.find("- Couldn't find auto setter \"POW:RF:ATT:AUTO {Setup_Attenuation_Auto}\"\n"),
              std::string::npos);
    const KRTFeature* f = Found("Attenuation");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->command, "POW:RF:ATT {Setup_Attenuation}");
    EXPECT_EQ(f->variable_name, "Setup_Attenuation");
    EXPECT_EQ(f->modes, kKRTModeBitSpectrumAnalyzer);
    EXPECT_EQ(f->default_index, 0);
    // The kept feature carries one value, not the list that was tried, and default_index points at
    // it.
    EXPECT_EQ(f->values, std::vector<KRTValue>{KRTValue(0)});
    EXPECT_TRUE(f->command_auto.empty());
    // The instrument is left as it was found.
    EXPECT_EQ(sim.Setting("POW:RF:ATT"), "20");
}

TEST_F(Discovery, BooleanIsTriedWithZeroAndOneOnly)
{
    Open();
    sim.Accept("POW:GAIN", "0", {"0", "1"});
    ASSERT_EQ(Run({Row(29)}, kKRTModeBitSpectrumAnalyzer), KRTFeatureDiscovery::Finished) << log;
    // Two writes and no third: unlike the attenuation, a boolean gets no extra write of the value
    // read back.
    EXPECT_EQ(Sent(sim, "POW:GAIN "), (std::vector<std::string>{"POW:GAIN 0", "POW:GAIN 1"}));
    const KRTFeature* f = Found("Pre-Amplifier");
    ASSERT_TRUE(f);
    // With an empty value list a default_index of 1 is no position in values, so code handling
    // Boolean features must not use it as a subscript.
    EXPECT_TRUE(f->values.empty());
    EXPECT_EQ(f->default_index, 1);
    EXPECT_EQ(f->set_behavior, static_cast<std::int32_t>(KRTFeatureSetBehavior::Boolean));
}

TEST_F(Discovery, OnlyTheFirstFoundOfAnAlternativeGroupIsTried)
{
    Open();
    // The instrument accepts both spellings of both settings, so a command that is not sent was
    // skipped, not refused. The sweep time rows share an alternative_group name; the attenuation
    // rows have none and still count as alternatives.
    for (const char* header : {"POW:RF:ATT", "INP:ATT", "SWE:TIME", "SENS:SWE:TIME"})
        sim.Accept(header, "0");
    ASSERT_EQ(Run({Row(26), Row(27), Row(63), Row(64)}, kKRTModeBitSpectrumAnalyzer), KRTFeatureDiscovery::Finished)
        << log;
    const auto& features = discovery.GetResult().features;
    ASSERT_EQ(features.size(), 2u);
    EXPECT_EQ(features[0].command, "POW:RF:ATT {Setup_Attenuation}");
    EXPECT_EQ(features[1].command, "SWE:TIME {SweepTimeMS} MS");
    EXPECT_EQ(features[1].default_index, kKRTFeatureIndexAuto);
    EXPECT_TRUE(Sent(sim, "INP:ATT").empty());
    EXPECT_TRUE(Sent(sim, "SENS:SWE:TIME").empty());
    // The sweep time command names its variable already: none is appended.
    const std::vector<std::string> commands = sim.Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "SWE:TIME 5 MS"), commands.end());
}

TEST_F(Discovery, ContinuousSweepWithoutSingleSweepSkipsTheFetchTests)
{
    Open();
    // Starts at 1, so a final 0 can only come from the run switching continuous sweep off.
    sim.Accept("INIT:CONT", "1", {"0", "1"});
    ASSERT_EQ(Run({Row(15), Row(20)}, kKRTModeBitSpectrumAnalyzer), KRTFeatureDiscovery::Finished) << log;
    EXPECT_TRUE(Sent(sim, "TRAC").empty());
    EXPECT_EQ(sim.Setting("INIT:CONT"), "0"); // switched off once found
}

// The catalogue's candidate with this command (or query, for fetches).
const KRTFeature& Candidate(std::string_view command)
{
    // The query is compared just for candidates without a command, so asking for a query text
    // cannot return a setter that happens to have the same query. The first match wins.
    for (const KRTFeature& f : GetKnownFeatures())
        if (f.command == command || (f.command.empty() && f.command_query == command))
            return f;
    throw std::runtime_error("no candidate " + std::string(command));
}

// 100 float32 values of a noise floor, in the PC's byte order or reversed.
std::string Trace(bool swapped)
{
    std::string bytes;
    for (int i = 0; i < 100; ++i)
    {
        // The values step from -42.5 down to -48.5 and start again, giving 400 bytes. Each float
        // is reversed on its own, so the order of the values stays the same in both variants.
        const float value = -42.5f - static_cast<float>(i % 7);
        char raw[sizeof value];
        std::memcpy(raw, &value, sizeof value);
        if (swapped)
            std::reverse(std::begin(raw), std::end(raw));
        bytes.append(raw, sizeof raw);
    }
    return bytes;
}

// The byte-order commands decide how every binary trace is decoded: the
// order that gives the PC's own floats wins, a swapped one is kept only
// while nothing better is found, and without byte-order commands the fetch
// stands alone with the format the trace showed.
TEST_F(Discovery, ByteOrderAndFetchAreChosenByTheTraceTheyGive)
{
    const std::string native = "\nFound suitable device byte order command that matches our PC's.\n";
    const std::string swapped = "\nFeature succeeded but the byte order does not match the PC's.";
    struct Case
    {
        const char* what;
        bool acceptsByteOrders;
        // Whether the trace comes out swapped under NORM and under SWAP. When the byte order
        // commands are refused, normIsSwapped alone decides the trace.
        bool normIsSwapped, swapIsSwapped;
        std::vector<std::string> chosen; // byte order (if any), then the fetch
        KRTValueFormat format;
        std::size_t swappedLines, nativeLines;
    };
    // In the first case NORM yields a swapped trace, is logged as such and kept for the time
    // being; SWAP then yields native floats and replaces it, so one line of each kind appears. In
    // the third case both are swapped, which gives two swapped lines, and the earlier command
    // stays.
    const std::vector<Case> cases = {
        {"swapped order fixes the trace", true, true, false, {"FORMAT:BORD SWAP", "TRAC:DATA?"},
         KRTValueFormat::NativeFloat32, 1, 1},
        {"the first order is native already", true, false, true, {"FORMAT:BORD NORM", "TRAC:DATA?"},
         KRTValueFormat::NativeFloat32, 0, 1},
        {"no order helps: the first is kept", true, true, true, {"FORMAT:BORD NORM", "TRAC:DATA?"},
         KRTValueFormat::SwappedFloat32, 2, 0},
        {"orders refused, swapped trace", false, true, true, {"TRAC:DATA?"}, KRTValueFormat::SwappedFloat32, 1, 0},
        {"orders refused, native trace", false, false, false, {"TRAC:DATA?"}, KRTValueFormat::NativeFloat32, 0, 1},
    };
    const std::vector<KRTFeature> candidates{Candidate("FORMAT:BORD NORM"), Candidate("FORMAT:BORD SWAP"),
                                             Candidate("TRAC:DATA?")};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Instrument, connection and discovery are built anew for each case, since a discovery
        // cannot be started twice and the instrument must not carry over a byte order.
        test::ScpiSimulator instrument{"QEL Technologies,SIM-1000,SN0001,1.0"};
        instrument.InterruptRepeatedQueries();
        if (c.acceptsByteOrders)
            instrument.Accept("FORMAT:BORD", "NORM", {"NORM", "SWAP"});
        const std::string trace = Trace(c.normIsSwapped);
        // Ties the trace to the current FORMAT:BORD setting, so the fetch shows the effect of the
        // order command sent before it.
        instrument.OnSetting("TRAC:DATA?", "FORMAT:BORD",
                             {{"NORM", test::ScpiReply::Block(Trace(c.normIsSwapped))},
                              {"SWAP", test::ScpiReply::Block(Trace(c.swapIsSwapped))}});
        if (!c.acceptsByteOrders)
            instrument.On("TRAC:DATA?", test::ScpiReply::Block(trace));
        VisaConnection link{instrument.ResourceName(), [](std::string_view, int) { return true; }};
        ASSERT_TRUE(link.Open());
        KRTFeatureDiscovery run;
        test::MakeFast(run);
        run.connection = &link;
        run.candidates = candidates;
        run.modeMask = kKRTModeBitSpectrumAnalyzer;
        run.Start();
        ASSERT_EQ(test::WaitForEnd(run), KRTFeatureDiscovery::Finished);
        const std::string text = run.TakeLog();
        std::vector<std::string> chosen;
        for (const KRTFeature& f : run.GetResult().features)
            chosen.push_back(f.command.empty() ? f.command_query : f.command);
        EXPECT_EQ(chosen, c.chosen) << text;
        EXPECT_EQ(run.GetResult().value_format, static_cast<std::int8_t>(c.format)) << text;
        EXPECT_EQ(Count(text, swapped), c.swappedLines) << text;
        EXPECT_EQ(Count(text, native), c.nativeLines) << text;
        link.Close();
    }
}

TEST_F(Discovery, InstrumentThatNeverStopsReportingErrorsEndsTheRun)
{
    Open();
    sim.ErrorForEver(-100, "Command error");
    ASSERT_EQ(Run(GetKnownFeatures()), KRTFeatureDiscovery::Failed);
    EXPECT_NE(log.find("The device still reported errors after 100 error queue queries."), std::string::npos) << log;
    // Exactly 100 queries pins the limit of the drain. The run stops there, before the invalid
    // command is sent.
    EXPECT_EQ(Sent(sim, "SYST:ERR?").size(), 100u);
    EXPECT_TRUE(Sent(sim, "DAVUDORORODEV").empty());
}

// A whole run of the catalogue against an analyzer with both modes.
TEST_F(Discovery, ModeMaskOfOneTestsOnlyTheSpectrumAnalyzerMode)
{
    Open();
    sim.Accept("INST", "SA", {"SA", "VNA"});
    sim.Accept("INIT", "");
    sim.Accept("FREQ:CENT", "0");
    sim.Accept("FREQ:SPAN", "0");
    // The network analyzer's data query would get an answer, so the absence of CALC: commands
    // below is due to the mode mask and not to a missing reply.
    sim.On("CALC:DATA:SDAT?", test::ScpiReply::Block(std::string(400, '\x3f')));
    ASSERT_EQ(Run(GetKnownFeatures(), kKRTModeBitSpectrumAnalyzer), KRTFeatureDiscovery::Finished) << log;
    const KRTFeatureSet& result = discovery.GetResult();
    EXPECT_EQ(result.mode_names.at(KRTDeviceMode::SpectrumAnalyzer), "SA");
    EXPECT_EQ(result.mode_names.at(KRTDeviceMode::Vna), "VNA"); // mode setters are all learnt
    EXPECT_NE(log.find("Setting device mode to spectrum analyzer...\nDevice mode change confirmed.\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Testing spectrum analyzer mode:\n"), std::string::npos);
    EXPECT_EQ(log.find("vector network analyzer"), std::string::npos);
    EXPECT_TRUE(Sent(sim, "CALC:").empty());
    // The VNA setter was tried too, so ending on SA shows that the mode was set back for the
    // tests.
    EXPECT_EQ(sim.Setting("INST"), "SA");
}

} // namespace
} // namespace qel
