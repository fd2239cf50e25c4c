#include "RVL/App/Data/ProbeCompensation.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace qel;
using qel::test::LogCapture;

namespace {

const char* kTable = R"({
  "compensation_id": "Kit",
  "probe_count": 4.9,
  "extra": [1, 2],
  "amplitude": { "frequencies": [100, 200], "values": [[1.0, 3.0]] },
  "phase": { "frequencies": [100, 200], "values": [[10, 20], [30, 40]] }
})";

// The lookup as a front-to-back search, to hold the bisection to it.
float LinearAmplitude(const ProbeCompensation& t, int p, double f)
{
    const auto& row = t.amplitudeValues[static_cast<std::size_t>(p)];
    std::size_t n = std::min(row.size(), t.amplitudeFrequencies.size());
    std::size_t i = 0;
    while (i < n && !(t.amplitudeFrequencies[i] > f))
        ++i;
    if (i == n)
        return row[n - 1];
    if (i == 0)
        return row[0];
    float x = static_cast<float>((f - t.amplitudeFrequencies[i - 1]) /
                                 (t.amplitudeFrequencies[i] - t.amplitudeFrequencies[i - 1]));
    return (1.0f - x) * row[i - 1] + x * row[i];
}

} // namespace

TEST(ProbeCompensation, ParsesMegahertzIntoHertz)
{
    ProbeCompensation t = ParseProbeCompensation(kTable);
    EXPECT_EQ(t.compensationId, "Kit");
    EXPECT_EQ(t.probeCount, 4);
    ASSERT_EQ(t.amplitudeFrequencies.size(), 2u);
    EXPECT_DOUBLE_EQ(t.amplitudeFrequencies[1], 200e6);
    EXPECT_EQ(t.phaseValues.size(), 2u);
    // Single precision first: 100.1 MHz is not exactly 100100000 Hz.
    auto odd = ParseProbeCompensation(R"({"compensation_id":"a","probe_count":true,
        "amplitude":{"frequencies":[100.1],"values":[]}})");
    EXPECT_EQ(odd.probeCount, 1);
    EXPECT_DOUBLE_EQ(odd.amplitudeFrequencies[0], static_cast<double>(100.1f) * 1e6);
}

TEST(ProbeCompensation, InterpolatesAndHoldsEnds)
{
    ProbeCompensation t = ParseProbeCompensation(kTable);
    struct Case { int probe; double mhz; float amplitude; };
    for (Case c : {Case{0, 150, 2.0f}, Case{0, 50, 1.0f}, Case{0, 200, 3.0f}, Case{0, 250, 3.0f}, Case{0, 100, 1.0f}})
        EXPECT_FLOAT_EQ(GetAmplitude(t, c.probe, c.mhz * 1e6), c.amplitude) << c.mhz;
    EXPECT_FLOAT_EQ(GetPhase(t, 1, 150e6), 30.0f);
    EXPECT_FLOAT_EQ(GetPhase(t, 1, 50e6), 20.0f);
    EXPECT_FLOAT_EQ(GetPhase(t, 1, 300e6), 40.0f);
    EXPECT_FLOAT_EQ(GetPhase(t, 0, 150e6), 20.0f);
}

TEST(ProbeCompensation, BadProbeIndexWarnsAndGivesZero)
{
    ProbeCompensation t = ParseProbeCompensation(kTable);
    LogCapture log;
    EXPECT_EQ(GetAmplitude(t, 1, 150e6), 0.0f);
    EXPECT_EQ(GetAmplitude(t, -1, 150e6), 0.0f);
    EXPECT_EQ(GetPhase(t, 2, 150e6), 0.0f);
    std::string text = log.Text();
    EXPECT_NE(text.find("Warning: Bad probe index when fetching from compensation (1, expected 0-0)"), std::string::npos);
    EXPECT_NE(text.find("(-1, expected 0-0)"), std::string::npos);
    EXPECT_NE(text.find("(2, expected 0-1)"), std::string::npos);
}

TEST(ProbeCompensation, EmptyTablesGiveZeroSilently)
{
    ProbeCompensation t = ParseProbeCompensation(R"({"compensation_id":"x","probe_count":0})");
    LogCapture log;
    EXPECT_EQ(GetAmplitude(t, 3, 1e8), 0.0f);
    EXPECT_EQ(GetPhase(t, -7, 1e8), 0.0f);
    EXPECT_EQ(log.Text(), "");
}

TEST(ProbeCompensation, MalformedFilesFail)
{
    struct Case { const char* text; const char* message; };
    const Case cases[] = {
        {R"({"compensation_id":"x","probe_count":1,"amplitude":{"frequencies":[100,100],"values":[]}})",
         "amplitude frequency list is not ordered"},
        {R"({"compensation_id":"x","probe_count":1,"amplitude":{"frequencies":[1,2],"values":[[1,2],[1,2,3]]}})",
         "amplitude array is not homogeneous"},
        {R"({"compensation_id":"x","probe_count":1,"phase":{"frequencies":[5,4],"values":[]}})",
         "phase frequency list is not ordered"},
        {R"({"compensation_id":"x","probe_count":1,"phase":{"frequencies":[1],"values":[[1],[]]}})",
         "phase array is not homogeneous"},
    };
    for (const Case& c : cases)
    {
        try
        {
            ParseProbeCompensation(c.text);
            ADD_FAILURE() << c.text;
        }
        catch (const std::exception& e)
        {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // Syntax, a missing key, a wrong type, comments: the JSON library's errors.
    for (const char* text : {R"({"compensation_id":"x",)", R"({"probe_count":1})",
                             R"({"compensation_id":5,"probe_count":1})", R"({"compensation_id":"x","probe_count":"1"})",
                             R"({"compensation_id":"x","probe_count":1e30})",
                             R"({"compensation_id":"x","probe_count":1,"amplitude":{"frequencies":["a"],"values":[]}})",
                             // A number where a list belongs is no list of one.
                             R"({"compensation_id":"x","probe_count":1,"amplitude":{"frequencies":100,"values":[]}})",
                             R"({"compensation_id":"x","probe_count":1,"amplitude":{"frequencies":[1],"values":[3]}})",
                             R"({"compensation_id":"x","probe_count":1,"phase":{"frequencies":[1],"values":5}})",
                             "{/*c*/\"compensation_id\":\"x\",\"probe_count\":1}"})
        EXPECT_ANY_THROW(ParseProbeCompensation(text)) << text;
}

TEST(ProbeCompensation, ShortRowsStayInsideTheTable)
{
    // The parser accepts rows shorter than the frequency list and fewer
    // phase rows than frequencies; lookups must stay inside them.
    auto t = ParseProbeCompensation(R"({"compensation_id":"x","probe_count":1,
        "amplitude":{"frequencies":[1,2,3,4],"values":[[5,7]]},
        "phase":{"frequencies":[1,2,3,4],"values":[[8]]}})");
    EXPECT_FLOAT_EQ(GetAmplitude(t, 0, 3.5e6), 7.0f);
    EXPECT_FLOAT_EQ(GetAmplitude(t, 0, 1.5e6), 6.0f);
    EXPECT_FLOAT_EQ(GetPhase(t, 0, 3.5e6), 8.0f);
    auto none = ParseProbeCompensation(R"({"compensation_id":"x","probe_count":1,
        "amplitude":{"frequencies":[],"values":[[5,7]]}})");
    EXPECT_EQ(GetAmplitude(none, 0, 1e6), 0.0f);
}

TEST(ProbeCompensation, BisectionMatchesLinearSearch)
{
    std::mt19937 rng(7);
    ProbeCompensation t;
    t.amplitudeValues.resize(1);
    double f = 1e6;
    for (int i = 0; i < 300; ++i)
    {
        f += 1e3 + static_cast<double>(rng() % 100000);
        t.amplitudeFrequencies.push_back(f);
        t.amplitudeValues[0].push_back(static_cast<float>(rng() % 2000) / 100.0f - 10.0f);
    }
    for (int i = 0; i < 5000; ++i)
    {
        double q = 0.5e6 + static_cast<double>(rng() % 40000000);
        if (i % 7 == 0)
            q = t.amplitudeFrequencies[rng() % t.amplitudeFrequencies.size()];
        ASSERT_EQ(GetAmplitude(t, 0, q), LinearAmplitude(t, 0, q)) << q;
    }
}

TEST(ProbeCompensation, FolderLoadKeepsFirstTableOfAnId)
{
    test::TempDir folder;
    auto write = [&](const char* name, const std::string& text) { std::ofstream(folder / name) << text; };
    write("a.json", R"({"compensation_id":"Kit","probe_count":1})");
    write("b.json", R"({"compensation_id":"Kit","probe_count":2})");
    write("c.json", R"({"compensation_id":"Other","probe_count":3})");
    write("d.json", "not json");

    LogCapture log;
    auto tables = LoadProbeCompensations(folder.Path());
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables.at("Kit").probeCount, 1);
    std::string text = log.Text();
    EXPECT_NE(text.find("[FAIL] compensation failed to load: "), std::string::npos) << text;
    EXPECT_NE(text.find("Loaded 3 calibration files"), std::string::npos) << text;
}

TEST(ProbeCompensation, MissingFinderIsReportedOnceUntilOneIsInstalled)
{
    LogCapture log;
    SetCompensationFinder({});
    EXPECT_EQ(FindCompensation("Kit"), nullptr);
    EXPECT_EQ(FindCompensation("Other"), nullptr);
    EXPECT_EQ(FindCompensation(""), nullptr); // no id: nothing was wanted
    EXPECT_EQ(log.Count("No probe compensation finder is installed"), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("\"Kit\"")) << log.Text();
    SetCompensationFinder([](std::string_view) -> const ProbeCompensation* { return nullptr; });
    EXPECT_EQ(FindCompensation("Kit"), nullptr);
    SetCompensationFinder({});
    EXPECT_EQ(FindCompensation("Kit"), nullptr);
    EXPECT_EQ(log.Count("No probe compensation finder is installed"), 2u) << log.Text();
}

// Every scan, view pass and export of a board asks for its table: a table
// that is not installed is reported once per id, whatever thread asks
// first, and again only after another finder is installed.
TEST(ProbeCompensation, MissingTableIsReportedOncePerId)
{
    static ProbeCompensation table = ParseProbeCompensation(kTable);
    const auto install = [] {
        SetCompensationFinder([](std::string_view id) { return id == "Kit" ? &table : nullptr; });
    };
    LogCapture log;
    install();
    std::vector<std::thread> askers;
    for (int t = 0; t < 4; ++t)
        askers.emplace_back([] {
            for (int i = 0; i < 200; ++i)
            {
                EXPECT_EQ(FindCompensation("Travix"), nullptr);
                EXPECT_EQ(FindCompensation("Kit"), &table);
            }
        });
    for (auto& asker : askers)
        asker.join();
    EXPECT_EQ(FindCompensation("Other"), nullptr);
    EXPECT_EQ(FindCompensation("Other"), nullptr);
    EXPECT_EQ(log.Count("Error: Compensation file \"Travix\" not found."), 1u) << log.Text();
    EXPECT_EQ(log.Count("Error: Compensation file \"Other\" not found."), 1u) << log.Text();
    EXPECT_EQ(log.Count("\"Kit\""), 0u) << log.Text();

    install();
    EXPECT_EQ(FindCompensation("Travix"), nullptr);
    EXPECT_EQ(log.Count("Error: Compensation file \"Travix\" not found."), 2u) << log.Text();
    SetCompensationFinder({});
}

TEST(ProbeCompensation, FinderIsReplaceable)
{
    static ProbeCompensation table = ParseProbeCompensation(kTable);
    EXPECT_EQ(FindCompensation("Kit"), nullptr);
    SetCompensationFinder([](std::string_view id) { return id == "Kit" ? &table : nullptr; });
    EXPECT_EQ(FindCompensation("Kit"), &table);
    EXPECT_EQ(FindCompensation(""), nullptr);
    SetCompensationFinder({});
}
