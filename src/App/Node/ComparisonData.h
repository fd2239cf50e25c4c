#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include <boost/signals2/signal.hpp>

namespace qel {

class ComparisonDataViewOptions;

// One comparison: the scans it compares (by scan id; references only, a
// deleted scan keeps its id here), when it was made and how it is shown.
class ComparisonData
{
public:
    ComparisonData();
    ComparisonData(const ComparisonData&) = delete;
    ComparisonData& operator=(const ComparisonData&) = delete;
    ~ComparisonData();

    // Inserts the id and fires changeSignal; an id already present changes
    // nothing.
    void AddScanId(std::uint64_t scanId);
    // Ascending.
    std::vector<std::uint64_t> GetScanIds() const { return {scanIds.begin(), scanIds.end()}; }
    // 100-nanosecond units since 1970-01-01 UTC.
    std::int64_t GetTime() const noexcept { return time; }
    const std::shared_ptr<ComparisonDataViewOptions>& GetViewOptions() const noexcept { return viewOptions; }

    boost::signals2::signal<void()> changeSignal;
    std::set<std::uint64_t> scanIds;
    std::int64_t time = 0;
    // May be empty: a comparison read with other options has none.
    std::shared_ptr<ComparisonDataViewOptions> viewOptions;
};

} // namespace qel
