#include "RVL/App/Data/ProbeCompensation.h"

#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Filesystem/Directory.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace qel {

namespace {

// Frequencies take single precision first, as the tables were always read.
// Lists and rows are taken as typed arrays: the JSON library would iterate a
// lone number as a list of one and let a malformed table through.
std::vector<double> ReadFrequencies(const nlohmann::json& list, const char* unorderedMessage)
{
    const auto megahertz = list.get<std::vector<float>>();
    std::vector<double> result;
    result.reserve(megahertz.size());
    float previous = 0.0f;
    bool first = true;
    for (float mhz : megahertz)
    {
        if (!first && !(mhz > previous))
            throw Error(unorderedMessage);
        previous = mhz;
        first = false;
        result.push_back(static_cast<double>(mhz) * 1000000.0);
    }
    return result;
}

std::vector<std::vector<float>> ReadRows(const nlohmann::json& rows, const char* raggedMessage)
{
    auto result = rows.get<std::vector<std::vector<float>>>();
    for (const auto& row : result)
        if (row.size() != result.front().size())
            throw Error(raggedMessage);
    return result;
}

// Linear interpolation over the first `count` frequencies; value(i) gives
// the table value at frequency i. The parser does not tie the rows to the
// frequency lists, so the caller passes the length both sides have.
template <class ValueAt>
float Interpolate(const std::vector<double>& frequencies, std::size_t count, double frequency, ValueAt value)
{
    if (count == 0)
        return 0.0f;
    auto end = frequencies.begin() + static_cast<std::ptrdiff_t>(count);
    // The lists are strictly increasing, so the first frequency above the
    // wanted one is found by bisection.
    std::size_t i = static_cast<std::size_t>(std::upper_bound(frequencies.begin(), end, frequency) - frequencies.begin());
    if (i == count)
        return value(count - 1);
    if (i == 0)
        return value(0);
    float x = static_cast<float>((frequency - frequencies[i - 1]) / (frequencies[i] - frequencies[i - 1]));
    return (1.0f - x) * value(i - 1) + x * value(i);
}

void WarnBadProbe(std::int32_t probeIndex, std::size_t count)
{
    LogWarning("Bad probe index when fetching from compensation ({}, expected 0-{})", probeIndex,
               static_cast<long long>(count) - 1);
}

std::mutex g_finderMutex;
CompensationFinder g_finder;
// Set once a lookup without a finder has been reported, until one is installed.
bool g_finderMissingReported = false;
// Ids whose table the finder did not have, each reported once. The
// application installs its finder once, so this is once per process; every
// scan, view and export of a board would otherwise repeat the same line.
std::set<std::string, std::less<>> g_missingReported;

} // namespace

ProbeCompensation ParseProbeCompensation(std::string_view text)
{
    nlohmann::json root = nlohmann::json::parse(text.begin(), text.end(), nullptr, true, false);

    ProbeCompensation result;
    result.compensationId = root.at("compensation_id").get<std::string>();
    const auto& count = root.at("probe_count");
    if (count.is_number_float())
    {
        // Truncated toward zero; a value no 32-bit count can hold is no count.
        double value = count.get<double>();
        if (!(value > -2147483649.0 && value < 2147483648.0))
            throw Error("probe_count is out of range");
        result.probeCount = static_cast<std::int32_t>(value);
    }
    else
        result.probeCount = count.get<std::int32_t>();

    if (root.contains("amplitude"))
    {
        const auto& table = root.at("amplitude");
        result.amplitudeFrequencies = ReadFrequencies(table.at("frequencies"), "amplitude frequency list is not ordered");
        result.amplitudeValues = ReadRows(table.at("values"), "amplitude array is not homogeneous");
    }
    if (root.contains("phase"))
    {
        const auto& table = root.at("phase");
        result.phaseFrequencies = ReadFrequencies(table.at("frequencies"), "phase frequency list is not ordered");
        result.phaseValues = ReadRows(table.at("values"), "phase array is not homogeneous");
    }
    return result;
}

float GetAmplitude(const ProbeCompensation& table, std::int32_t probeIndex, double frequency)
{
    const auto& rows = table.amplitudeValues;
    if (rows.empty())
        return 0.0f;
    if (probeIndex < 0 || static_cast<std::size_t>(probeIndex) >= rows.size())
    {
        WarnBadProbe(probeIndex, rows.size());
        return 0.0f;
    }
    const auto& row = rows[static_cast<std::size_t>(probeIndex)];
    std::size_t count = std::min(table.amplitudeFrequencies.size(), row.size());
    return Interpolate(table.amplitudeFrequencies, count, frequency, [&](std::size_t i) { return row[i]; });
}

float GetPhase(const ProbeCompensation& table, std::int32_t probeIndex, double frequency)
{
    const auto& rows = table.phaseValues;
    if (rows.empty())
        return 0.0f;
    std::size_t probes = rows.front().size();
    if (probeIndex < 0 || static_cast<std::size_t>(probeIndex) >= probes)
    {
        WarnBadProbe(probeIndex, probes);
        return 0.0f;
    }
    auto p = static_cast<std::size_t>(probeIndex);
    std::size_t count = std::min(table.phaseFrequencies.size(), rows.size());
    return Interpolate(table.phaseFrequencies, count, frequency, [&](std::size_t i) { return rows[i][p]; });
}

std::map<std::string, ProbeCompensation, std::less<>> LoadProbeCompensations(const std::filesystem::path& folder)
{
    std::map<std::string, ProbeCompensation, std::less<>> tables;
    std::vector<std::string> names;
    try
    {
        names = fs::GetDirectoryItems(folder.string());
    }
    catch (const std::exception& e)
    {
        LogFail("compensation failed to load: {}", e.what());
    }
    // Listing order decides which of two tables with one id stays; sort so
    // that it does not depend on the file system.
    std::sort(names.begin(), names.end());

    std::size_t loaded = 0;
    for (const auto& name : names)
    {
        try
        {
            ProbeCompensation table = ParseProbeCompensation(fs::ReadEntireFile((folder / name).string()));
            std::string id = table.compensationId;
            tables.emplace(std::move(id), std::move(table));
            ++loaded;
        }
        catch (const std::exception& e)
        {
            LogFail("compensation failed to load: {}", e.what());
        }
    }
    LogInfo("Loaded {} calibration files", loaded);
    return tables;
}

void SetCompensationFinder(CompensationFinder finder)
{
    std::lock_guard lock(g_finderMutex);
    g_finder = std::move(finder);
    g_finderMissingReported = false;
    g_missingReported.clear();
}

const ProbeCompensation* FindCompensation(std::string_view id)
{
    if (id.empty())
        return nullptr;
    CompensationFinder finder;
    bool report = false;
    {
        std::lock_guard lock(g_finderMutex);
        finder = g_finder;
        report = !finder && !std::exchange(g_finderMissingReported, true);
    }
    if (report)
        LogWarning("No probe compensation finder is installed: compensation \"{}\" is not applied.", id);
    if (!finder)
        return nullptr;
    const ProbeCompensation* table = finder(id);
    if (table == nullptr)
    {
        {
            std::lock_guard lock(g_finderMutex);
            report = g_missingReported.emplace(id).second;
        }
        if (report)
            LogError("Compensation file \"{}\" not found.", id);
    }
    return table;
}

} // namespace qel
