#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/init.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <opencv2/core.hpp>

#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Overlay/ImageOverlay.h"
#include "App/Project/Project.h"
#include "GUI/TaskScheduler/TaskSchedulerPanel.h"
#include "RVL/App/Data/SpatialDataViewOptions.h"
#include "GUI/TaskScheduler/TaskWindow.h"
#include "support/AnsweredMessageBoxes.h"
#include "support/WxTest.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ScriptedTask : public Task
{
public:
    explicit ScriptedTask(float progress) : m_progress(progress) {}

    bool LockResources() override { return true; }
    bool ReleaseResources() override { return true; }
    bool Step() override
    {
        SetProgress(m_progress);
        std::this_thread::sleep_for(5ms);
        return true;
    }
    void SaveState() override {}
    void RestoreState() override {}
    std::vector<std::shared_ptr<LegacyDevice>> GetDevices() override { return {}; }
    std::vector<std::shared_ptr<IScanData>> GetScanData() override { return {}; }

private:
    float m_progress;
};

// A task whose first step fails.
class FailingTask : public ScriptedTask
{
public:
    FailingTask() : ScriptedTask(0.0f) {}
    bool Step() override { throw std::runtime_error("The probe is gone."); }
};

struct RowView
{
    std::string name;
    std::string status;
    wxColour colour;
    bool barShown = false;
};

class TaskSchedulerPanelTest : public test::WxTest
{
protected:
    void SetUp() override
    {
        test::WxTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        frame = new wxFrame(nullptr, wxID_ANY, "tasks");
        panel = new TaskSchedulerPanel(frame);
        frame->Show();
    }

    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        if (wxTheApp)
            Pump();
    }

    std::shared_ptr<TaskScheduler::Entry> Add(std::string_view name, int priority, float progress,
                                              std::string_view status = {}, int kind = 0)
    {
        auto task = std::make_unique<ScriptedTask>(progress);
        if (!status.empty())
            task->SetDisplayStatus(status, kind);
        return panel->AddTask(std::move(task), nullptr, nullptr, name, static_cast<TaskScheduler::Priority>(priority));
    }

    // The rows as the panel lays them out, top to bottom.
    std::vector<RowView> Rows()
    {
        std::vector<RowView> rows;
        for (const auto* item : panel->GetSizer()->GetChildren())
        {
            auto* row = dynamic_cast<TaskWindow*>(item->GetWindow());
            if (!row)
                continue;
            rows.push_back({row->nameLabel->GetLabel().utf8_string(), row->statusLabel->GetLabel().utf8_string(),
                            row->statusLabel->GetForegroundColour(), row->progressBar->IsShown()});
        }
        return rows;
    }

    std::vector<std::string> RowNames()
    {
        std::vector<std::string> names;
        for (const auto& row : Rows())
            names.push_back(row.name);
        return names;
    }

    // Ticks like the timer until `done`.
    bool TickUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s)
    {
        const auto end = Clock::now() + limit;
        for (;;)
        {
            Pump();
            panel->Tick();
            if (done())
                return true;
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(20ms);
        }
    }

    wxFrame* frame = nullptr;
    TaskSchedulerPanel* panel = nullptr;
};

TEST_F(TaskSchedulerPanelTest, RowsFollowTheQueueWithTheirTextsAndColours)
{
    auto first = Add("first", 1, 0.42f);
    auto second = Add("second", 0, 0.0f);
    auto third = Add("third", 0, 0.0f, "Retrying measurement", 2);

    ASSERT_TRUE(TickUntil([&] {
        const auto rows = Rows();
        return rows.size() == 3 && rows[0].status == "Running (42%)";
    }));
    auto rows = Rows();
    EXPECT_THAT(RowNames(), ElementsAre("first", "second", "third"));
    EXPECT_EQ(rows[0].colour, wxColour(43, 128, 32));
    EXPECT_TRUE(rows[0].barShown);
    EXPECT_EQ(rows[1].status, "Waiting");
    EXPECT_EQ(rows[1].colour, wxColour(0, 0, 0));
    EXPECT_FALSE(rows[1].barShown) << "no progress yet";
    EXPECT_EQ(rows[2].status, "Retrying measurement");
    EXPECT_EQ(rows[2].colour, wxColour(186, 169, 41));

    panel->GetScheduler().SetHold(true);
    ASSERT_TRUE(first->Pause());
    ASSERT_TRUE(TickUntil([&] { return Rows()[0].status == "Paused"; }));
    EXPECT_EQ(Rows()[0].colour, wxColour(186, 169, 41));

    // The first leaves the queue: its row goes and the others move up.
    first->Cancel();
    first.reset();
    panel->GetScheduler().SetHold(false);
    ASSERT_TRUE(TickUntil([&] { return RowNames() == std::vector<std::string>{"second", "third"}; }));
    ASSERT_TRUE(TickUntil([&] { return Rows()[0].status == "Running (0%)"; }));
    EXPECT_EQ(Rows()[0].colour, wxColour(43, 128, 32));
}

TEST_F(TaskSchedulerPanelTest, NewRowShowsTheNameABlankStatusAndNoBar)
{
    auto entry = Add("fresh", 0, 0.0f);
    // The row hangs off the frame: the panel rebuilds its own rows on its
    // beat and destroys any its entries do not hold.
    auto* row = AddTaskWindow(frame, entry);
    EXPECT_EQ(row->nameLabel->GetLabel(), "fresh");
    EXPECT_EQ(row->statusLabel->GetLabel(), " ");
    EXPECT_FALSE(row->progressBar->IsShown());

    // The row follows its task's own status without waiting for the timer.
    entry->ReadTask([](Task& task) { task.SetDisplayStatus("Connecting to scanner", 0); });
    EXPECT_TRUE(PumpUntil([&] { return row->statusLabel->GetLabel() == "Connecting to scanner"; }));
    EXPECT_EQ(row->statusLabel->GetForegroundColour(), wxColour(0, 0, 128));
    row->Destroy();
    entry->Cancel();
}

TEST_F(TaskSchedulerPanelTest, StatusLineShowsTheTasksOwnTextOrElseTheState)
{
    // Held, the entry never starts: nothing but this test changes the row.
    panel->GetScheduler().SetHold(true);
    auto entry = Add("row", 0, 0.0f);
    auto* row = AddTaskWindow(frame, entry); // out of the panel's reach, as above
    row->progress = 0.25f;
    const auto shows = [&](const char* text, wxColour colour) {
        row->RefreshStatus();
        EXPECT_EQ(row->statusLabel->GetLabel().utf8_string(), text) << "state " << row->state;
        EXPECT_EQ(row->statusLabel->GetForegroundColour(), colour) << "state " << row->state << ", " << text;
    };

    const struct
    {
        std::int32_t state;
        const char* text;
        wxColour colour;
    } states[] = {
        {TaskScheduler::Running, "Running (25%)", {43, 128, 32}}, {TaskScheduler::Paused, "Paused", {186, 169, 41}},
        {TaskScheduler::Cancel, "Cancelled", {40, 40, 40}},       {TaskScheduler::Complete, "Complete", {43, 128, 32}},
        {TaskScheduler::Waiting, "Waiting", {0, 0, 0}},           {TaskScheduler::Preempted, "Waiting", {0, 0, 0}},
        {TaskScheduler::Pausing, "Pausing", {186, 169, 41}},
    };
    for (const auto& c : states)
    {
        row->state = c.state;
        shows(c.text, c.colour);
    }
    EXPECT_TRUE(row->progressBar->IsShown());
    EXPECT_EQ(row->progressBar->GetValue(), 25);
    // Run and failed keep what was shown last.
    for (const auto state : {TaskScheduler::Run, TaskScheduler::Failed})
    {
        row->state = state;
        shows("Pausing", {186, 169, 41});
    }

    row->state = TaskScheduler::Running;
    const struct
    {
        std::int32_t kind;
        wxColour colour;
    } kinds[] = {{0, {0, 0, 128}}, {1, {43, 128, 32}}, {2, {186, 169, 41}}, {3, {128, 0, 0}}, {4, {128, 0, 0}}};
    for (const auto& c : kinds)
    {
        entry->ReadTask([&](Task& task) { task.SetDisplayStatus("Retrying measurement", c.kind); });
        shows("Retrying measurement", c.colour);
    }
    entry->ReadTask([](Task& task) { task.ClearDisplayStatus(); });
    shows("Running (25%)", {43, 128, 32});

    row->Destroy();
    entry->Cancel();
}

TEST_F(TaskSchedulerPanelTest, CountSignalAnnouncesTheNumberOfEntries)
{
    std::vector<int> counts;
    panel->GetCountSignal().connect([&](int count) { counts.push_back(count); });
    auto entry = Add("counted", 0, 0.5f);
    ASSERT_TRUE(TickUntil([&] { return !counts.empty(); }));
    EXPECT_EQ(counts.back(), 1);
    entry->Cancel();
    entry.reset();
    ASSERT_TRUE(TickUntil([&] { return counts.back() == 0; }));
}

// A project running continuously queues its next pass on the count that
// follows its runs; a failure told only on the beat after that count came
// too late to stop that pass. The failure is told before the count without
// the failed run, with no beat between them: the test runs no event loop
// until both are queued, and then only the queued events.
TEST_F(TaskSchedulerPanelTest, AFailedRunIsToldBeforeTheCountWithoutIt)
{
    test::AnsweredMessageBoxes boxes;
    Project project;
    const auto node = std::make_shared<SpatialNode>(project.GetRoot());
    std::vector<std::string> told;
    panel->GetCountSignal().connect([&](int count) { told.push_back(std::to_string(count)); });
    panel->GetFailureSignal().connect(
        [&](const std::shared_ptr<Node>& failed) { told.push_back(failed == node ? "failed" : "another failed"); });
    ASSERT_TRUE(panel->AddTask(std::make_unique<FailingTask>(), node, nullptr, "failing",
                               TaskScheduler::Priority::Default));
    const auto end = Clock::now() + 60s;
    while (panel->GetScheduler().GetEntryCount() != 0 && Clock::now() < end)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(panel->GetScheduler().GetEntryCount(), 0u) << "the run did not end";
    // The test program's application hands out its queue a second at a
    // time: on a starved CPU one call may leave some of it.
    while (wxTheApp->HasPendingEvents() && Clock::now() < end)
        wxTheApp->ProcessPendingEvents();
    // The count of 1 may come before or after: the run may have failed
    // before it was counted.
    const auto inOrder = AnyOf(ElementsAre("1", "failed", "0"), ElementsAre("failed", "1", "0"));
    EXPECT_THAT(told, inOrder);

    // Its box comes on the beat, and the failure is not told again.
    ASSERT_TRUE(TickUntil([&] { return !boxes.texts.empty(); }));
    EXPECT_THAT(boxes.texts, ElementsAre(HasSubstr("The probe is gone.")));
    EXPECT_THAT(told, inOrder);
}

// The application's first top window is the hidden OpenGL host; the count
// goes to the frame the panel is in, from where it rises to the application.
TEST_F(TaskSchedulerPanelTest, CountEventGoesToThePanelsFrameNotTheHiddenTopWindow)
{
    auto* hidden = new wxFrame(nullptr, wxID_ANY, "OpenGL host");
    wxWindow* previousTop = wxTheApp->GetTopWindow();
    wxTheApp->SetTopWindow(hidden);
    std::vector<std::pair<std::string, int>> received;
    const auto record = [&](std::string where) {
        return [&received, where](wxCommandEvent& event) {
            received.emplace_back(where, event.GetInt());
            event.Skip();
        };
    };
    frame->Bind(EVT_TASK_COUNT, record("frame"));
    hidden->Bind(EVT_TASK_COUNT, record("hidden"));
    auto entry = Add("counted", 0, 0.5f);
    const bool arrived = TickUntil([&] { return !received.empty(); });
    entry->Cancel();
    entry.reset();
    TickUntil([&] { return !received.empty() && received.back().second == 0; });
    wxTheApp->SetTopWindow(previousTop);
    hidden->Destroy();
    ASSERT_TRUE(arrived);
    for (const auto& [where, count] : received)
        EXPECT_EQ(where, "frame") << count;
    EXPECT_EQ(received.front().second, 1);
}

TEST_F(TaskSchedulerPanelTest, LiveTrackingScanGetsTheCameraPictureAsItsOverlay)
{
    Project project;
    auto node = std::make_shared<SpatialNode>(project.GetRoot());
    project.GetRoot()->AddChild(node);
    auto options = std::make_shared<SpatialDataViewOptions>();
    options->cameraName = "Bench camera";
    int changes = 0;
    options->ISpatialDataViewOptions::changeSignal.connect([&] { ++changes; });
    TaskContext context{node, nullptr, options};
    ScriptedTask task(0.0f);

    panel->LayCameraPicture(task, context); // no camera yet: nothing happens
    EXPECT_FALSE(options->overlay);

    std::string askedFor;
    panel->cameraFrames = [&](std::string_view camera, cv::Mat& frame) {
        askedFor = camera;
        frame = cv::Mat(960, 1280, CV_8UC3, cv::Scalar(255, 0, 0)); // blue
        return true;
    };
    const auto firstId = project.PeekNextOverlayId();
    panel->LayCameraPicture(task, context);
    EXPECT_EQ(askedFor, "Bench camera");
    auto overlay = std::dynamic_pointer_cast<ImageOverlay>(options->overlay);
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->GetId(), firstId);
    EXPECT_EQ(project.overlays.back(), overlay);
    EXPECT_EQ(changes, 1);

    // An overlay once laid stays.
    panel->LayCameraPicture(task, context);
    EXPECT_EQ(options->overlay, overlay);
    EXPECT_EQ(changes, 1);
}

} // namespace
} // namespace qel
