// LIBS: rvl_project
// One 50 ms tick of a project page's scan list, without the list control:
// the node's ids, the rows to delete and append, and every row's texts and
// colour, for a node holding 100, 1000 and 5000 scans.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/Project.h"
#include "App/Project/ScanListRows.h"
#include "RVL/App/Data/SpatialScanData.h"

namespace {

void ScanListTick(benchmark::State& state)
{
    qel::Project project;
    auto node = std::make_shared<qel::SpatialNode>(project.GetRoot());
    project.GetRoot()->AddChild(node);
    std::vector<std::uint64_t> rows;
    for (std::int64_t i = 0; i < state.range(0); ++i)
    {
        auto data = std::make_shared<qel::SpatialScanData>();
        data->SetDescription("FRQ: 10-110MHz, RBW: 100kHz");
        rows.push_back(node->AddEntry(std::move(data), nullptr));
    }
    // The list as the previous tick left it: one scan removed since.
    node->RemoveEntry(rows[rows.size() / 2]);
    for (auto _ : state)
    {
        const auto ids = qel::ScanListIds(node.get());
        const auto changes = qel::PlanScanListChanges(rows, *ids);
        benchmark::DoNotOptimize(changes);
        for (const std::uint64_t id : *ids)
        {
            auto text = qel::MakeScanRowText(*node, id);
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ScanListTick)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
