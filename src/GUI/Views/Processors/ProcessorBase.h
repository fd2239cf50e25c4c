#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "GUI/Views/Processors/CompensationLookup.h"
#include "GUI/Views/Processors/ProcessorThread.h"

namespace qel {

class DataViewOptions;
class IGeneralDataViewOptions;
class IScanData;
class SAScanData;
struct ProbeCompensation;

// What the view processors share: settings written by any thread and taken
// by the pass, a thread that runs a pass whenever woken, and an immutable
// result that any thread may read. `Settings` holds at least `scanData`,
// `viewOptions`, `compensationMode`, `resultUnit` and `fullRecompute`.
//
// The pass reads the derived processor's members, so every derived
// destructor calls Stop() before anything of its own goes.
template <class SettingsT, class DataT>
class ProcessorBase
{
public:
    using Settings = SettingsT;
    using Data = DataT;

    ProcessorBase(const ProcessorBase&) = delete;
    ProcessorBase& operator=(const ProcessorBase&) = delete;

    // Processes `data` (not null) from scratch and follows its changes.
    void SetScanData(const std::shared_ptr<IScanData>& data);

    // The latest result; empty before the first pass and after a pass that
    // had nothing to show.
    std::shared_ptr<const Data> GetData() const;
    void Wake() { m_thread.Wake(); }
    // No pass runs or waits to run, so nothing more reaches the data-ready
    // slots until the next change: for callers that count what passes do.
    bool IsIdle() const { return m_thread.GetWake()->IsIdle(); }
    // Requests a pass without waiting for it: the result tells when the
    // next pass has ended, and GetData then holds what it made.
    NextFiring RequestData() { return NextFiring(dataReady, [this] { Wake(); }); }

    // Fired on the processor thread at the end of every pass, with no
    // processor lock held. Slots must not block on the GUI thread.
    boost::signals2::signal<void()> dataReady;

protected:
    // What the option and scan-data slots reach; it outlives the processor
    // while a slot still runs.
    struct Shared
    {
        std::mutex settingsMutex;
        Settings pending;
    };

    // `name` names the processor in log lines and assertions, as in
    // "Spatial processor".
    ProcessorBase(std::string threadName, std::string name);
    ~ProcessorBase() = default;

    // Stops taking wakes before the thread is joined, so that no slot can
    // reach the processor once it is gone; further calls do nothing.
    void Stop();

    // Requests a pass and blocks until the next pass ends, then returns its
    // result. Must not be called from a data-ready slot.
    std::shared_ptr<const Data> AwaitData();
    void Publish(std::shared_ptr<const Data> data);

    // Records `options` as the ones followed; false when they already are.
    // Follows their general part (compensation, unit) at once.
    bool AdoptViewOptions(const std::shared_ptr<DataViewOptions>& options);
    // Applies `part` of the options now and on each of its changes through
    // `apply(shared, wake, part)`, or stops when the options lack the part.
    template <class Part, class Apply>
    void FollowPart(boost::signals2::scoped_connection& connection, Part* part, Apply apply);

    // Copies the pending settings into m_working for this pass and clears
    // the one-pass requests (full recompute, region change) it takes.
    void TakeSettings();
    // Looks up the compensation table of `data` while the working mode
    // applies one (none while compensation is off); true when it differs
    // from the one the held values were compensated by, which the pass then
    // reads again from all records.
    bool UpdateCompensationTable(const SAScanData& data);

    // The pass proper, on the processor thread.
    virtual void RunPass() = 0;
    // Drops the working state after a failed pass so that the next one
    // rebuilds it from all records.
    virtual void DropState() = 0;

    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    Settings m_working;
    const ProbeCompensation* m_table = nullptr;

private:
    static void OnGeneralOptions(Shared& shared, ProcessorWake& wake, const IGeneralDataViewOptions& part);
    void Pass();

    std::string m_name;
    CompensationLookup m_lookup;
    boost::signals2::scoped_connection m_scanDataConnection;
    boost::signals2::scoped_connection m_generalConnection;

    mutable std::shared_mutex m_resultLock;
    std::shared_ptr<const Data> m_result;

    // Last, so that it starts after and stops before everything it reads.
    ProcessorThread m_thread;
};

} // namespace qel
