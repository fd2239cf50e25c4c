// Processors while a scan writes flat out: nothing may be dropped, nothing
// may outlive its data. Also run under ThreadSanitizer and AddressSanitizer.
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GUI/Views/Processors/ProcessorTestSupport.h"
#include "GUI/Views/Processors/SpatialProcessor.h"
#include "GUI/Views/Processors/SpectralProcessor.h"
#include "RVL/App/Data/CombinedDataViewOptions.h"
#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/SpatialScanData.h"

namespace qel {
namespace {

using test::Record;

constexpr int Side = 50; // cells of 1 cm per side
constexpr float CellSize = 0.01f;

// Record i of a repetition: cells visited row by row, several times each,
// with levels that differ between repetitions.
FullScanMeasurement Measurement(int i, int repetition, std::size_t points)
{
    const int cell = i % (Side * Side);
    const float x = (static_cast<float>(cell % Side) + 0.5f) * CellSize;
    const float y = (static_cast<float>(cell / Side) + 0.5f) * CellSize;
    std::vector<float> amplitudes(points);
    for (std::size_t p = 0; p < points; ++p)
        amplitudes[p] = -100.0f + static_cast<float>((i * 7 + static_cast<int>(p) * 13 + repetition * 31) % 97);
    return Record(std::move(amplitudes), x, y, i % 3);
}

void WriteRepetitions(SAScanData& data, int records, std::size_t points)
{
    for (int repetition = 0; repetition < 2; ++repetition)
    {
        if (repetition > 0)
            data.BeginPass();
        for (int i = 0; i < records; ++i)
            data.AddMeasurement(Measurement(i, repetition, points), RepeatingBehavior::Overwrite);
    }
}

void ExpectSameGrid(const SpatialProcessor::Data& live, const SpatialProcessor::Data& fresh)
{
    ASSERT_EQ(live.size, fresh.size);
    ASSERT_EQ(live.amplitude.size(), fresh.amplitude.size());
    int differences = 0;
    for (std::size_t c = 0; c < live.amplitude.size(); ++c)
    {
        const bool same = (std::isnan(live.amplitude[c]) && std::isnan(fresh.amplitude[c])) ||
                          (live.amplitude[c] == fresh.amplitude[c] && live.frequency[c] == fresh.frequency[c]);
        differences += !same;
    }
    EXPECT_EQ(differences, 0);
}

std::shared_ptr<const SpatialProcessor::Data> FreshGrid(const std::shared_ptr<IScanData>& data)
{
    SpatialProcessor fresh;
    fresh.SetScanData(data);
    fresh.SetGridBounds({0.0f, 0.0f}, {Side * CellSize, Side * CellSize}, CellSize);
    return test::Settled(fresh);
}

// Readers poll the published results while the writer runs.
class Readers
{
public:
    template <class Get>
    explicit Readers(Get get)
    {
        for (int t = 0; t < 2; ++t)
            m_threads.emplace_back([this, get] {
                while (!m_stop.load())
                    if (auto d = get())
                        m_sum.fetch_add(d->minimum < d->maximum ? 1 : 0);
            });
    }
    ~Readers()
    {
        m_stop = true;
        for (auto& t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_sum{0};
    std::vector<std::thread> m_threads;
};

TEST(ProcessorStress, SpatialGridFollowingAScanEqualsAFullRecompute)
{
    auto data = std::make_shared<SpatialScanData>();
    SpatialProcessor processor;
    processor.SetScanData(data);
    processor.SetGridBounds({0.0f, 0.0f}, {Side * CellSize, Side * CellSize}, CellSize);
    {
        Readers readers([&] { return processor.GetData(); });
        std::thread writer([&] { WriteRepetitions(*data, 100000, 2); });
        writer.join();
    }
    auto live = test::Settled(processor);
    auto fresh = FreshGrid(data);
    ASSERT_TRUE(live && fresh);
    ExpectSameGrid(*live, *fresh);
}

// Combined data feed a spatial and a spectral processor at once while the
// view switches to another scan and back in the middle of the scan.
TEST(ProcessorStress, SwitchingScansMidScanEndsWithTheScanShown)
{
    auto scanned = std::make_shared<CombinedScanData>();
    auto other = std::make_shared<CombinedScanData>();
    other->AddMeasurement(Measurement(0, 9, 16), RepeatingBehavior::Overwrite);
    auto options = std::make_shared<CombinedDataViewOptions>();
    options->selectedCell = ViewBox{{0.0f, 0.0f, -1.0f}, {0.1f, 0.1f, 1.0f}};
    SpatialProcessor spatial;
    SpectralProcessor spectral;
    spatial.SetViewOptions(options);
    spectral.SetViewOptions(options);
    spatial.SetGridBounds({0.0f, 0.0f}, {Side * CellSize, Side * CellSize}, CellSize);
    spatial.SetScanData(scanned);
    spectral.SetScanData(scanned);
    {
        Readers spatialReaders([&] { return spatial.GetData(); });
        Readers spectralReaders([&] { return spectral.GetData(); });
        std::atomic<bool> done{false};
        std::thread writer([&] {
            WriteRepetitions(*scanned, 5000, 16);
            done = true;
        });
        for (int i = 0; !done.load() || i < 4; ++i)
        {
            const auto& shown = i % 2 ? scanned : other;
            spatial.SetScanData(shown);
            spectral.SetScanData(shown);
            test::Settled(spatial);
            test::Settled(spectral);
        }
        writer.join();
    }
    spatial.SetScanData(scanned);
    spectral.SetScanData(scanned);
    auto live = test::Settled(spatial);
    auto fresh = FreshGrid(scanned);
    ASSERT_TRUE(live && fresh);
    ExpectSameGrid(*live, *fresh);

    auto trace = test::Settled(spectral);
    ASSERT_TRUE(trace);
    // Max-hold over everything both repetitions stored.
    std::vector<float> expected(16, -1000.0f);
    for (int repetition = 0; repetition < 2; ++repetition)
        for (int i = 0; i < 5000; ++i)
        {
            auto m = Measurement(i, repetition, 16);
            for (std::size_t p = 0; p < 16; ++p)
                expected[p] = std::max(expected[p], m.amplitudes[p]);
        }
    EXPECT_EQ(trace->composite, expected);
    EXPECT_FALSE(trace->selected.empty());
}

// Processors come and go while the scan fires its change signal flat out;
// a slot still running must never reach a processor that is gone.
TEST(ProcessorStress, ProcessorsDestroyedWhileTheScanWrites)
{
    auto spatialData = std::make_shared<SpatialScanData>();
    auto combinedData = std::make_shared<CombinedScanData>();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i)
        {
            // Bounded repetitions keep each new processor's first pass short.
            if (i % 100 == 0)
            {
                spatialData->BeginPass();
                combinedData->BeginPass();
            }
            spatialData->AddMeasurement(Measurement(i % 100, 0, 2), RepeatingBehavior::Overwrite);
            combinedData->AddMeasurement(Measurement(i % 100, 0, 2), RepeatingBehavior::Overwrite);
        }
    });
    auto options = std::make_shared<CombinedDataViewOptions>();
    for (int i = 0; i < 1000; ++i)
    {
        if (i % 2)
        {
            SpatialProcessor p;
            p.SetScanData(i % 4 == 1 ? std::shared_ptr<IScanData>(spatialData) : combinedData);
            p.SetViewOptions(options);
            p.SetGridBounds({0.0f, 0.0f}, {Side * CellSize, Side * CellSize}, CellSize);
        }
        else
        {
            SpectralProcessor p;
            p.SetScanData(combinedData);
            p.SetViewOptions(options);
        }
    }
    stop = true;
    writer.join();
    EXPECT_EQ(spatialData->changeSignal.num_slots(), 0u);
    EXPECT_EQ(combinedData->changeSignal.num_slots(), 0u);
    EXPECT_EQ(options->IGeneralDataViewOptions::changeSignal.num_slots(), 0u);
}

} // namespace
} // namespace qel
