#pragma once

#include "RVL/KRT/KRTFeature.h"
#include "RVL/KRT/KRTFeatureSet.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qel {

class Connection;
class KRTInterpreter;

// One reply of the instrument's error queue.
struct KRTFeatureDiscoveryScpiError
{
    std::string message;
    std::int32_t code = 0;
    bool hasCode = false; // the reply began with a number
};

// How one candidate is tried.
struct TestFeatureParameters
{
    const KRTFeature* candidate = nullptr;
    std::int32_t mode = 0;    // the mode mask a discovered feature gets
    bool noAutomatic = false; // skip the automatic variants
    bool noSetter = false;
    bool noQuery = false;
};

// The pauses and read time-outs with which discovery paces the instrument.
// The defaults suit real instruments; tests shorten them. A feature's own
// time-out replaces the query and error-queue ones where it applies.
struct KRTDiscoveryTimings
{
    std::chrono::milliseconds commandPause{100}; // after every setter, query, fetch and error check
    std::chrono::milliseconds retryPause{400};
    std::chrono::milliseconds identifyTimeout{2000};
    std::chrono::milliseconds resetTimeout{10000};
    std::chrono::milliseconds sweepTimeout{20000};
    std::chrono::milliseconds queryTimeout{500};
    std::chrono::milliseconds errorTimeout{5000};
    std::chrono::milliseconds drainTimeout{100};       // discarding after an unanswered error query
    std::chrono::milliseconds fetchDrainTimeout{1000}; // discarding the rest of a trace
    std::chrono::milliseconds blockHeadTimeout{100};   // the first 64 bytes of a trace
    std::chrono::milliseconds blockReadTimeout{1000};  // the rest of a trace
};

// Learns the feature set of an SCPI instrument by probing it with candidate
// commands on a worker thread, and tells the user what it tried in a
// progress log. The owner fills the inputs, calls Start, then polls
// GetState and TakeLog; it reads the identity and the result only after
// state 2 (finished).
class KRTFeatureDiscovery
{
public:
    enum State : std::int32_t
    {
        Idle = 0,
        Running = 1,
        Finished = 2,
        Failed = 3,
        Cancelled = 4,
    };

    // An instrument that never stops reporting errors would keep the run
    // in its error-queue drain for ever; this many entries end it.
    static constexpr int kMaxErrorQueueEntries = 100;

    KRTFeatureDiscovery();
    // Cancels a running worker and waits for it to reach a cancellation
    // point; a discovery never started is destroyed at once.
    ~KRTFeatureDiscovery();
    KRTFeatureDiscovery(const KRTFeatureDiscovery&) = delete;
    KRTFeatureDiscovery& operator=(const KRTFeatureDiscovery&) = delete;

    // Inputs, set before Start and not touched while the worker runs.
    std::vector<KRTFeature> candidates;
    std::int32_t modeMask = -1; // bit i: device mode i
    // Not owned: the caller keeps it open and alive until the worker ends.
    Connection* connection = nullptr;

    KRTDiscoveryTimings& Timings() { return m_timings; }

    // Throws Error when already started, and the system's error when no
    // thread can be made.
    void Start();
    void Cancel() { m_cancel = true; }
    std::int32_t GetState() const { return m_state.load(); }
    // What was logged since the previous call.
    std::string TakeLog();
    void Log(std::string_view text);

    // The reply to "*IDN?" as read, line end included.
    const std::string& GetIdentity() const { return m_identity; }
    const KRTFeatureSet& GetResult() const { return m_result; }
    // The data block detection writes its findings here.
    KRTFeatureSet& Result() { return m_result; }
    const KRTFeatureDiscoveryScpiError& GetNoErrorReply() const { return m_noError; }
    const KRTFeatureDiscoveryScpiError& GetInterruptedQueryError() const { return m_interruptedError; }

    // The operations of one run, open to tests; they need the connection
    // and, where they run templates, a run's interpreter.
    void AssertNotCancelled() const;
    void SendLine(std::string_view text);
    KRTFeatureDiscoveryScpiError GetError(std::chrono::milliseconds timeout);
    bool IsError(const KRTFeatureDiscoveryScpiError& error) const;

    // Reading a trace's start needs the connection's reads; a run without
    // a connection has failed before any detection.
    Connection& GetConnection() const;

private:
    void DiscoveryThreadFn();
    void RunSequence();
    void DrainErrorQueue();
    KRTFeatureDiscoveryScpiError RunCommand(std::string_view command, std::string_view variable, KRTValue value,
                                            std::uint32_t timeoutMs);
    std::pair<std::string, KRTFeatureDiscoveryScpiError> RunQuery(std::string_view query, std::uint32_t timeoutMs);
    std::pair<std::string, KRTFeatureDiscoveryScpiError> RunFetch(std::string_view query);
    std::unique_ptr<KRTFeature> TestFeature(const TestFeatureParameters& parameters);
    std::unique_ptr<KRTFeature> TestFeatureOnce(const TestFeatureParameters& parameters);
    // False when the instrument refused the mode's setter.
    bool SetDeviceMode(std::int32_t mode, const std::string& modeQuery, const KRTFeature& setter);
    void TestMode(std::int32_t mode, std::int32_t bit);
    void Write(std::string_view bytes);
    void Discard(std::chrono::milliseconds timeout);
    void Pause(std::chrono::milliseconds duration) const;
    std::string RunTemplate(std::string_view text);

    KRTDiscoveryTimings m_timings;
    std::string m_identity;
    KRTFeatureSet m_result;
    std::thread m_worker;
    std::atomic<std::int32_t> m_state{Idle};
    std::atomic<bool> m_cancel{false};
    KRTFeatureDiscoveryScpiError m_noError;
    KRTFeatureDiscoveryScpiError m_interruptedError;
    std::string m_log;
    mutable std::mutex m_logLock;
    // Alive only while the worker runs.
    std::unique_ptr<KRTInterpreter> m_interpreter;
    int m_retries = 0;
};

// The display tag of a feature type in the progress log.
std::string_view FeatureTypeTag(std::int32_t type);

// One "SYST:ERR?" reply, as read: trailing white space and one pair of
// enclosing double quotes go; a leading number (saturated to int32) is the
// code and the text after the first comma the message.
KRTFeatureDiscoveryScpiError ParseScpiErrorReply(std::string_view reply);

} // namespace qel
