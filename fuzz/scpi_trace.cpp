// LIBS: rvl_krt
// Feeds arbitrary instrument replies to the trace measurement and its
// conversions under every block and value format, and to the identity and
// error-queue parsers. Errors are expected; crashes, reads past a buffer and
// allocations sized by the reply are not.
#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/KRT/KRTFeatureSet.h"
#include "RVL/KRT/SCPI/SpectrumAnalyzer.h"
#include "RVL/Visa/Connection.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace {

// An instrument whose whole reply is already on the wire.
class ReplyConnection : public qel::Connection
{
public:
    // Keeps a view, not a copy, so the reply's bytes must outlive the connection.
    explicit ReplyConnection(std::string_view reply) : m_reply(reply) {}
    std::size_t Write(const void*, std::size_t size) override { return size; }
    // Ignores the time-out and never waits; returns 0 once the reply is used up.
    std::size_t Read(void* buffer, std::size_t capacity, std::chrono::nanoseconds) override
    {
        const std::size_t n = std::min(capacity, m_reply.size());
        std::memcpy(buffer, m_reply.data(), n);
        m_reply.remove_prefix(n);
        return n;
    }
    bool Open() override { return true; }
    void Close() override {}
    bool IsOpen() override { return true; }
    bool IsReachable() override { return true; }

private:
    std::string_view m_reply;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qel::StopLogging();
    // With a null buffer, cerr discards whatever is written to it.
    std::cerr.rdbuf(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first four bytes choose the settings and the rest is the reply, which is empty when size
    // is exactly 4.
    if (size < 4)
        return 0;
    qel::KRTFeatureSet set;
    set.block_format = data[0] % 4;
    // Remainders 0 to 3 stay as they are and 4 becomes -1, so a byte of 9 gives -1.
    set.value_format = static_cast<std::int8_t>(data[1] % 5 == 4 ? -1 : data[1] % 5);
    set.additional_characters = static_cast<std::int32_t>(data[2] % 6) - 1;
    const std::string_view reply(reinterpret_cast<const char*>(data + 4), size - 4);

    ReplyConnection connection(reply);
    qel::SCPIState state;
    state.timings = {};
    state.timings.commandWait = {};
    state.timings.queryTimeout = {};
    state.timings.drainTimeout = {};
    state.timings.chunkTimeout = {};
    qel::SCPIScanInit(state, &connection, &set);
    state.fetchCommand = "TRAC?";
    // One byte drives three settings: 11 is odd, so the command is INIT, the expected size is 5
    // and the sweep has 11 points.
    state.sweepCommand = data[3] & 1 ? "INIT" : "";
    state.expectedDataSize = data[3] >> 1;
    state.sweepPoints = data[3];
    try
    {
        if (qel::SCPIScanMeasure(state))
        {
            std::vector<float> values;
            std::vector<std::complex<float>> points;
            std::uint64_t count = 0;
            qel::SCPIScanGetSweepPoints(state, count);
            // A try of its own lets the complex conversion still run after this one throws.
            try
            {
                qel::SCPIScanGetMeasValues(state, values);
            }
            catch (const qel::Error&)
            {
            }
            qel::SCPIScanGetVNAMeasValues(state, points);
        }
    }
    catch (const qel::Error&)
    {
    }

    // Replays the whole reply, since the measurement may have consumed the first connection's; an
    // exception from here on would escape to the fuzzer as a crash.
    ReplyConnection again(reply);
    qel::SCPIScanInit(state, &again, &set);
    qel::SCPIIdentity identity;
    qel::SCPIScanIdentify(state, identity);
    qel::SCPIError error;
    qel::SCPIScanReadError(state, error);
    return 0;
}
