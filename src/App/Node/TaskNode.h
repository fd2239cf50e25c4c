#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>

#include "App/Node/Node.h"
#include "RVL/App/Data/FullScanMeasurement.h"
#include "RVL/App/Data/ScanDataEntry.h"

namespace qel {

class DataViewOptions;
class IScanData;
class Task;

// Scan data entries by scan id, ascending.
using ScanDataEntries = std::map<std::uint64_t, std::shared_ptr<ScanDataEntry>>;

// A node whose runs produce scans. Its entries map is read from task,
// view and exporter threads too, so every access to the map holds the entry
// lock (the entries' contents have locks of their own).
class TaskNode : public Node
{
public:
    explicit TaskNode(const std::shared_ptr<Node>& parent = {});
    // Copies name, description, repeating behaviour and orthogonal power;
    // never the entries.
    TaskNode(const std::shared_ptr<Node>& parent, const TaskNode& source);

    // Makes the task that produces this node's next scan: adds a new entry,
    // writes its id through `scanId` when given and returns the task. Throws
    // Error when a device the node needs is not registered. The node kinds
    // give it; the base makes no task.
    virtual std::unique_ptr<Task> MakeTask(std::uint64_t* scanId = nullptr);

    // Adds the pair under a new scan id of the node's project (the node must
    // belong to one) and returns the id. An id already present keeps its
    // entry.
    std::uint64_t AddEntry(std::shared_ptr<IScanData> data, std::shared_ptr<DataViewOptions> viewOptions);
    // The map itself: the caller holds GetEntriesLock().
    ScanDataEntries& GetEntries() noexcept { return m_entries; }
    const ScanDataEntries& GetEntries() const noexcept { return m_entries; }
    std::shared_mutex& GetEntriesLock() const noexcept { return m_entriesLock; }
    std::shared_ptr<ScanDataEntry> GetEntry(std::uint64_t scanId) const;
    std::shared_ptr<IScanData> GetScanData(std::uint64_t scanId) const;
    bool RemoveEntry(std::uint64_t scanId);

    // What a scan does with a cell it measures again ("Peak hold").
    RepeatingBehavior repeatingBehavior = RepeatingBehavior::PeakHold;
    // Interleaved scans combine both probe orientations as the sum of their
    // power instead of the stronger one.
    bool orthogonalPower = false;

private:
    ScanDataEntries m_entries;
    mutable std::shared_mutex m_entriesLock;
};

} // namespace qel
