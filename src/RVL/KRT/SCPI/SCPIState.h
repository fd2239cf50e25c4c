#pragma once

#include "RVL/KRT/FeatureValueMap.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qel {

class Connection;
class KRTInterpreter;
struct KRTFeatureSet;

// One entry of an instrument's error queue.
struct SCPIError
{
    std::string message;
    std::int32_t code = 0;
    bool hasCode = false;
};

// The fields of an "*IDN?" reply.
struct SCPIIdentity
{
    std::string manufacturer;
    std::string model;
    std::string serial;
    std::string firmware;
};

// Every pause and read time-out of the runtime. The defaults are what real
// instruments need; tests against a simulator shorten them.
struct SCPITimings
{
    using ns = std::chrono::nanoseconds;
    ns commandWait = std::chrono::milliseconds(20);  // copied into the state on binding
    ns queryTimeout = std::chrono::seconds(20);      // copied into the state on binding
    ns identifyTimeout = std::chrono::seconds(2);
    ns errorTimeout = std::chrono::seconds(2);
    ns modeRetryPause = std::chrono::milliseconds(100);
    ns modePollInterval = std::chrono::milliseconds(200);
    ns sweepPointsTimeout = std::chrono::seconds(1);
    ns sweepPointsPause = std::chrono::seconds(1);
    ns chunkTimeout = std::chrono::milliseconds(10);
    ns drainTimeout = std::chrono::seconds(2);
};

// Everything one scan of an SCPI instrument needs between binding and
// release. Used by one thread at a time.
struct SCPIState
{
    SCPIState();
    ~SCPIState();
    SCPIState(const SCPIState&) = delete;
    SCPIState& operator=(const SCPIState&) = delete;

    Connection* connection = nullptr;
    const KRTFeatureSet* featureSet = nullptr;
    std::unique_ptr<KRTInterpreter> interpreter;
    std::vector<SCPIError> errors;
    std::chrono::nanoseconds commandWait{0};
    std::chrono::nanoseconds queryTimeout{0};
    FeatureValueMap settings;
    std::int32_t mode = 0;
    std::string setupBlock;
    std::string sweepCommand;
    std::string fetchCommand;
    std::string sweepPointsQuery;
    double startFrequency = 0.0;
    double stopFrequency = 0.0;
    std::uint64_t expectedDataSize = 0;
    std::vector<unsigned char> data;
    std::int8_t valueFormat = -1;
    std::uint64_t valueCount = 0;
    std::uint64_t sweepPoints = 0;

    SCPITimings timings;
};

// An instrument that keeps reporting errors must not hold a scan for ever.
inline constexpr std::size_t kSCPIMaxErrorQueueEntries = 100;
// No trace of a real instrument comes near this; a larger announced or
// received block is refused rather than allocated.
inline constexpr std::uint64_t kSCPIMaxDataBlockBytes = 64ull << 20;

} // namespace qel
