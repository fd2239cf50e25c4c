// LIBS: rvl_device
// The Linkora V2 adapter against the simulated Travix R board, which answers
// at once: one probe switch and its reply over a pseudo-terminal and over
// loopback TCP, and whole walks (every cell of the board; one cell at
// resolution 3), which is what the driver and the exchange add to a scan.
#include "RVL/Device/Scanner/Linkora/LinkoraV2.h"
#include "RVL/Device/Scanner/Linkora/TravixR.h"
#include "support/QelContextScope.h"
#include "support/TravixBoardSimulator.h"
#include "support/UdpResponder.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

namespace {

using qel::test::TravixBoardSimulator;

std::unique_ptr<qel::LinkoraV2> Connect(TravixBoardSimulator& board, std::uint16_t discoveryPort)
{
    auto transport = board.PortPath().empty()
                         ? std::make_unique<qel::TravixR>("127.0.0.1", board.PortText(), discoveryPort)
                         : std::make_unique<qel::TravixR>(board.PortPath());
    qel::TravixTiming timing;
    timing.datagramGap = {};
    transport->SetTiming(timing);
    auto scanner = std::make_unique<qel::LinkoraV2>(std::move(transport));
    scanner->Connect();
    if (!scanner->IsConnected())
        throw std::runtime_error("the simulated board did not answer");
    return scanner;
}

void BM_SwitchProbe(benchmark::State& state)
{
    qel::test::QelContextScope context;
    TravixBoardSimulator board(state.range(0) == 0 ? TravixBoardSimulator::Link::Pty : TravixBoardSimulator::Link::Tcp);
    qel::test::UdpResponder sink({});
    auto scanner = Connect(board, sink.Port());
    for (auto _ : state)
        if (!scanner->SwitchProbe(3, 4, 1, 0, 0))
            state.SkipWithError("switch failed");
    scanner->Disconnect();
}
BENCHMARK(BM_SwitchProbe)->Arg(0)->Arg(1)->ArgNames({"tcp"})->Unit(benchmark::kMicrosecond);

void BM_Walk(benchmark::State& state)
{
    qel::test::QelContextScope context;
    TravixBoardSimulator board(TravixBoardSimulator::Link::Pty);
    auto scanner = Connect(board, 0);
    qel::LinkoraV2Parameters parameters;
    if (state.range(0) == 1)
    {
        for (int row = 0; row < qel::LinkoraV2::Rows; ++row)
            for (int column = 0; column < qel::LinkoraV2::Columns; ++column)
                parameters.SetCellSelected(column, row, true);
    }
    else
    {
        parameters.SetResolution(3);
        parameters.SetCellSelected(20, 14, true);
    }
    const auto start = parameters.CreateState();
    std::int64_t positions = 0;
    for (auto _ : state)
    {
        scanner->RestoreState(start.get());
        while (scanner->NextScanPosition() == qel::ScanStatus::Moved)
            ++positions;
    }
    state.counters["positions"] = benchmark::Counter(static_cast<double>(positions), benchmark::Counter::kIsRate);
    scanner->Disconnect();
}
BENCHMARK(BM_Walk)->Arg(1)->Arg(3)->ArgNames({"resolution"})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
