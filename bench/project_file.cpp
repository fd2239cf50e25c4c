// LIBS: rvl_project
// Saving and loading a project of about 200 MB of scan data, each against
// the least such work can cost, measured in the same run: a load against
// copying the file's bytes (already in memory) into fresh memory, a save
// against writing those bytes to a new file and flushing it to the disk.
// Each load, save and copy runs in a process of its own, as in an
// application that has not done it before, so that it pays for fresh memory.
// Counters: speed_vs_reference (reference time / time over the fastest run
// of each; 1 is as fast as the reference) and peak_rss_vs_data (the peak
// resident memory of that process while the operation ran, over the size of
// the file).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "App/Node/RootNode.h"
#include "App/Node/Combined/CombinedNode.h"
#include "App/Project/Project.h"
#include "App/Project/ProjectUi.h"
#include "RVL/App/Data/CombinedDataViewOptions.h"
#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/Base/Log.h"

namespace {

constexpr int Points = 1001;
constexpr int RecordsPerEntry = 10000;
constexpr int Entries = 5; // 5 x 10000 spectra of 1001 points: about 200 MB

std::string Folder()
{
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "rvl-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return pattern;
    }();
    return folder;
}

// The peak resident memory from here on: the kernel's high-water mark is
// set back to what is resident now.
void ResetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double PeakRssBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) * 1024.0;
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

std::unique_ptr<qel::Project> MakeLargeProject()
{
    auto project = std::make_unique<qel::Project>();
    auto node = std::make_shared<qel::CombinedNode>(project->GetRoot());
    node->SetName("Large scan");
    project->GetRoot()->AddChild(node);
    for (int e = 0; e < Entries; ++e) {
        auto data = std::make_shared<qel::CombinedScanData>();
        qel::FullScanMeasurement m;
        m.startFrequency = 1e6;
        m.frequencyStep = 1e5;
        m.pointCount = Points;
        m.amplitudes.resize(Points);
        for (int r = 0; r < RecordsPerEntry; ++r) {
            m.position = {0.001f * (r % 100), 0.001f * (r / 100), 0.0f};
            for (int p = 0; p < Points; ++p)
                m.amplitudes[p] = -90.0f + static_cast<float>((p * 7 + r) % 60);
            m.UpdatePeak();
            data->AddMeasurement(m, qel::RepeatingBehavior::Overwrite);
        }
        node->AddEntry(data, std::make_shared<qel::CombinedDataViewOptions>());
    }
    return project;
}

// Builds the project file once; the benchmarks share it.
const std::string& ProjectPath()
{
    static const std::string path = [] {
        qel::StopLogging();
        std::string file = Folder() + "/large.rvl";
        // Made in a child process, so that building it does not count in
        // this process's peak memory.
        pid_t child = ::fork();
        if (child == 0) {
            auto project = MakeLargeProject();
            std::ofstream(file, std::ios::binary) << project->SerializeBinary();
            ::_exit(0);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || status != 0)
            std::abort();
        return file;
    }();
    return path;
}

double FileSize()
{
    return static_cast<double>(std::filesystem::file_size(ProjectPath()));
}

// The fastest run so far (0: none yet): on a busy machine the fastest run
// is the one least disturbed.
double Fastest(double sofar, std::chrono::steady_clock::time_point start)
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return sofar > 0 && sofar < seconds ? sofar : seconds;
}

double& CopySeconds()
{
    static double seconds = 0.0;
    return seconds;
}

double& WriteSeconds()
{
    static double seconds = 0.0;
    return seconds;
}

std::unique_ptr<char[]> FileBytes()
{
    auto bytes = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(FileSize()));
    std::ifstream(ProjectPath(), std::ios::binary).read(bytes.get(), static_cast<std::streamsize>(FileSize()));
    return bytes;
}

struct Measured
{
    double seconds = 0.0;
    double peakRss = 0.0;
};

// Runs `work` in a new process, as a user's load or save runs in an
// application that did not do it before: its memory is fresh, not memory
// that an earlier iteration freed. `prepare` runs there first, untimed.
template <class Prepare, class Work>
Measured InChild(Prepare prepare, Work work)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        std::abort();
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        auto state = prepare();
        ResetPeakRss();
        auto start = std::chrono::steady_clock::now();
        work(state);
        Measured m;
        m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        m.peakRss = PeakRssBytes();
        if (::write(pipeFds[1], &m, sizeof m) != static_cast<ssize_t>(sizeof m))
            ::_exit(1);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    Measured m;
    if (child < 0 || ::read(pipeFds[0], &m, sizeof m) != static_cast<ssize_t>(sizeof m))
        std::abort();
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return m;
}

double& CopyRss()
{
    static double rss = 0.0;
    return rss;
}

// The bytes of the file, already in memory, copied into memory that was
// never touched: what any load must at least do.
void CopyIntoFreshMemory(benchmark::State& state)
{
    const std::size_t size = static_cast<std::size_t>(FileSize());
    auto source = FileBytes();
    for (auto _ : state) {
        Measured m = InChild([] { return 0; },
                             [&](int) {
                                 auto fresh = std::make_unique_for_overwrite<char[]>(size);
                                 std::memcpy(fresh.get(), source.get(), size);
                                 benchmark::DoNotOptimize(fresh.get());
                                 fresh.release(); // the process ends right after
                             });
        CopySeconds() = CopySeconds() > 0 ? std::min(CopySeconds(), m.seconds) : m.seconds;
        state.SetIterationTime(m.seconds);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize()));
    state.counters["file_MB"] = FileSize() / 1e6;
}

// The same bytes written to a new file and flushed: what any save must at
// least do.
void WriteAndFsync(benchmark::State& state)
{
    const std::size_t size = static_cast<std::size_t>(FileSize());
    auto bytes = FileBytes();
    const std::string target = Folder() + "/plain.rvl";
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = ::write(fd, bytes.get() + done, size - done);
            if (n <= 0)
                std::abort();
            done += static_cast<std::size_t>(n);
        }
        ::fsync(fd);
        ::close(fd);
        WriteSeconds() = Fastest(WriteSeconds(), start);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::filesystem::remove(target);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize()));
}

void Report(benchmark::State& state, double seconds, double reference, double peakRss)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize()));
    if (seconds > 0 && reference > 0)
        state.counters["speed_vs_reference"] = reference / seconds;
    state.counters["peak_rss_vs_data"] = peakRss / FileSize();
}

void SaveProject(benchmark::State& state)
{
    // Save under a name of its own so that the shared file stays.
    std::filesystem::copy_file(ProjectPath(), Folder() + "/saved.rvl",
                               std::filesystem::copy_options::overwrite_existing);
    double seconds = 0.0;
    double peak = 0.0;
    for (auto _ : state) {
        Measured m = InChild(
            [] {
                auto target = std::make_unique<qel::Project>();
                target->Load(Folder() + "/saved.rvl");
                return target;
            },
            [](std::unique_ptr<qel::Project>& target) {
                if (!target->Save())
                    std::abort();
                target.release(); // the process ends right after
            });
        seconds = seconds > 0 ? std::min(seconds, m.seconds) : m.seconds;
        peak = std::max(peak, m.peakRss);
        state.SetIterationTime(m.seconds);
    }
    Report(state, seconds, WriteSeconds(), peak);
}

void LoadProject(benchmark::State& state)
{
    double seconds = 0.0;
    double peak = 0.0;
    for (auto _ : state) {
        Measured m = InChild([] { return 0; },
                             [](int) {
                                 auto project = std::make_unique<qel::Project>();
                                 if (!project->Load(ProjectPath()))
                                     std::abort();
                                 project.release(); // the process ends right after
                             });
        seconds = seconds > 0 ? std::min(seconds, m.seconds) : m.seconds;
        peak = std::max(peak, m.peakRss);
        state.SetIterationTime(m.seconds);
    }
    Report(state, seconds, CopySeconds(), peak);
}

BENCHMARK(CopyIntoFreshMemory)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(LoadProject)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(WriteAndFsync)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(SaveProject)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

} // namespace
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ProjectPath();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(Folder());
    return 0;
}
