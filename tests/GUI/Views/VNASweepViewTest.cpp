// The S21 sweep view on the test display: which frequency point the four
// maps show, their value ranges, the peaks graph, a busy data lock, the
// picked frequency in the options, the menus, and a view destroyed while
// the scan task stores sweeps. RVL_SAVE_PICTURES=<folder> keeps a picture
// of the view.
#include "GUI/Views/VNASweepView.h"

#include "GUI/Graphics/InteractiveWindow.h"
#include "GUI/Views/ViewErrorBox.h"
#include "RVL/App/Data/SpectralDataViewOptions.h"
#include "RVL/App/Data/VnaSweepDataViewOptions.h"
#include "RVL/App/Data/VnaSweepScanData.h"
#include "RVL/Base/Error.h"
#include "RVL/Graphics/Graph/Graph.h"
#include "RVL/Graphics/SpatialGraph/SpatialGraph.h"
#include "RVL/Image/Image.h"
#include "RVL/System/Clipboard.h"
#include "PlotTestSupport.h"
#include "ViewTestSupport.h"
#include "support/LogCapture.h"
#include "support/SavePicture.h"

#include <gtest/gtest.h>

#include <optional>

#include <wx/sizer.h>

#include <atomic>
#include <condition_variable>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace qel {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// A sweep of `points` frequencies from 100 MHz in 10 MHz steps over a
// W x H grid at cell (2, 3); `value` gives the amplitude of orientation o
// (0 Hx, 1 Hy) at point n and cell (x, y), the phase follows the cell.
struct SweepShape
{
    std::uint64_t points = 5;
    std::int32_t width = 20;
    std::int32_t height = 14;
    double start = 100e6;
    double step = 10e6;
};

using AmplitudeOf = std::function<float(int o, std::uint64_t n, int x, int y)>;

float Board(int o, std::uint64_t n, int x, int y)
{
    const double cx = 6.0 + 2.0 * static_cast<double>(n) + 6.0 * o, cy = 5.0 + 3.0 * o;
    const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
    return static_cast<float>(-70.0 + 45.0 * std::exp(-d2 / 12.0) - 2.0 * static_cast<double>(n));
}

// Stores the whole sweep as the scan task does, under the write lock.
void Fill(VnaSweepScanData& data, const SweepShape& shape, const AmplitudeOf& amplitude)
{
    std::unique_lock lock(data.dataLock);
    data.startFrequency = shape.start;
    data.frequencyStep = shape.step;
    data.pointCount = shape.points;
    data.gridOriginX = 2;
    data.gridOriginY = 3;
    data.gridWidth = shape.width;
    data.gridHeight = shape.height;
    data.cellSize = 0.0075f;
    const std::size_t cells = static_cast<std::size_t>(shape.width) * static_cast<std::size_t>(shape.height);
    data.amplitudeMaps.assign(2 * shape.points * cells, NaN);
    data.phaseMaps.assign(2 * shape.points * cells, NaN);
    data.peakAmplitudes.assign(shape.points, -std::numeric_limits<float>::infinity());
    for (int o = 0; o < 2; ++o)
        for (std::uint64_t n = 0; n < shape.points; ++n)
            for (int y = 0; y < shape.height; ++y)
                for (int x = 0; x < shape.width; ++x)
                {
                    const std::size_t i = (o * shape.points + n) * cells + static_cast<std::size_t>(y * shape.width + x);
                    const float a = amplitude(o, n, x, y);
                    data.amplitudeMaps[i] = a;
                    data.phaseMaps[i] = static_cast<float>(std::remainder(20.0 * x + 15.0 * y + 40.0 * o, 360.0));
                    if (!std::isnan(a))
                        data.peakAmplitudes[n] = std::max(data.peakAmplitudes[n], a);
                }
}

// The change signal as the scan task fires it: from its own thread.
void Signal(VnaSweepScanData& data)
{
    std::thread task([&] { data.sweepSignal(); });
    task.join();
}

class VNASweepViewTest : public test::GlWindowTest
{
protected:
    void SetUp() override
    {
        GlWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(context->MakeCurrentOnHost());
        font.emplace();
        Frame(900, 900);
        view = new VNASweepView(frame);
        ShowFilling(*view);
        options->scannerGridLayout = ScannerGridLayout::Standard;
    }

    void Show(const SweepShape& shape, const AmplitudeOf& amplitude = Board)
    {
        Fill(*data, shape, amplitude);
        view->SetData(data);
        view->SetViewOptions(options);
        Pump();
    }

    void Select(double frequency)
    {
        options->selectedFrequency = frequency;
        options->frequencySelected = true;
        view->Update();
    }

    test::AtSourceRoot root;
    std::optional<test::MediumFontScope> font;
    VNASweepView* view = nullptr;
    std::shared_ptr<VnaSweepScanData> data = std::make_shared<VnaSweepScanData>();
    std::shared_ptr<VnaSweepDataViewOptions> options = std::make_shared<VnaSweepDataViewOptions>();
};

TEST_F(VNASweepViewTest, SelectedFrequencyChoosesTheClampedNearestPoint)
{
    Show({});
    EXPECT_TRUE(view->GetPeaksWindow()->IsShown());
    // Nothing selected: the first point.
    EXPECT_EQ(view->GetShownIndex(), 0u);
    const std::pair<double, std::uint64_t> cases[] = {
        {100e6, 0}, {114e6, 1}, {116e6, 2}, {135e6, 4}, {140e6, 4}, {900e6, 4}, {50e6, 0}, {-1e9, 0}};
    for (const auto& [frequency, index] : cases)
    {
        Select(frequency);
        EXPECT_EQ(view->GetShownIndex(), index) << frequency;
    }

    // A zero step always shows the first point.
    SweepShape flat;
    flat.step = 0.0;
    Fill(*data, flat, Board);
    Select(130e6);
    EXPECT_EQ(view->GetShownIndex(), 0u);
}

TEST_F(VNASweepViewTest, SingleFrequencyKeepsThePeaksHidden)
{
    SweepShape single;
    single.points = 1;
    Show(single);
    EXPECT_FALSE(view->GetPeaksWindow()->IsShown());
    Select(500e6);
    EXPECT_EQ(view->GetShownIndex(), 0u);

    // A later sweep with more points shows them, and one point hides them
    // again.
    Fill(*data, {}, Board);
    view->Update();
    EXPECT_TRUE(view->GetPeaksWindow()->IsShown());
    const Graph& peaks = *view->GetPeaksGraph();
    EXPECT_FLOAT_EQ(peaks.GetXMin(), 100.0f);
    EXPECT_FLOAT_EQ(peaks.GetXMax(), 140.0f);
    EXPECT_NEAR(peaks.GetYMax(), -25.0f, 0.01f);
    EXPECT_NEAR(peaks.GetYMin(), -33.0f, 0.01f);
    Fill(*data, single, Board);
    view->Update();
    EXPECT_FALSE(view->GetPeaksWindow()->IsShown());
}

TEST_F(VNASweepViewTest, AmplitudeMapsShareOneRangeAndNaNOnlyMapsGetTheDefault)
{
    // Hx from -60 to -20, Hy from -80 to -30 at every point.
    Show({}, [](int o, std::uint64_t, int x, int) {
        return o == 0 ? -60.0f + 40.0f * static_cast<float>(x) / 19.0f : -80.0f + 50.0f * static_cast<float>(x) / 19.0f;
    });
    EXPECT_EQ(view->GetMap(0)->GetValueRange(), (std::pair{-80.0f, -20.0f}));
    EXPECT_EQ(view->GetMap(1)->GetValueRange(), (std::pair{-80.0f, -20.0f}));
    EXPECT_EQ(view->GetMap(2)->GetValueRange(), (std::pair{-180.0f, 180.0f}));
    EXPECT_EQ(view->GetMap(3)->GetValueRange(), (std::pair{-180.0f, 180.0f}));

    // Only unmeasured cells (and +inf) at the shown point.
    Fill(*data, {}, [](int, std::uint64_t n, int x, int) {
        return n == 0 ? (x == 3 ? std::numeric_limits<float>::infinity() : NaN) : -40.0f;
    });
    view->Update();
    EXPECT_EQ(view->GetMap(0)->GetValueRange(), (std::pair{-100.0f, 0.0f}));
    EXPECT_EQ(view->GetMap(1)->GetValueRange(), (std::pair{-100.0f, 0.0f}));
    EXPECT_EQ(view->GetMap(3)->GetValueRange(), (std::pair{-180.0f, 180.0f}));
    // The peaks graph keeps its axis where no point has a finite value.
    EXPECT_TRUE(std::isfinite(view->GetPeaksGraph()->GetYMin()));
}

// Holds the data's write lock on its own thread, as a scan task storing a
// sweep does, until released.
class WriteLockHolder
{
public:
    explicit WriteLockHolder(std::shared_mutex& lock)
        : m_thread([this, &lock] {
              std::unique_lock held(lock);
              {
                  std::unique_lock state(m_mutex);
                  m_holding = true;
                  m_changed.notify_all();
                  m_changed.wait(state, [&] { return m_release; });
              }
          })
    {
        std::unique_lock state(m_mutex);
        m_changed.wait(state, [&] { return m_holding; });
    }
    ~WriteLockHolder() { Release(); }

    void Release()
    {
        {
            std::lock_guard state(m_mutex);
            m_release = true;
            m_changed.notify_all();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_release = false;
    std::thread m_thread;
};

TEST_F(VNASweepViewTest, BusyLockSkipsTheUpdateAndTheNextSweepCatchesUp)
{
    Show({});
    const auto drawn = view->GetDrawnUpdateCount();
    options->selectedFrequency = 140e6;
    options->frequencySelected = true;
    {
        WriteLockHolder task(data->dataLock);
        view->Update();
        Signal(*data);
        ASSERT_TRUE(PumpUntil([&] { return view->GetHandledEventCount() == 1; }));
        EXPECT_EQ(view->GetDrawnUpdateCount(), drawn);
        EXPECT_EQ(view->GetShownIndex(), 0u);
    }
    Signal(*data);
    Signal(*data);
    // Every sweep is one event and one update.
    ASSERT_TRUE(PumpUntil([&] { return view->GetHandledEventCount() == 3; }));
    EXPECT_EQ(view->GetQueuedEventCount(), 3u);
    EXPECT_EQ(view->GetDrawnUpdateCount(), drawn + 2);
    EXPECT_EQ(view->GetShownIndex(), 4u);
}

TEST_F(VNASweepViewTest, WithoutSweepDataTheUpdateIsLoggedAndNothingChanges)
{
    test::LogCapture log;
    view->SetData(std::make_shared<SpatialScanData>());
    view->SetViewOptions(std::make_shared<SpectralDataViewOptions>());
    view->Update();
    EXPECT_TRUE(log.Contains("tried to update VNA sweep scan view with no data assigned!"));
    EXPECT_EQ(view->GetDrawnUpdateCount(), 0u);
    EXPECT_FALSE(view->GetPeaksWindow()->IsShown());
    // An empty sweep (no maps yet) draws nothing either.
    view->SetData(data);
    EXPECT_EQ(view->GetDrawnUpdateCount(), 0u);
}

TEST_F(VNASweepViewTest, PickedFrequencyGoesIntoTheOptionsAndTheMenuStoresTheGraph)
{
    Show({});
    int fired = 0;
    boost::signals2::scoped_connection counting =
        options->ISpectralDataViewOptions::changeSignal.connect([&] { ++fired; });
    Graph& peaks = *view->GetPeaksGraph();
    peaks.SelectSample(0, 3);
    peaks.selectionChangedSignal();
    EXPECT_TRUE(options->frequencySelected);
    EXPECT_DOUBLE_EQ(options->selectedFrequency, 130e6);
    EXPECT_EQ(view->GetShownIndex(), 3u);
    EXPECT_EQ(fired, 0);

    // The strongest point is the first (the levels fall by 2 dB a point).
    view->RunMenuCommand(VNASweepView::SelectMaximumId);
    EXPECT_EQ(fired, 1);
    EXPECT_DOUBLE_EQ(options->selectedFrequency, 100e6);
    EXPECT_EQ(view->GetShownIndex(), 0u);
    view->RunMenuCommand(VNASweepView::ResetScaleId);
    EXPECT_EQ(fired, 2);
    EXPECT_FALSE(options->manualFrequencyRange);

    view->GetMap(2)->SelectRegion({3, 4}, {8, 9});
    view->RunMenuCommand(VNASweepView::ResetZoomId + 2);
    EXPECT_FALSE(view->GetMap(2)->GetSelectedRegion());
}

TEST_F(VNASweepViewTest, FailingClipboardShowsTheErrorBoxForEveryWindow)
{
    Show({});
    std::vector<std::string> boxes;
    const auto oldBox = SetViewErrorBox([&](wxWindow*, const std::string& message) { boxes.push_back(message); });
    const auto oldSink = Clipboard::SetImageSink([](const Image&) { throw Error("the clipboard is held by another program"); });
    view->RunMenuCommand(VNASweepView::CopyPeaksImageId);
    view->RunMenuCommand(VNASweepView::CopyMapImageId + 3);
    EXPECT_EQ(boxes.size(), 2u);
    int width = 0;
    Clipboard::SetImageSink([&](const Image& image) { width = image.GetWidth(); });
    view->RunMenuCommand(VNASweepView::CopyMapImageId + 1);
    // The framebuffer's width: the screen's pixels.
    EXPECT_EQ(width, view->GetMapWindow(1)->GetClientSize().x * Scale(*view->GetMapWindow(1)));
    EXPECT_EQ(boxes.size(), 2u);
    Clipboard::SetImageSink(oldSink);
    SetViewErrorBox(oldBox);
}

TEST_F(VNASweepViewTest, ViewsDestroyedWhileTheTaskStoresSweepsLeaveNothingBehind)
{
    Fill(*data, {}, Board);
    std::atomic<bool> stop{false};
    // The task stores sweeps while views come and go, but only as many as
    // each round allows: an endless stream would keep the event loop busy
    // forever whenever the test pumps it.
    std::atomic<int> allowed{0};
    std::thread task([&] {
        while (!stop)
        {
            if (allowed.load() <= 0)
            {
                std::this_thread::yield();
                continue;
            }
            allowed.fetch_sub(1);
            {
                std::unique_lock lock(data->dataLock);
                data->peakAmplitudes[0] += 0.0f;
            }
            data->sweepSignal();
        }
    });
    for (int i = 0; i < 40; ++i)
    {
        allowed.fetch_add(50);
        auto* shortLived = new VNASweepView(frame);
        shortLived->SetData(data);
        shortLived->SetViewOptions(options);
        if (i % 4 == 0)
            Pump();
        shortLived->Destroy();
    }
    stop = true;
    task.join();
    Pump();
    EXPECT_EQ(data->sweepSignal.num_slots(), 0u);
}

TEST_F(VNASweepViewTest, FourMapsAndThePeaksPicture)
{
    options->interpolation = false;
    Show({});
    Select(120e6);
    frame->Raise();
    Pump();
    const Image image = test::GrabWindow(view);
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", image, "s21_sweep_view");
    EXPECT_GT(view->GetMapWindow(0)->GetSize().x, 300);
    EXPECT_GT(view->GetPeaksWindow()->GetSize().y, 100);
    // Hx amplitude sits left of Hy amplitude, the phases below them.
    EXPECT_LT(view->GetMapWindow(0)->GetPosition().x, view->GetMapWindow(1)->GetPosition().x);
    EXPECT_LT(view->GetMapWindow(0)->GetPosition().y, view->GetMapWindow(2)->GetPosition().y);
    EXPECT_LT(view->GetMapWindow(3)->GetPosition().y, view->GetPeaksWindow()->GetPosition().y);
}

} // namespace
} // namespace qel
