// LIBS: rvl_krt rvl_visa
// One scan cell of an SCPI instrument: sweep, fetch and conversion of a
// 1001-point trace as a #-block of float32, as swapped float64 and as ASCII.
// "Simulator" runs against the SCPI simulator through VISA (cells per
// second, the whole round trip); "Own" replays the reply from memory, so
// that only our framing and conversion count (goal: well under 100 us per
// binary cell).
#include "RVL/Base/Log.h"
#include "RVL/KRT/KRTFeatureSet.h"
#include "RVL/KRT/SCPI/SpectrumAnalyzer.h"
#include "RVL/Visa/Visa.h"
#include "RVL/Visa/VisaConnection.h"
#include "support/ScpiSimulator.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cstring>
#include <fmt/format.h>

namespace {

using namespace std::chrono_literals;
constexpr std::size_t kPoints = 1001;

// The numbers go into the benchmarks as Arg values and come back from bench.range(0) by a cast, so
// Own/1 in the output is the swapped float64 case.
enum Kind
{
    Float32Block = 0,
    SwappedFloat64 = 1,
    Ascii = 2,
};

// Has to describe the same encoding that TraceReply builds for this kind, or the reply is
// converted wrongly. Ascii leaves the value format at NativeFloat32; the block format is what
// marks it as text.
qel::KRTFeatureSet SetFor(Kind kind)
{
    qel::KRTFeatureSet set;
    set.block_format = static_cast<std::int32_t>(kind == Ascii ? qel::KRTBlockFormat::Ascii
                                                               : qel::KRTBlockFormat::LengthPrefixedBinary);
    set.value_format = static_cast<std::int8_t>(kind == SwappedFloat64 ? qel::KRTValueFormat::SwappedFloat64
                                                                       : qel::KRTValueFormat::NativeFloat32);
    set.additional_characters = 0;
    return set;
}

// A binary reply starts with '#', the number of length digits and the byte count: 1001 float32
// values are 4004 bytes and give "#44004", float64 values are 8008 bytes and give "#48008". The
// ASCII reply has no header and ends with a newline instead.
std::string TraceReply(Kind kind)
{
    std::string data;
    for (std::size_t i = 0; i < kPoints; ++i)
    {
        const double v = -60.0 + static_cast<double>(i % 37);
        if (kind == Float32Block)
        {
            const float f = static_cast<float>(v);
            data.append(reinterpret_cast<const char*>(&f), 4);
        }
        else if (kind == SwappedFloat64)
        {
            // The swapped pattern stays in an integer until its bytes are appended, so it is never
            // handled as a double.
            const auto bits = std::byteswap(std::bit_cast<std::uint64_t>(v));
            data.append(reinterpret_cast<const char*>(&bits), 8);
        }
        else
            data += fmt::format("{}{:.6E}", i ? "," : "", v);
    }
    if (kind == Ascii)
        return data + "\n";
    const std::string digits = std::to_string(data.size());
    return fmt::format("#{}{}{}", digits.size(), digits, data);
}

// Write rewinds to the start of the reply and Read hands out the next piece, up to the caller's
// capacity, so one reply may be taken in several reads. At the end Read returns 0 at once,
// whatever the timeout, until the next Write.
class ReplayConnection : public qel::Connection
{
public:
    explicit ReplayConnection(std::string reply) : m_reply(std::move(reply)) {}
    std::size_t Write(const void*, std::size_t size) override
    {
        m_at = 0; // every command is answered with the same trace
        return size;
    }
    std::size_t Read(void* buffer, std::size_t capacity, std::chrono::nanoseconds) override
    {
        // m_at grows by no more than what is left, so this subtraction cannot wrap.
        const std::size_t n = std::min(capacity, m_reply.size() - m_at);
        std::memcpy(buffer, m_reply.data() + m_at, n);
        m_at += n;
        return n;
    }
    bool Open() override { return true; }
    void Close() override {}
    bool IsOpen() override { return true; }
    bool IsReachable() override { return true; }

private:
    std::string m_reply;
    std::size_t m_at = 0;
};

// The vector lives outside the loop so that its storage can be reused from cell to cell.
// SkipWithError does not leave the loop by itself, hence the return.
void Cell(benchmark::State& bench, qel::SCPIState& state)
{
    std::vector<float> values;
    for (auto _ : bench)
    {
        if (!qel::SCPIScanMeasure(state) || !qel::SCPIScanGetMeasValues(state, values))
        {
            bench.SkipWithError("measurement failed");
            return;
        }
        benchmark::DoNotOptimize(values.data());
    }
    bench.counters["cells/s"] = benchmark::Counter(static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}

// The connection and the set are handed on by pointer, so callers keep both alive until Cell has
// returned. Commands and point count are assigned after SCPIScanInit, so they hold whatever it
// does to the state.
void Prepare(qel::SCPIState& state, qel::Connection& connection, const qel::KRTFeatureSet& set)
{
    state.timings.commandWait = 0ms;
    state.timings.queryTimeout = 2s;
    qel::SCPIScanInit(state, &connection, &set);
    state.fetchCommand = "TRAC? TRACE1";
    state.sweepCommand = "INIT:IMM";
    state.sweepPoints = kPoints;
}

void Own(benchmark::State& bench)
{
    const auto kind = static_cast<Kind>(bench.range(0));
    const qel::KRTFeatureSet set = SetFor(kind);
    ReplayConnection connection(TraceReply(kind));
    qel::SCPIState state;
    Prepare(state, connection, set);
    Cell(bench, state);
}

void Simulator(benchmark::State& bench)
{
    const auto kind = static_cast<Kind>(bench.range(0));
    const qel::KRTFeatureSet set = SetFor(kind);
    qel::test::ScpiSimulator sim;
    sim.On("INIT:IMM", qel::test::ScpiReply::Silence());
    sim.On("*WAI", qel::test::ScpiReply::Silence());
    sim.On("TRAC?", qel::test::ScpiReply::Raw(TraceReply(kind)));
    qel::Visa::Init();
    qel::VisaConnection connection(sim.ResourceName(), [](std::string_view, int) { return true; });
    connection.Open();
    qel::SCPIState state;
    Prepare(state, connection, set);
    Cell(bench, state);
    connection.Close();
}

} // namespace

BENCHMARK(Own)->Arg(Float32Block)->Arg(SwappedFloat64)->Arg(Ascii)->Unit(benchmark::kMicrosecond);
// Waiting for the simulator costs this thread hardly any CPU time, so the time per cell and the
// cells/s rate have to come from the wall clock.
BENCHMARK(Simulator)->Arg(Float32Block)->Arg(SwappedFloat64)->Arg(Ascii)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    // Comes before the benchmarks run, so that log output does not count in their times.
    qel::StopLogging();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
