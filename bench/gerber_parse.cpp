// LIBS: rvl_gerber
// Parse and tessellation of generated Gerber layers of a few megabytes
// (copper traces, pad fields, arcs, plane layers), set against a dedicated
// Gerber viewer exporting the same file in the same run when one is
// installed (gerbv; the columns stay empty without it). Two paths: the whole
// mesh made at once (ParseGerber), and the overlay's, where the layer is read,
// its extents found by one tessellating pass and its mesh then made a chunk
// at a time for the renderer, never whole (GerberLayer).
//
// Real layers: every example file of Debian's gerbv package (CAD output of
// many makers; ".gz" files unpacked into a temporary folder), each read in a
// process of its own along the overlay's path against the viewer's PNG export
// of the same file, medians of five runs of each taken in turn, in the same
// run; rows are skipped with a message when gerbv or its examples are absent. Per file: ms, cpu_ms and
// rss_MB (ours), gerbv_ms, gerbv_cpu_ms, gerbv_rss_MB, and time_ratio,
// cpu_ratio and rss_ratio (ours over its); the total row sums the times over
// all files and gives the worst ratios and how many files are over 1.
//
// Counters per generated layer: input_MB, bytes_per_second (MB/s), vertices_per_s,
// mesh_MB (what the whole mesh holds), process_ms and rss_MB (wall time and
// peak resident memory of a fresh process that reads the file and parses it
// once, as the viewer's figures are whole processes), rss_per_input_MB, and with the viewer: gerbv_ms (median
// wall time of its PNG export, whole process), gerbv_rss_MB (its peak) and
// time_ratio (our parse time / its export time).
#include "RVL/App/Gerber/GerberLayer.h"
#include "RVL/App/Gerber/ParseGerber.h"
#include "RVL/Base/Log.h"
#include "support/GerberExampleFiles.h"
#include "support/GerberLayers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <iostream>
#include <optional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using qel::test::GerberLayerKind;

constexpr std::string_view kParseFileFlag = "--parse-file=";
constexpr std::string_view kStreamFileFlag = "--stream-file=";

enum class MeshPath
{
    Whole,     // ParseGerber into one mesh
    Streaming, // GerberLayer: extents, then chunks, as the overlay renders
};

struct MeshSize
{
    std::size_t vertices = 0;
    std::size_t indices = 0;
};

// One import of the text along the path.
MeshSize ParseOnce(std::string_view text, MeshPath path)
{
    if (path == MeshPath::Whole)
    {
        qel::GerberMesh mesh;
        qel::ParseGerber(mesh, text);
        benchmark::DoNotOptimize(mesh.indices.data());
        return {mesh.positions.size(), mesh.indices.size()};
    }
    const qel::GerberLayer layer(text);
    const qel::GerberBounds bounds = layer.ComputeBounds();
    benchmark::DoNotOptimize(bounds);
    MeshSize size;
    layer.Tessellate([&size](const qel::GerberMeshChunk& chunk) {
        benchmark::DoNotOptimize(chunk.indices.data());
        size.vertices += chunk.positions.size();
        size.indices += chunk.indices.size();
    });
    return size;
}

struct ProcessRun
{
    double seconds = 0.0;
    double peakRssMB = 0.0;
    double cpuSeconds = 0.0; // user and system time, steadier than wall time on a busy machine
};

constexpr std::string_view kMeasureFlag = "--measure";

// Runs a program with its output thrown away and reports its wall time and
// peak memory; nothing when it cannot start or fails. The program is started
// from a fresh copy of this binary (argument "--measure"), because a child
// forked from here would count this process's pages as its own.
std::optional<ProcessRun> RunProcess(std::vector<std::string> args)
{
    args.insert(args.begin(), {"/proc/self/exe", std::string(kMeasureFlag)});
    int out[2];
    if (pipe(out) != 0)
        return std::nullopt;
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string reply;
    char buffer[256];
    for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;)
        reply.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    ProcessRun run;
    if (std::sscanf(reply.c_str(), "%lf %lf %lf", &run.seconds, &run.peakRssMB, &run.cpuSeconds) != 3)
        return std::nullopt;
    return run;
}

// The "--measure" side: run the program, print its time and peak in MB.
int MeasureProcess(char** argv)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (spawned != 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 1;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    std::printf("%f %f %f\n", elapsed.count(), static_cast<double>(usage.ru_maxrss) / 1024.0,
                seconds(usage.ru_utime) + seconds(usage.ru_stime));
    return 0;
}

bool HaveGerbv()
{
    static const bool found = RunProcess({"gerbv", "--version"}).has_value();
    return found;
}

// The viewer's PNG export of the file: median time and largest peak of a
// few runs.
std::optional<ProcessRun> MeasureGerbv(const std::string& path)
{
    if (!HaveGerbv())
        return std::nullopt;
    const std::string png = path + ".png";
    std::vector<double> times;
    double rss = 0.0;
    for (int i = 0; i < 5; ++i)
    {
        const auto run = RunProcess({"gerbv", "--export=png", "--output=" + png, path});
        if (!run)
            return std::nullopt;
        times.push_back(run->seconds);
        rss = std::max(rss, run->peakRssMB);
    }
    std::remove(png.c_str());
    std::sort(times.begin(), times.end());
    return ProcessRun{times[times.size() / 2], rss};
}

std::string LayerPath(GerberLayerKind kind, std::size_t megabytes)
{
    return fmt::format("/tmp/rvl_bench_gerber_{}_{}_{}MB.gbr", getpid(), qel::test::GerberLayerName(kind),
                       megabytes);
}

void BM_ParseAndTessellate(benchmark::State& state, GerberLayerKind kind, MeshPath path)
{
    const auto megabytes = static_cast<std::size_t>(state.range(0));
    const std::string layer = qel::test::MakeGerberLayer(kind, megabytes << 20);
    const std::string file = LayerPath(kind, megabytes);
    std::ofstream(file, std::ios::binary) << layer;

    std::size_t vertices = 0;
    std::size_t meshBytes = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const MeshSize size = ParseOnce(layer, path);
        vertices = size.vertices;
        meshBytes = vertices * (sizeof(qel::GerberPoint) + 1) + size.indices * sizeof(std::uint32_t);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double perRun = seconds / static_cast<double>(state.iterations());
    const double inputMB = static_cast<double>(layer.size()) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * layer.size()));
    state.counters["input_MB"] = inputMB;
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["vertices_per_s"] = static_cast<double>(vertices) / perRun;
    state.counters["mesh_MB"] = static_cast<double>(meshBytes) / (1024.0 * 1024.0);

    const std::string_view flag = path == MeshPath::Whole ? kParseFileFlag : kStreamFileFlag;
    if (const auto ours = RunProcess({"/proc/self/exe", std::string(flag) + file}))
    {
        state.counters["process_ms"] = ours->seconds * 1e3;
        state.counters["rss_MB"] = ours->peakRssMB;
        state.counters["rss_per_input_MB"] = ours->peakRssMB / inputMB;
    }
    if (const auto gerbv = MeasureGerbv(file))
    {
        state.counters["gerbv_ms"] = gerbv->seconds * 1e3;
        state.counters["gerbv_rss_MB"] = gerbv->peakRssMB;
        state.counters["time_ratio"] = perRun / gerbv->seconds;
    }
    std::remove(file.c_str());
}

BENCHMARK_CAPTURE(BM_ParseAndTessellate, traces, GerberLayerKind::Traces, MeshPath::Whole)
    ->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_ParseAndTessellate, pads, GerberLayerKind::Pads, MeshPath::Whole)
    ->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_ParseAndTessellate, arcs, GerberLayerKind::Arcs, MeshPath::Whole)
    ->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_ParseAndTessellate, planes, GerberLayerKind::Planes, MeshPath::Whole)
    ->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_ParseAndTessellate, traces_streaming, GerberLayerKind::Traces, MeshPath::Streaming)
    ->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_ParseAndTessellate, pads_streaming, GerberLayerKind::Pads, MeshPath::Streaming)
    ->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_ParseAndTessellate, arcs_streaming, GerberLayerKind::Arcs, MeshPath::Streaming)
    ->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_ParseAndTessellate, planes_streaming, GerberLayerKind::Planes, MeshPath::Streaming)
    ->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The child that measures our peak memory: read the file and parse it once,
// as the viewer does, along the path. The text is read into a string of its
// final size, as an import that keeps it does; a string grown while reading
// would copy it on the way.
int ParseFileOnce(const char* path, MeshPath meshPath)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    const auto size = static_cast<std::streamoff>(file.tellg());
    if (!file || size < 0)
        return 1;
    std::string text(static_cast<std::size_t>(size), '\0');
    file.seekg(0);
    if (!file.read(text.data(), size))
        return 1;
    try
    {
        return ParseOnce(text, meshPath).indices % 3 == 0 ? 0 : 1;
    }
    catch (const std::exception&)
    {
        return 0; // a refused layer is an outcome like any other
    }
}

// ------------------------------------------------------------ real layers

// Median time and largest peak of a few runs of each program, run in turn
// so that a passing burst of load on the machine falls on both alike.
std::optional<std::vector<ProcessRun>> MediansOf(const std::vector<std::vector<std::string>>& programs, int runs)
{
    std::vector<std::vector<double>> times(programs.size());
    std::vector<std::vector<double>> cpu(programs.size());
    std::vector<double> rss(programs.size(), 0.0);
    for (int i = 0; i < runs; ++i)
    {
        for (std::size_t p = 0; p < programs.size(); ++p)
        {
            const auto run = RunProcess(programs[p]);
            if (!run)
                return std::nullopt;
            times[p].push_back(run->seconds);
            cpu[p].push_back(run->cpuSeconds);
            rss[p] = std::max(rss[p], run->peakRssMB);
        }
    }
    std::vector<ProcessRun> medians;
    for (std::size_t p = 0; p < programs.size(); ++p)
    {
        std::sort(times[p].begin(), times[p].end());
        std::sort(cpu[p].begin(), cpu[p].end());
        medians.push_back(ProcessRun{times[p][times[p].size() / 2], rss[p], cpu[p][cpu[p].size() / 2]});
    }
    return medians;
}

struct ExampleTotals
{
    double ours = 0.0;
    double gerbv = 0.0;
    double oursCpu = 0.0;
    double gerbvCpu = 0.0;
    double worstTimeRatio = 0.0;
    double worstCpuRatio = 0.0;
    double worstRssRatio = 0.0;
    int files = 0;
    int slower = 0; // files where we take longer than gerbv
    int slowerCpu = 0;
    int larger = 0; // files where our peak is above gerbv's
};

ExampleTotals g_exampleTotals;

// The examples as files on disk: compressed ones unpacked into a folder of
// our own, removed when the program ends.
class ExampleFolder
{
public:
    ExampleFolder()
    {
        std::string pattern = "/tmp/rvl_bench_gerber_examples_XXXXXX";
        if (::mkdtemp(pattern.data()))
            m_unpacked = pattern;
        for (const qel::test::GerberExampleFile& file : qel::test::GerberExampleFiles())
        {
            std::string path = file.path;
            if (file.compressed)
            {
                const auto text = qel::test::ReadGerberExample(file);
                if (!text || m_unpacked.empty())
                    continue;
                path = m_unpacked + "/" + std::to_string(m_files.size());
                std::ofstream(path, std::ios::binary) << *text;
            }
            m_files.push_back({file.name, path});
        }
    }
    ~ExampleFolder()
    {
        std::error_code ec;
        if (!m_unpacked.empty())
            std::filesystem::remove_all(m_unpacked, ec);
    }
    const std::vector<std::pair<std::string, std::string>>& Files() const { return m_files; }

private:
    std::string m_unpacked;
    std::vector<std::pair<std::string, std::string>> m_files; // name, path
};

void BM_ExampleLayer(benchmark::State& state, const std::string& path)
{
    if (!HaveGerbv())
    {
        state.SkipWithError("gerbv is not installed (scripts/install-deps.sh installs it)");
        return;
    }
    std::optional<ProcessRun> ours;
    std::optional<ProcessRun> gerbv;
    const std::string png = fmt::format("/tmp/rvl_bench_gerber_{}.png", getpid());
    for (auto _ : state)
    {
        if (const auto medians = MediansOf({{"/proc/self/exe", std::string(kStreamFileFlag) + path},
                                            {"gerbv", "--export=png", "--border=0", "--output=" + png, path}},
                                           5))
        {
            ours = (*medians)[0];
            gerbv = (*medians)[1];
        }
    }
    std::remove(png.c_str());
    if (!ours || !gerbv)
    {
        state.SkipWithError("a run failed");
        return;
    }
    state.counters["input_kB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e3;
    state.counters["ms"] = ours->seconds * 1e3;
    state.counters["rss_MB"] = ours->peakRssMB;
    state.counters["gerbv_ms"] = gerbv->seconds * 1e3;
    state.counters["gerbv_rss_MB"] = gerbv->peakRssMB;
    const double timeRatio = ours->seconds / gerbv->seconds;
    const double rssRatio = ours->peakRssMB / gerbv->peakRssMB;
    state.counters["time_ratio"] = timeRatio;
    state.counters["rss_ratio"] = rssRatio;
    const double cpuRatio = ours->cpuSeconds / std::max(gerbv->cpuSeconds, 1e-3);
    state.counters["cpu_ms"] = ours->cpuSeconds * 1e3;
    state.counters["gerbv_cpu_ms"] = gerbv->cpuSeconds * 1e3;
    state.counters["cpu_ratio"] = cpuRatio;
    ExampleTotals& totals = g_exampleTotals;
    totals.ours += ours->seconds;
    totals.gerbv += gerbv->seconds;
    totals.oursCpu += ours->cpuSeconds;
    totals.gerbvCpu += gerbv->cpuSeconds;
    totals.worstCpuRatio = std::max(totals.worstCpuRatio, cpuRatio);
    totals.slowerCpu += cpuRatio > 1.0;
    totals.worstTimeRatio = std::max(totals.worstTimeRatio, timeRatio);
    totals.worstRssRatio = std::max(totals.worstRssRatio, rssRatio);
    ++totals.files;
    totals.slower += timeRatio > 1.0;
    totals.larger += rssRatio > 1.0;
}

// Runs after every file's row: the sums over all of them.
void BM_ExampleLayersTotal(benchmark::State& state)
{
    for (auto _ : state)
    {
    }
    const ExampleTotals& totals = g_exampleTotals;
    if (totals.files == 0)
    {
        state.SkipWithError("no example layer was measured (gerbv or its examples are absent)");
        return;
    }
    state.counters["files"] = totals.files;
    state.counters["ms"] = totals.ours * 1e3;
    state.counters["gerbv_ms"] = totals.gerbv * 1e3;
    state.counters["time_ratio"] = totals.ours / totals.gerbv;
    state.counters["worst_time_ratio"] = totals.worstTimeRatio;
    state.counters["worst_rss_ratio"] = totals.worstRssRatio;
    state.counters["files_slower"] = totals.slower;
    state.counters["cpu_ms"] = totals.oursCpu * 1e3;
    state.counters["gerbv_cpu_ms"] = totals.gerbvCpu * 1e3;
    state.counters["cpu_ratio"] = totals.oursCpu / totals.gerbvCpu;
    state.counters["worst_cpu_ratio"] = totals.worstCpuRatio;
    state.counters["files_slower_cpu"] = totals.slowerCpu;
    state.counters["files_larger"] = totals.larger;
}

void RegisterExampleLayers(const ExampleFolder& examples)
{
    if (examples.Files().empty())
    {
        benchmark::RegisterBenchmark("BM_ExampleLayer/absent", [](benchmark::State& state) {
            for (auto _ : state)
            {
            }
            state.SkipWithError("gerbv's example layers are not installed (scripts/install-deps.sh installs gerbv)");
        })->Iterations(1);
        return;
    }
    for (const auto& [name, path] : examples.Files())
        benchmark::RegisterBenchmark(("BM_ExampleLayer/" + name).c_str(), BM_ExampleLayer, path)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::RegisterBenchmark("BM_ExampleLayers/total", BM_ExampleLayersTotal)->Iterations(1);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::string_view(argv[1]) == kMeasureFlag)
        return MeasureProcess(argv + 2);
    qel::StopLogging(); // progress lines are not what we time
    for (const auto& [flag, path] :
         {std::pair{kParseFileFlag, MeshPath::Whole}, std::pair{kStreamFileFlag, MeshPath::Streaming}})
    {
        if (argc == 2 && std::string_view(argv[1]).starts_with(flag))
        {
            std::cerr.rdbuf(nullptr);
            return ParseFileOnce(argv[1] + flag.size(), path);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const ExampleFolder examples;
    RegisterExampleLayers(examples);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
