// LIBS: rvl_krt
// Feeds arbitrary instrument replies to feature discovery: the trace block
// format detection, the error-queue reply parser, and a whole discovery run
// over a few catalogue candidates whose every read comes from the input.
// Failed detections and ended runs are expected; crashes, reads past a
// buffer and allocations sized by a reply are not.
#include "RVL/Base/Log.h"
#include "RVL/KRT/Discovery/KRTDataBlockFormat.h"
#include "RVL/KRT/Discovery/KRTFeatureDiscovery.h"
#include "RVL/KRT/KnownFeatures.h"
#include "RVL/Visa/Connection.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <thread>

namespace {

// An instrument whose replies are already on the wire; a whole-reply read
// stops after a line feed, as with the termination character on.
class ReplyConnection : public qel::Connection
{
public:
    explicit ReplyConnection(std::string_view reply) : m_reply(reply) {}
    std::size_t Write(const void*, std::size_t size) override { return size; }
    std::size_t Read(void* buffer, std::size_t capacity, std::chrono::nanoseconds) override
    {
        const std::size_t n = std::min(capacity, m_reply.size());
        std::memcpy(buffer, m_reply.data(), n);
        m_reply.remove_prefix(n);
        return n;
    }
    std::string ReadAll(std::chrono::nanoseconds) override
    {
        const std::size_t end = m_reply.find('\n');
        const std::size_t n = end == std::string_view::npos ? m_reply.size() : end + 1;
        std::string line(m_reply.substr(0, n));
        m_reply.remove_prefix(n);
        return line;
    }
    bool Open() override { return true; }
    void Close() override {}
    bool IsOpen() override { return true; }
    bool IsReachable() override { return true; }

private:
    std::string_view m_reply;
};

void NoPauses(qel::KRTFeatureDiscovery& discovery)
{
    qel::KRTDiscoveryTimings& t = discovery.Timings();
    t.commandPause = t.retryPause = t.identifyTimeout = t.resetTimeout = t.sweepTimeout = t.queryTimeout =
        t.errorTimeout = t.drainTimeout = t.fetchDrainTimeout = t.blockHeadTimeout = t.blockReadTimeout = {};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qel::StopLogging();
    std::cerr.rdbuf(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::string_view reply(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3)
    {
    case 0:
    {
        ReplyConnection connection(reply);
        qel::KRTFeatureDiscovery discovery;
        NoPauses(discovery);
        discovery.connection = &connection;
        qel::DetectDataBlockFormat(discovery);
        discovery.TakeLog();
        break;
    }
    case 1:
    {
        const qel::KRTFeatureDiscoveryScpiError error = qel::ParseScpiErrorReply(reply);
        if (error.message.size() > reply.size())
            __builtin_trap();
        break;
    }
    default:
    {
        ReplyConnection connection(reply);
        qel::KRTFeatureDiscovery discovery;
        NoPauses(discovery);
        const auto& table = qel::GetKnownFeatures();
        for (const std::size_t row : {3u, 4u, 15u, 17u, 18u, 20u, 26u, 29u, 43u, 53u, 60u, 63u})
            discovery.candidates.push_back(table[row]);
        discovery.modeMask = data[0] & 0x80 ? -1 : 1;
        discovery.connection = &connection;
        discovery.Start();
        while (discovery.GetState() == qel::KRTFeatureDiscovery::Running)
            std::this_thread::yield();
        discovery.TakeLog();
        break;
    }
    }
    return 0;
}
