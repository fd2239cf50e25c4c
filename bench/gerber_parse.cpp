// LIBS: rvl_gerber
// Parse and tessellation of generated Gerber layers of a few megabytes
// (copper traces, pad fields, arcs, plane layers) and of real ones, set
// against a dedicated Gerber viewer exporting the same file in the same run
// when one is installed (gerbv; its columns stay empty without it). Two
// paths: the whole mesh made at once (ParseGerber), and the overlay's, where
// the layer is read, its extents found by one tessellating pass and its mesh
// then made a chunk at a time for the renderer, never whole (GerberLayer).
//
// Every ratio sets like against like: a fresh process of ours that reads the
// file and makes its mesh once, against the viewer's PNG export of the same
// file, both whole processes started the same way, medians of five runs of
// each taken in turn so that a passing burst of load falls on both alike;
// wall time against wall time (time_ratio), user and system CPU time as the
// kernel counts it for each child against the same (cpu_ratio), peak
// resident memory against peak (rss_ratio), ours over the viewer's.
//
// Generated layers, per layer: input_MB, bytes_per_second (MB/s),
// vertices_per_s and mesh_MB (what the whole mesh holds) of the parse run
// again and again in this process (no ratio is taken of these), then
// process_ms, cpu_ms, rss_MB and rss_per_input_MB of our process and, with
// the viewer, gerbv_ms, gerbv_cpu_ms, gerbv_rss_MB and the three ratios.
//
// Real layers: every example file of Debian's gerbv package (CAD output of
// many makers; ".gz" files unpacked into the scratch folder), along the
// overlay's path. Only layers that our reader reads whole, with nothing left
// out, that draw something and that the viewer exports are compared, so that
// both programs draw the same: our reader refuses some layers at their first
// failing command, where the viewer draws them whole; it skips parts of
// others that the viewer draws (regions, step-and-repeat and aperture
// blocks, rectangular and oblong pads, lines drawn with apertures that are
// not round or before the first G01, G02 or G03, statements it cannot make
// out); and some files draw nothing (notes, drill files, pictures). A layer
// is read whole when reading it logs no "ignored unimplemented cmd",
// "unsupported" or aperture macro warning and no switch to clear polarity
// (drawn as dark), makes no syntax report, and neither flashes a
// rectangular or oblong aperture nor draws before its first G01, G02 or G03
// (which the reader leaves out without a word). What changes nothing drawn
// does not count: the ignored commands G75 (arcs are always read as it
// asks), attributes (%TF, %TA, %TO, %TD) and macro definitions (%AM; an
// aperture made from one counts), and the statements that
// WithoutStatementsThatDrawNothing names, which make syntax reports.
// Each compared layer has a row BM_ExampleLayer/<file> with ms, cpu_ms,
// rss_MB, the viewer's figures and the ratios; BM_ExampleLayers/total gives
// the number of layers compared, the sums over them, the ratio of the sums,
// the worst ratios (the label names the layers) and how many layers were
// left out for each reason. The layers left out follow, one row each,
// BM_ExampleLayerApart/<file>, with the reason: "refused: <the reader's
// error>", "empty: draws nothing", "skipped: <what the reader leaves out>"
// or "gerbv failed: <how>". Rows are skipped with a message when gerbv or
// its examples are absent.
//
// Scratch files (layers, unpacked examples, the viewer's pictures) go to a
// folder of our own under the system's temporary folder (TMPDIR), removed
// when the program ends.
#include "RVL/App/Gerber/GerberLayer.h"
#include "RVL/App/Gerber/ParseGerber.h"
#include "RVL/Base/Log.h"
#include "support/GerberExampleFiles.h"
#include "support/GerberLayers.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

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
#include <regex>
#include <spawn.h>
#include <sstream>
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

// The viewer's PNG export of the file, as one program to run.
std::vector<std::string> GerbvExport(const std::string& path, const std::string& png)
{
    return {"gerbv", "--export=png", "--border=0", "--output=" + png, path};
}

// A folder of our own under the system's temporary folder (TMPDIR), for the
// files the programs read and write, removed when the program ends; made on
// first use, so the child processes of this program never make one.
const qel::test::TempDir& Scratch()
{
    static const qel::test::TempDir folder;
    return folder;
}

constexpr int kRuns = 5;

// Median time and CPU time and largest peak of a few runs of each program,
// run in turn so that a passing burst of load on the machine falls on all
// alike. Nothing when a run fails; failed then names the program's index.
std::optional<std::vector<ProcessRun>> MediansOf(const std::vector<std::vector<std::string>>& programs, int runs,
                                                 std::size_t* failed = nullptr)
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
            {
                if (failed)
                    *failed = p;
                return std::nullopt;
            }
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

// The ratios of ours over the viewer's, each of like figures.
struct Ratios
{
    double time;
    double cpu;
    double rss;
};

Ratios RatiosOf(const ProcessRun& ours, const ProcessRun& gerbv)
{
    // CPU times of a few milliseconds are counted in whole clock ticks.
    return {ours.seconds / gerbv.seconds, ours.cpuSeconds / std::max(gerbv.cpuSeconds, 1e-3),
            ours.peakRssMB / gerbv.peakRssMB};
}

// Puts the viewer's figures and the ratios of ours over them on a row.
Ratios SetGerbvCounters(benchmark::State& state, const ProcessRun& ours, const ProcessRun& gerbv)
{
    const Ratios ratios = RatiosOf(ours, gerbv);
    state.counters["gerbv_ms"] = gerbv.seconds * 1e3;
    state.counters["gerbv_cpu_ms"] = gerbv.cpuSeconds * 1e3;
    state.counters["gerbv_rss_MB"] = gerbv.peakRssMB;
    state.counters["time_ratio"] = ratios.time;
    state.counters["cpu_ratio"] = ratios.cpu;
    state.counters["rss_ratio"] = ratios.rss;
    return ratios;
}

void BM_ParseAndTessellate(benchmark::State& state, GerberLayerKind kind, MeshPath path)
{
    const auto megabytes = static_cast<std::size_t>(state.range(0));
    const std::string layer = qel::test::MakeGerberLayer(kind, megabytes << 20);
    const std::string file = Scratch() / fmt::format("{}_{}MB.gbr", qel::test::GerberLayerName(kind), megabytes);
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

    // Whole processes on both sides.
    const std::string_view flag = path == MeshPath::Whole ? kParseFileFlag : kStreamFileFlag;
    const std::string png = file + ".png";
    std::vector<std::vector<std::string>> programs = {{"/proc/self/exe", std::string(flag) + file}};
    if (HaveGerbv())
        programs.push_back(GerbvExport(file, png));
    std::size_t failed = 0;
    const auto medians = MediansOf(programs, kRuns, &failed);
    std::remove(file.c_str());
    std::remove(png.c_str());
    if (!medians)
    {
        state.SkipWithError(failed == 0 ? "our process failed" : "gerbv failed to export the layer");
        return;
    }
    const ProcessRun& ours = (*medians)[0];
    state.counters["process_ms"] = ours.seconds * 1e3;
    state.counters["cpu_ms"] = ours.cpuSeconds * 1e3;
    state.counters["rss_MB"] = ours.peakRssMB;
    state.counters["rss_per_input_MB"] = ours.peakRssMB / inputMB;
    if (medians->size() < 2)
        return;
    SetGerbvCounters(state, ours, (*medians)[1]);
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

struct ExampleLayer
{
    std::string name;
    std::string path;  // as installed, or unpacked into the scratch folder
    std::string apart; // why the layer is not compared; empty when it is
};

// The error's message without the source line it was raised on.
std::string ErrorMessage(const std::exception& e)
{
    const std::string what = e.what();
    const auto close = what.find(") ");
    return what.starts_with('(') && close != std::string::npos ? what.substr(close + 2) : what;
}

// One reading of a layer by our reader, as the overlay reads it: what it
// draws, logs and reports (its syntax reports), or why it refused it.
struct OurReading
{
    std::uint64_t vertices = 0;
    std::string log;
    std::size_t reports = 0;
    std::string error;
};

OurReading ReadOurs(std::string_view text)
{
    OurReading reading;
    std::ostringstream reports;
    const qel::test::LogCapture capture;
    std::cerr.rdbuf(reports.rdbuf());
    try
    {
        reading.vertices = qel::GerberLayer(text).VertexCount();
    }
    catch (const std::exception& e)
    {
        reading.error = ErrorMessage(e);
    }
    std::cerr.rdbuf(nullptr);
    reading.log = capture.Text();
    const std::string made = reports.str();
    reading.reports = static_cast<std::size_t>(std::count(made.begin(), made.end(), '\n'));
    return reading;
}

// Statements our reader cannot make out but that change nothing drawn, as
// the viewer reads them: "G54" or "G55" before an aperture number (the
// number is read), G90 (absolute coordinates, the only kind read), G70 or
// G71 beside a units statement of the same unit, and image parameters at
// their defaults or naming only (%IPPOS*%, %ASAXBY*%, %ICAS*%, %OFA0B0*%,
// %SFA1B1*%, %MIA0B0*%, %IN...*%, %LN...*%). The text without them, and
// whether there were any.
std::pair<std::string, bool> WithoutStatementsThatDrawNothing(std::string_view text)
{
    const bool inches = text.find("%MOIN*%") != std::string_view::npos;
    const bool millimetres = text.find("%MOMM*%") != std::string_view::npos;
    static const std::regex kDefaults(R"(%(IPPOS|ASAXBY|ICAS|MIA0B0|OFA[0.]+B[0.]+|SFA1(\.0*)?B1(\.0*)?|(IN|LN)[^%*]*)\*%)");
    std::string kept;
    kept.reserve(text.size());
    bool dropped = false;
    for (std::size_t pos = 0; pos < text.size();)
    {
        const char c = text[pos];
        if (c == '\n' || c == '\r')
        {
            kept += c;
            ++pos;
            continue;
        }
        const bool extended = c == '%';
        const std::size_t close = extended ? text.find('%', pos + 1) : text.find('*', pos);
        const std::size_t end = close == std::string_view::npos ? text.size() : close + 1;
        const std::string_view statement = text.substr(pos, end - pos);
        pos = end;
        if (extended ? std::regex_match(statement.begin(), statement.end(), kDefaults)
                     : statement == "G90*" || (statement == "G70*" && inches) || (statement == "G71*" && millimetres))
        {
            dropped = true;
            continue;
        }
        if (!extended && (statement.starts_with("G54D") || statement.starts_with("G55D")))
        {
            dropped = true;
            kept += statement.substr(3);
            continue;
        }
        kept += statement;
    }
    return {std::move(kept), dropped};
}

// What our reader leaves out of a layer without a word: pads of
// rectangular or oblong apertures, and lines drawn before the layer's first
// G01, G02 or G03. The layer is well-formed (it made no syntax report), so
// its blocks end in "*" and its extended commands stand between "%" signs.
struct SilentOmissions
{
    bool boxes = false;
    bool drawsBeforeMode = false;
};

SilentOmissions FindSilentOmissions(std::string_view text)
{
    SilentOmissions found;
    std::vector<bool> box; // by aperture number
    bool selected = false;
    bool modeSet = false;
    bool extended = false;
    std::string block;
    for (const char c : text)
    {
        if (c == '\n' || c == '\r')
            continue;
        if (c == '%')
        {
            extended = !extended;
            block.clear();
            continue;
        }
        if (c != '*')
        {
            block += c;
            continue;
        }
        std::string_view b = block;
        if (extended)
        {
            // "ADD10R,1X2": the number, then the template's name.
            if (b.starts_with("ADD"))
            {
                std::size_t end = 3;
                while (end < b.size() && b[end] >= '0' && b[end] <= '9')
                    ++end;
                const std::size_t number = std::strtoul(std::string(b.substr(3, end - 3)).c_str(), nullptr, 10);
                const std::string_view name = b.substr(end, b.find(',') - end);
                if (number < 100000)
                {
                    box.resize(std::max(box.size(), number + 1));
                    box[number] = name == "R" || name == "O";
                }
            }
        }
        else if (!b.starts_with("G04"))
        {
            // A mode, on its own or in the block of its coordinates.
            if (b.starts_with('G'))
            {
                const std::size_t digit = b.size() > 1 && b[1] == '0' ? 2 : 1;
                modeSet = modeSet || (digit < b.size() && b[digit] >= '1' && b[digit] <= '3');
                b.remove_prefix(std::min(b.size(), digit + 1));
            }
            if (b.starts_with('D') && b != "D01" && b != "D02" && b != "D03")
            {
                const std::size_t number = std::strtoul(std::string(b.substr(1)).c_str(), nullptr, 10);
                selected = number < box.size() && box[number];
            }
            else if (b.ends_with("D03"))
                found.boxes = found.boxes || selected;
            else if (b.ends_with("D01"))
                found.drawsBeforeMode = found.drawsBeforeMode || !modeSet;
        }
        block.clear();
    }
    return found;
}

// What our reader left out of a layer it read, from what it logged: the
// warnings of what it skipped, less those of commands that change nothing
// drawn (G75, attributes, macro definitions).
std::vector<std::string> WhatTheLogNamesSkipped(const std::string& log)
{
    const auto logged = [&log](std::string_view what) { return log.find(what) != std::string::npos; };
    std::vector<std::string> skipped;
    const auto add = [&skipped](bool present, std::string what) {
        if (present)
            skipped.push_back(std::move(what));
    };
    add(logged("ignored unimplemented cmd G36*"), "regions (G36)");
    add(logged("ignored unimplemented cmd %SR"), "step-and-repeat blocks (%SR)");
    add(logged("ignored unimplemented cmd %AB"), "aperture blocks (%AB)");
    add(logged("ignored unimplemented cmd %LM") || logged("ignored unimplemented cmd %LR") ||
            logged("ignored unimplemented cmd %LS"),
        "mirroring, rotation or scaling (%LM, %LR, %LS)");
    add(logged("unsupported: line plot using"), "lines drawn with apertures that are not round");
    add(logged("ignored aperture macro"), "apertures made from macros");
    add(logged("ignored unimplemented cmd X\n") || logged("ignored unimplemented cmd Y\n"),
        "coordinate blocks without an operation");
    add(logged("switched to clear polarity"), "clear polarity, drawn as dark");
    static constexpr std::string_view kNamed[] = {"G36*", "%SR", "%AB", "%LM", "%LR", "%LS", "X", "Y",
                                                  "G75*", "%TF", "%TA", "%TO", "%TD", "%AM"};
    constexpr std::string_view kIgnored = "ignored unimplemented cmd ";
    for (std::size_t at = log.find(kIgnored); at != std::string::npos; at = log.find(kIgnored, at + 1))
    {
        const std::size_t start = at + kIgnored.size();
        const std::string command = log.substr(start, log.find('\n', start) - start);
        const auto names = [&command](std::string_view named) {
            return command == named || (named.starts_with('%') && command.starts_with(named));
        };
        if (std::none_of(std::begin(kNamed), std::end(kNamed), names))
        {
            skipped.push_back("other commands (" + command + ")");
            break;
        }
    }
    return skipped;
}

// Why a layer says nothing about how fast either program draws it, or
// nothing when it does: ours refuses it (and stops at the failing command,
// where the viewer goes on), it draws nothing, ours leaves out parts of it
// that the viewer draws, or the viewer fails on it.
std::string WhyApart(const std::string& path, const std::string& text)
{
    const OurReading reading = ReadOurs(text);
    if (!reading.error.empty())
        return "refused: " + reading.error;
    if (reading.vertices == 0)
        return "empty: draws nothing";
    std::vector<std::string> skipped = WhatTheLogNamesSkipped(reading.log);
    // Statements it could not make out: those that change nothing drawn are
    // taken out, and the rest must read alike and draw the same.
    const auto [plain, dropped] = WithoutStatementsThatDrawNothing(text);
    std::size_t unreadable = reading.reports;
    if (reading.reports > 0 && dropped)
    {
        const OurReading again = ReadOurs(plain);
        unreadable = again.error.empty() && again.vertices == reading.vertices ? again.reports
                                                                               : std::max<std::size_t>(again.reports, 1);
    }
    if (unreadable > 0)
        skipped.push_back(fmt::format("statements it cannot make out ({} syntax reports)", unreadable));
    else
    {
        const SilentOmissions silent = FindSilentOmissions(plain);
        if (silent.boxes)
            skipped.push_back("rectangular or oblong pads");
        if (silent.drawsBeforeMode)
            skipped.push_back("lines drawn before the first G01, G02 or G03");
    }
    if (!skipped.empty())
    {
        std::string joined;
        for (const std::string& what : skipped)
            joined += (joined.empty() ? "" : ", ") + what;
        return "skipped: " + joined;
    }
    if (!HaveGerbv())
        return {};
    const std::string png = Scratch() / "check.png";
    std::error_code ec;
    std::filesystem::remove(png, ec);
    const bool exported = RunProcess(GerbvExport(path, png)).has_value();
    const bool drawn = std::filesystem::file_size(png, ec) > 0 && !ec;
    std::filesystem::remove(png, ec);
    if (!exported)
        return "gerbv failed: its export did not end well";
    if (!drawn)
        return "gerbv failed: its export wrote no picture";
    return {};
}

// Every example, compressed ones unpacked, each with why it is left out.
std::vector<ExampleLayer> FindExampleLayers()
{
    std::vector<ExampleLayer> layers;
    // The reader's syntax reports would fill the screen.
    std::streambuf* const errors = std::cerr.rdbuf(nullptr);
    for (const qel::test::GerberExampleFile& file : qel::test::GerberExampleFiles())
    {
        ExampleLayer layer{file.name, file.path, {}};
        const std::optional<std::string> text = qel::test::ReadGerberExample(file);
        if (!text)
            continue;
        if (file.compressed)
        {
            layer.path = Scratch() / std::to_string(layers.size());
            std::ofstream(layer.path, std::ios::binary) << *text;
        }
        layer.apart = WhyApart(layer.path, *text);
        layers.push_back(std::move(layer));
    }
    std::cerr.rdbuf(errors);
    std::cerr.clear();
    return layers;
}

struct Worst
{
    double ratio = 0.0;
    std::string layer;

    void Add(double value, const std::string& name)
    {
        if (value > ratio)
        {
            ratio = value;
            layer = name;
        }
    }
};

struct ExampleTotals
{
    double ours = 0.0;
    double gerbv = 0.0;
    double oursCpu = 0.0;
    double gerbvCpu = 0.0;
    Worst worstTime;
    Worst worstCpu;
    Worst worstRss;
    int layers = 0;
    int slower = 0; // layers where we take longer than gerbv
    int slowerCpu = 0;
    int larger = 0; // layers where our peak is above gerbv's
    int failedRuns = 0;
    int refused = 0;
    int empty = 0;
    int skipped = 0;
    int gerbvFailed = 0;
};

ExampleTotals g_exampleTotals;

void BM_ExampleLayer(benchmark::State& state, const ExampleLayer& layer)
{
    if (!HaveGerbv())
    {
        state.SkipWithError("gerbv is not installed (scripts/install-deps.sh installs it)");
        return;
    }
    const std::string png = Scratch() / "export.png";
    std::optional<std::vector<ProcessRun>> medians;
    std::size_t failed = 0;
    for (auto _ : state)
        medians = MediansOf({{"/proc/self/exe", std::string(kStreamFileFlag) + layer.path}, GerbvExport(layer.path, png)},
                            kRuns, &failed);
    std::remove(png.c_str());
    ExampleTotals& totals = g_exampleTotals;
    if (!medians)
    {
        ++totals.failedRuns;
        state.SkipWithError(failed == 0 ? "a run of ours failed" : "a run of gerbv failed");
        return;
    }
    const ProcessRun& ours = (*medians)[0];
    const ProcessRun& gerbv = (*medians)[1];
    state.counters["input_kB"] = static_cast<double>(std::filesystem::file_size(layer.path)) / 1e3;
    state.counters["ms"] = ours.seconds * 1e3;
    state.counters["cpu_ms"] = ours.cpuSeconds * 1e3;
    state.counters["rss_MB"] = ours.peakRssMB;
    const Ratios ratios = SetGerbvCounters(state, ours, gerbv);
    totals.ours += ours.seconds;
    totals.gerbv += gerbv.seconds;
    totals.oursCpu += ours.cpuSeconds;
    totals.gerbvCpu += gerbv.cpuSeconds;
    totals.worstTime.Add(ratios.time, layer.name);
    totals.worstCpu.Add(ratios.cpu, layer.name);
    totals.worstRss.Add(ratios.rss, layer.name);
    ++totals.layers;
    totals.slower += ratios.time > 1.0;
    totals.slowerCpu += ratios.cpu > 1.0;
    totals.larger += ratios.rss > 1.0;
}

// Runs after every compared layer's row: the sums over them, and how many
// were left out.
void BM_ExampleLayersTotal(benchmark::State& state)
{
    for (auto _ : state)
    {
    }
    const ExampleTotals& totals = g_exampleTotals;
    state.counters["refused"] = totals.refused;
    state.counters["empty"] = totals.empty;
    state.counters["skipped"] = totals.skipped;
    state.counters["gerbv_failed"] = totals.gerbvFailed;
    state.counters["runs_failed"] = totals.failedRuns;
    if (totals.layers == 0)
    {
        state.SkipWithError("no example layer was compared (none was selected, or gerbv or its examples are absent)");
        return;
    }
    state.counters["layers"] = totals.layers;
    state.counters["ms"] = totals.ours * 1e3;
    state.counters["gerbv_ms"] = totals.gerbv * 1e3;
    state.counters["time_ratio"] = totals.ours / totals.gerbv;
    state.counters["worst_time_ratio"] = totals.worstTime.ratio;
    state.counters["layers_slower"] = totals.slower;
    state.counters["cpu_ms"] = totals.oursCpu * 1e3;
    state.counters["gerbv_cpu_ms"] = totals.gerbvCpu * 1e3;
    state.counters["cpu_ratio"] = totals.oursCpu / std::max(totals.gerbvCpu, 1e-3);
    state.counters["worst_cpu_ratio"] = totals.worstCpu.ratio;
    state.counters["layers_slower_cpu"] = totals.slowerCpu;
    state.counters["worst_rss_ratio"] = totals.worstRss.ratio;
    state.counters["layers_larger"] = totals.larger;
    state.SetLabel(fmt::format("worst time {}, cpu {}, rss {}", totals.worstTime.layer, totals.worstCpu.layer,
                               totals.worstRss.layer));
}

void RegisterExampleLayers(const std::vector<ExampleLayer>& layers)
{
    if (layers.empty())
    {
        benchmark::RegisterBenchmark("BM_ExampleLayer/absent", [](benchmark::State& state) {
            for (auto _ : state)
            {
            }
            state.SkipWithError("gerbv's example layers are not installed (scripts/install-deps.sh installs gerbv)");
        })->Iterations(1);
        return;
    }
    for (const ExampleLayer& layer : layers)
    {
        if (layer.apart.empty())
            benchmark::RegisterBenchmark(("BM_ExampleLayer/" + layer.name).c_str(), BM_ExampleLayer, layer)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        else
        {
            ExampleTotals& totals = g_exampleTotals;
            totals.refused += layer.apart.starts_with("refused");
            totals.empty += layer.apart.starts_with("empty");
            totals.skipped += layer.apart.starts_with("skipped");
            totals.gerbvFailed += layer.apart.starts_with("gerbv failed");
        }
    }
    benchmark::RegisterBenchmark("BM_ExampleLayers/total", BM_ExampleLayersTotal)->Iterations(1);
    for (const ExampleLayer& layer : layers)
    {
        if (layer.apart.empty())
            continue;
        benchmark::RegisterBenchmark(("BM_ExampleLayerApart/" + layer.name).c_str(),
                                     [](benchmark::State& state, const std::string& reason) {
                                         for (auto _ : state)
                                         {
                                         }
                                         state.SkipWithError(reason.c_str());
                                     },
                                     layer.apart)
            ->Iterations(1);
    }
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
    // Kept until the program ends: the rows read their layers from here.
    static const std::vector<ExampleLayer> examples = FindExampleLayers();
    RegisterExampleLayers(examples);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
