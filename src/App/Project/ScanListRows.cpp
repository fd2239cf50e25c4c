#include "App/Project/ScanListRows.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>
#include <shared_mutex>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "App/Node/ComparisonData.h"
#include "App/Node/ComparisonNode.h"
#include "App/Node/TaskNode.h"
#include "RVL/App/Data/IScanData.h"

namespace qel {

namespace {

// Seconds since 1970 as local time, "{:%F %T}".
std::string LocalTimeText(std::time_t seconds)
{
    std::tm local{};
    localtime_r(&seconds, &local);
    return fmt::format("{:%F %T}", local);
}

constexpr RowColour kComparisonColour{0, 64, 128};

} // namespace

std::optional<std::vector<std::uint64_t>> ScanListIds(const Node* node)
{
    if (const auto* task = dynamic_cast<const TaskNode*>(node))
    {
        std::vector<std::uint64_t> ids;
        std::shared_lock lock(task->GetEntriesLock());
        ids.reserve(task->GetEntries().size());
        for (const auto& [id, entry] : task->GetEntries())
            ids.push_back(id);
        return ids;
    }
    if (const auto* comparison = dynamic_cast<const ComparisonNode*>(node))
    {
        auto ids = comparison->GetComparisonIds();
        std::ranges::sort(ids);
        return ids;
    }
    return std::nullopt;
}

ScanListChanges PlanScanListChanges(const std::vector<std::uint64_t>& rowIds, std::vector<std::uint64_t> wanted)
{
    std::ranges::sort(wanted);
    ScanListChanges changes;
    std::vector<bool> shown(wanted.size(), false);
    for (std::size_t row = rowIds.size(); row-- > 0;)
    {
        const auto found = std::ranges::lower_bound(wanted, rowIds[row]);
        const auto index = static_cast<std::size_t>(found - wanted.begin());
        // A second row of an id already shown goes too: each id has one row.
        if (found == wanted.end() || *found != rowIds[row] || shown[index])
            changes.removeRows.push_back(row);
        else
            shown[index] = true;
    }
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (!shown[i] && (i == 0 || wanted[i] != wanted[i - 1]))
            changes.appendIds.push_back(wanted[i]);
    return changes;
}

RowColour ScanStatusColour(std::int32_t status)
{
    switch (status)
    {
    case 0: return {128, 128, 128};
    case 1: return {255, 128, 0};
    case 2: return {0, 0, 0};
    case 3: return {0, 0, 200};
    case 4: return {200, 0, 0};
    case 5: return {0, 128, 0};
    default: return {0, 0, 0};
    }
}

ScanRowText MakeScanRowText(const Node& node, std::uint64_t id)
{
    ScanRowText row;
    if (const auto* task = dynamic_cast<const TaskNode*>(&node))
    {
        const auto data = task->GetScanData(id);
        if (!data)
            return row;
        row.hasTexts = true;
        row.description = data->GetDescription();
        row.time = LocalTimeText(std::chrono::system_clock::to_time_t(data->GetTime()));
        row.colour = ScanStatusColour(static_cast<std::int32_t>(data->GetStatus()));
        return row;
    }
    if (const auto* comparisons = dynamic_cast<const ComparisonNode*>(&node))
    {
        row.colour = kComparisonColour;
        const auto found = comparisons->comparisons.find(id);
        if (found == comparisons->comparisons.end() || !found->second)
            return row;
        const auto& comparison = found->second;
        row.hasTexts = true;
        row.description = LocalTimeText(static_cast<std::time_t>(comparison->GetTime() / 10000000));
        const auto ids = comparison->GetScanIds();
        row.time = fmt::format("{}", fmt::join(ids, ","));
    }
    return row;
}

std::string ScanRowLabel(std::uint64_t id)
{
    return fmt::format("#{}", id);
}

} // namespace qel
