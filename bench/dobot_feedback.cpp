// LIBS: rvl_device rvl_testsupport
// The E6 feedback reader against a simulated controller that streams 125
// packets per second (the controller's rate), clean and with 10% garbage
// (144 bytes ahead of every packet): the CPU the reader costs (its thread
// and the stream library's workers) and the packets it keeps per second;
// and the packet assembler alone on the same two streams.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <thread>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include "RVL/Base/Log.h"
#include "RVL/Device/Scanner/Dobot/DobotE6Feedback.h"
#include "RVL/Device/Scanner/Dobot/DobotFeedbackAssembler.h"
#include "qel/Context.h"
#include "support/DobotFeedbackSimulator.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t GarbagePerPacket = 144; // 10% of a 1440-byte packet

// CPU time of the whole process, user plus system over all its threads, so the simulator and the
// benchmark thread are in it too and must be subtracted by the caller.
std::chrono::nanoseconds ProcessCpu()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return std::chrono::seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           std::chrono::microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Covers the calling thread alone, so both readings of a difference must come from the same
// thread.
std::chrono::nanoseconds ThisThreadCpu()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

void BM_FeedbackReaderAt125PacketsPerSecond(benchmark::State& state)
{
    qel::StopLogging();
    qel::InitializeContext();
    {
        // One packet every 8 ms gives 1000 / 8 = 125 per second.
        qel::test::DobotFeedbackSimulator controller(8ms);
        controller.SetGarbagePerPacket(static_cast<std::size_t>(state.range(0)));
        controller.Set({.mode = 5});

        qel::DobotE6Settings settings;
        settings.host = "127.0.0.1";
        settings.feedbackPort = controller.PortText();
        qel::DobotE6Feedback reader(settings);
        reader.Start();
        // Waiting for ten packets keeps connection start-up out of the figures. After
        // SkipWithError the loop below runs no iterations, and control still reaches Stop and
        // ShutdownContext.
        if (!controller.WaitForPackets(10, 10s)) {
            state.SkipWithError("the simulated controller streams nothing");
        }

        double kept = 0;
        double sent = 0;
        double readerCpu = 0;
        double seconds = 0;
        for (auto _ : state) {
            const auto wall0 = Clock::now();
            // The process clock is read first here and last below, so its window encloses those of
            // the simulator and of this thread.
            const auto process0 = ProcessCpu();
            const auto controller0 = controller.CpuTime();
            const auto self0 = ThisThreadCpu();
            const std::uint64_t sent0 = controller.PacketsSent();
            const std::uint64_t kept0 = reader.PacketsKept();
            std::this_thread::sleep_for(1s);
            const auto wall = Clock::now() - wall0;
            sent += static_cast<double>(controller.PacketsSent() - sent0);
            kept += static_cast<double>(reader.PacketsKept() - kept0);
            // What remains of the process time after these two is charged to the reader, since its
            // work is spread over threads that are not timed one by one.
            const auto others = (controller.CpuTime() - controller0) + (ThisThreadCpu() - self0);
            readerCpu += std::chrono::duration<double>(ProcessCpu() - process0 - others).count();
            seconds += std::chrono::duration<double>(wall).count();
        }
        state.counters["packets_sent_per_s"] = sent / seconds;
        state.counters["packets_kept_per_s"] = kept / seconds;
        // Percent of one core: 0.02 s of CPU over 1 s of wall time gives 2.
        state.counters["reader_cpu_percent"] = 100.0 * readerCpu / seconds;
        reader.Stop();
    }
    // The reader and the simulator went out of scope with the block above, before the context is
    // shut down.
    qel::ShutdownContext();
}
// Three iterations make three one-second windows. Real time is reported because the benchmark
// thread mostly sleeps.
BENCHMARK(BM_FeedbackReaderAt125PacketsPerSecond)
    ->ArgName("garbage_bytes")
    ->Arg(0)
    ->Arg(GarbagePerPacket)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The assembler alone, fed in the 1440-byte reads the reader makes.
void BM_FeedbackAssembler(benchmark::State& state)
{
    const std::size_t garbage = static_cast<std::size_t>(state.range(0));
    std::string stream;
    std::uint32_t noise = 1;
    for (std::uint64_t id = 1; id <= 1000; ++id) {
        for (std::size_t i = 0; i < garbage; ++i) {
            // The fixed seed and wrapping 32-bit arithmetic give the same garbage on every run;
            // the first byte is 60. The remainder keeps each byte below 0xEF.
            noise = noise * 1664525u + 1013904223u;
            stream += static_cast<char>((noise >> 24) % 0xEF);
        }
        stream += qel::test::MakeDobotFeedbackPacket({.mode = 5, .commandId = id});
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
    std::int64_t packets = 0;
    for (auto _ : state) {
        // A fresh assembler per pass, so no bytes left from one pass reach the next.
        qel::DobotFeedbackAssembler assembler;
        // With garbage, packets straddle reads: the first read holds 144 garbage bytes and 1296 of
        // the packet, whose last 144 come with the second.
        for (std::size_t at = 0; at < stream.size(); at += 1440)
            assembler.Feed(std::span(bytes + at, std::min<std::size_t>(1440, stream.size() - at)),
                           [&](const std::uint8_t*) { ++packets; });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    // The count runs over all passes, so dividing by the iterations gives packets per pass; 1000
    // means none was lost.
    state.counters["packets_kept_of_1000"] = static_cast<double>(packets) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FeedbackAssembler)->ArgName("garbage_bytes")->Arg(0)->Arg(GarbagePerPacket);

} // namespace

BENCHMARK_MAIN();
