#pragma once

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "GUI/Views/Processors/SpatialProcessor.h"
#include "GUI/Views/Processors/SpectralProcessor.h"
#include "RVL/App/Data/FullScanMeasurement.h"
#include "RVL/App/Data/ProbeCompensation.h"
#include "RVL/App/Data/ScanDataTestSupport.h"

namespace qel::test {

// A spectrum record as the scan task hands it over.
inline FullScanMeasurement Record(std::vector<float> amplitudes, float x, float y, std::int32_t probe = -1,
                                  double start = 1e6, double step = 1e6, float z = 0.0f)
{
    return MakeMeasurement(std::move(amplitudes), {x, y, z}, start, step, 0, probe);
}

// A table whose probe p adds offsets[p] dB at every frequency.
inline ProbeCompensation FlatCompensation(std::string id, std::vector<float> offsets)
{
    ProbeCompensation t;
    t.compensationId = std::move(id);
    t.probeCount = static_cast<std::int32_t>(offsets.size());
    t.amplitudeFrequencies = {0.0, 1e12};
    for (float o : offsets)
        t.amplitudeValues.push_back({o, o});
    return t;
}

// Installs a finder over the given tables while it lives.
class CompensationScope
{
public:
    explicit CompensationScope(std::vector<ProbeCompensation> tables)
        : m_tables(std::make_shared<std::map<std::string, ProbeCompensation, std::less<>>>())
    {
        for (auto& t : tables)
            m_tables->emplace(t.compensationId, std::move(t));
        SetCompensationFinder([tables = m_tables](std::string_view id) -> const ProbeCompensation* {
            auto it = tables->find(id);
            return it == tables->end() ? nullptr : &it->second;
        });
    }
    ~CompensationScope() { SetCompensationFinder({}); }
    CompensationScope(const CompensationScope&) = delete;
    CompensationScope& operator=(const CompensationScope&) = delete;

private:
    std::shared_ptr<std::map<std::string, ProbeCompensation, std::less<>>> m_tables;
};

// Installs a finder that throws, as an unreadable table store would, until
// Heal() is called; a pass that looks up a table fails meanwhile.
class FailingCompensation
{
public:
    FailingCompensation()
    {
        SetCompensationFinder([this](std::string_view) -> const ProbeCompensation* {
            std::lock_guard lock(m_mutex);
            if (m_fail)
                throw std::runtime_error("table store unreadable");
            return nullptr;
        });
    }
    ~FailingCompensation() { SetCompensationFinder({}); }
    FailingCompensation(const FailingCompensation&) = delete;
    FailingCompensation& operator=(const FailingCompensation&) = delete;

    void Heal()
    {
        std::lock_guard lock(m_mutex);
        m_fail = false;
    }

private:
    std::mutex m_mutex;
    bool m_fail = true;
};

// The result of a pass that began after everything the caller did before.
// One await may end with a pass that was already under way when it was
// called; the pass it requested has begun by the time it returns, so the
// next await ends with that pass or a later one.
inline std::shared_ptr<const SpatialProcessor::Data> Settled(SpatialProcessor& p)
{
    p.AwaitSpatialData();
    return p.AwaitSpatialData();
}
inline std::shared_ptr<const SpectralProcessor::Data> Settled(SpectralProcessor& p)
{
    p.AwaitSpectralData();
    return p.AwaitSpectralData();
}

// Holds the processor thread at the end of a pass (inside its data-ready
// signal) while it is armed, so that a test can change the scan data with
// no pass running in between.
class PassGate
{
public:
    explicit PassGate(boost::signals2::signal<void()>& signal) : m_state(std::make_shared<State>())
    {
        m_connection = signal.connect([state = m_state] {
            std::unique_lock lock(state->mutex);
            if (!state->armed)
                return;
            state->held = true;
            state->condition.notify_all();
            state->condition.wait(lock, [&] { return !state->armed; });
            state->held = false;
        });
    }
    ~PassGate() { Release(); }
    PassGate(const PassGate&) = delete;
    PassGate& operator=(const PassGate&) = delete;

    void Arm()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->armed = true;
    }
    // Waits until a pass is held.
    void WaitHeld()
    {
        std::unique_lock lock(m_state->mutex);
        m_state->condition.wait(lock, [&] { return m_state->held; });
    }
    void Release()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->armed = false;
        m_state->condition.notify_all();
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable condition;
        bool armed = false;
        bool held = false;
    };
    std::shared_ptr<State> m_state;
    boost::signals2::scoped_connection m_connection;
};

// While it lives, each log line makes another thread try to take `mutex`
// exclusively and counts whether it could: a pass that logs from its
// compensation look-ups shows whether it still holds the scan's lock then.
class LockProbeWhileLogging
{
public:
    explicit LockProbeWhileLogging(std::shared_mutex& mutex)
        : m_previous(spdlog::default_logger()), m_sink(std::make_shared<Sink>(mutex))
    {
        auto logger = std::make_shared<spdlog::logger>("rvl-test-lock-probe", m_sink);
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    ~LockProbeWhileLogging() { spdlog::set_default_logger(m_previous); }
    LockProbeWhileLogging(const LockProbeWhileLogging&) = delete;
    LockProbeWhileLogging& operator=(const LockProbeWhileLogging&) = delete;

    int Free() const { return m_sink->free; }
    int Held() const { return m_sink->held; }

private:
    class Sink : public spdlog::sinks::base_sink<std::mutex>
    {
    public:
        explicit Sink(std::shared_mutex& mutex) : m_mutex(mutex) {}
        std::atomic<int> free{0};
        std::atomic<int> held{0};

    protected:
        void sink_it_(const spdlog::details::log_msg&) override
        {
            const bool taken = std::async(std::launch::async, [this] {
                                   if (!m_mutex.try_lock())
                                       return false;
                                   m_mutex.unlock();
                                   return true;
                               }).get();
            ++(taken ? free : held);
        }
        void flush_() override {}

    private:
        std::shared_mutex& m_mutex;
    };

    std::shared_ptr<spdlog::logger> m_previous;
    std::shared_ptr<Sink> m_sink;
};

} // namespace qel::test
