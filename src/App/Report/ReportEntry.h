#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <variant>
#include <vector>

namespace qel {

class ComparisonData;
class Node;
struct ScanDataEntry;

// One scan or comparison of a report, with the node that holds it. The
// shared pointers keep the data alive while the report is written, even when
// the user deletes it meanwhile.
struct ReportEntry
{
    std::uint64_t id = 0;
    std::shared_ptr<Node> node;
    std::variant<std::monostate, std::shared_ptr<ScanDataEntry>, std::shared_ptr<ComparisonData>> payload;

    const std::shared_ptr<ScanDataEntry>* GetScan() const { return std::get_if<std::shared_ptr<ScanDataEntry>>(&payload); }
    const std::shared_ptr<ComparisonData>* GetComparison() const
    {
        return std::get_if<std::shared_ptr<ComparisonData>>(&payload);
    }
};

// Appends the selected scans and comparisons of `node` and of its
// descendants in tree order (pre-order): a task node's scans in ascending
// id, a comparison node's comparisons in its own id order.
void CollectReportEntries(std::vector<ReportEntry>& entries, const std::shared_ptr<Node>& node,
                          const std::set<std::uint64_t>& selection);

} // namespace qel
