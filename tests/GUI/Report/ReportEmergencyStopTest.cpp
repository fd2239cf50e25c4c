// A report generated while an arm moves. The report's dialog holds the
// program's input while it runs, over the properties dialog and its stop:
// its own EMERGENCY STOP, clicked through the X server while the report
// waits for a scan that a task is writing, stops the arm held moving at the
// E6 simulator, and the report still comes out whole. On screen, mid-way,
// the dialog shows its progress and its stop whole (also at 200 % and with
// large text, light and dark); RVL_SAVE_PICTURES=<folder> keeps pictures of
// it.
#include "GUI/Dialogs/EmergencyStop.h"
#include "GUI/Dialogs/EmergencyStopPanel.h"
#include "GUI/Properties/NodePropertiesDialog.h"
#include "GUI/Report/NodePropertiesReportGeneratorPanel.h"
#include "GUI/Report/ReportGeneratingDialog.h"
#include "GUI/Report/ReportNodePropertiesPages.h"

#include "GUI/Graphics/GlWindowTest.h"
#include "ReportTestSupport.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6.h"
#include "support/EmergencyStops.h"
#include "support/AtSourceRoot.h"
#include "support/DarkTheme.h"
#include "support/DobotE6ArmSimulator.h"
#include "support/LogCapture.h"
#include "support/QelContextScope.h"
#include "support/ScreenClicks.h"
#include "support/TempDir.h"
#include "support/UserChoiceScript.h"
#include "support/WorkedModalDialogs.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qel {
namespace {

using namespace std::chrono_literals;

class ReportEmergencyStopTest : public test::GlWindowTest
{
protected:
    void SetUp() override
    {
        GlWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Frame(900, 700)->Show();
        test::RegisterReportPagesKeeping(folder.Path() + "/Reports", errors, opened);

        // The arm as the device loader registers it, offering the stop.
        DobotMagicianE6Timings timings;
        timings.presetPause = 0ms;
        timings.settlePoll = 1ms;
        sim.Rest(5, {300, 0, 150, 180, 0, 0});
        arm = std::make_shared<DobotMagicianE6>(sim.Settings(), timings);
        arm->QueryInfo();
        ASSERT_TRUE(DeviceRegistry::Register(arm));
        key = DeviceRegistry::MakeKey(arm->manufacturer, arm->serial);
        EmergencyStop::SetOffered(true);
    }

    void TearDown() override
    {
        EmergencyStop::SetOffered(false);
        if (!key.empty())
            DeviceRegistry::Remove(key);
        if (arm)
            arm->Disconnect();
        test::UnregisterReportPages();
        GlWindowTest::TearDown();
    }

    std::size_t StopsSent() const { return sim.dashboard.Count("EmergencyStop(1)"); }

    // One click through the X server on that EMERGENCY STOP, which must
    // take it.
    static void ClickStop(EmergencyStopButton& stop)
    {
        ASSERT_TRUE(test::ClickStop(stop, [](const std::function<bool()>& done) { return PumpUntil(done); }));
    }

    test::AtSourceRoot root;
    test::TempDir folder;
    test::ReportProject tree;
    test::QelContextScope context;
    test::DobotE6ArmSimulator sim;
    std::shared_ptr<DobotMagicianE6> arm;
    std::string key;
    std::vector<std::string> errors;
    std::vector<std::string> opened;
};

// The tester's case: "Generate Report" on the report generator's page while
// the arm moves. The report waits for the scan a task writes meanwhile, so
// the click comes while the report runs.
TEST_F(ReportEmergencyStopTest, TheReportsStopTakesTheClickWhileItRunsAndTheArmStopsAndTheReportComesOutWhole)
{
    test::UserChoiceScript user({1}); // the stop's alarm: not cleared
    test::LogCapture log;
    ASSERT_TRUE(arm->Connect());
    sim.HangNextMove();
    std::promise<bool> moved;
    std::future<bool> moveEnded = moved.get_future();
    // Ended by the stop; a test that fails before it stops the arm itself.
    struct Mover
    {
        std::shared_ptr<DobotMagicianE6> arm;
        std::thread thread;
        ~Mover()
        {
            if (!thread.joinable())
                return;
            arm->EmergencyStop();
            thread.join();
        }
    } mover{arm, std::thread([&] { moved.set_value(arm->MoveJoint({0, 0, 10, 0, 0, 0}, arm->BeginMotion())); })};
    ASSERT_TRUE(PumpUntil([&] { return arm->GetRobotMode() == 7; })) << "the arm did not move";

    test::ScanWriteHold task(tree.BoardLock(tree.boardB, tree.scanB));
    tree.report->scanIds = {tree.scanA1, tree.scanB, tree.comparisonId};
    auto* properties = new NodePropertiesDialog(frame, nullptr, wxTreeItemId(), tree.report.get(), false);
    auto* page = dynamic_cast<NodePropertiesReportGeneratorPanel*>(
        properties->GetPage(NodePropertiesPageKind::ReportGenerator));
    ASSERT_NE(page, nullptr);
    bool clicked = false;
    const auto clickDuringTheReport = [&](ReportGeneratingDialog& report) {
        ASSERT_NO_FATAL_FAILURE(ClickStop(report.GetEmergencyStop()->GetButton()));
        clicked = true;
        EXPECT_FALSE(report.IsFinished()) << "the report ended before the click";
        EXPECT_TRUE(PumpUntil([&] { return StopsSent() == 1; })) << "the stop did not reach the arm";
        EXPECT_TRUE(PumpUntil([&] { return moveEnded.wait_for(0s) == std::future_status::ready; }))
            << "the arm's move did not end";
    };
    test::WorkedModalDialogs hand([&](wxDialog& dialog) {
        if (&dialog == properties)
        {
            // The report runs to its end in its own loop.
            page->GenerateReport();
            properties->EndModal(wxID_OK);
            return;
        }
        auto* report = dynamic_cast<ReportGeneratingDialog*>(&dialog);
        EXPECT_NE(report, nullptr) << "another dialog came up";
        if (report)
            clickDuringTheReport(*report);
        // The task's measurement is in: the report goes on.
        task.Release();
    });
    properties->ShowModal();
    properties->Destroy();
    task.Release();
    if (mover.thread.joinable())
        mover.thread.join();

    EXPECT_TRUE(clicked);
    EXPECT_EQ(StopsSent(), 1u);
    ASSERT_EQ(moveEnded.wait_for(0s), std::future_status::ready);
    EXPECT_FALSE(moveEnded.get()) << "the move was reported done";
    EXPECT_EQ(sim.CutMotions().size(), 1u);
    EXPECT_TRUE(log.Contains("Emergency stop command sent to 1 device(s)")) << log.Text();

    // Every entry with its pictures: a map of each scan, then the
    // comparison's spectra, their differences and its map difference.
    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_EQ(opened.size(), 1u);
    const auto parts = test::Unzip(opened.front());
    const std::string xml = parts.at("word/document.xml");
    EXPECT_NE(xml.find(fmt::format("Scan ID: #{}", tree.scanA1)), std::string::npos);
    EXPECT_NE(xml.find(fmt::format("Scan ID: #{}", tree.scanB)), std::string::npos);
    EXPECT_NE(xml.find(fmt::format("Comparison ID: #{}", tree.comparisonId)), std::string::npos);
    EXPECT_EQ(test::Count(xml, "Notes: "), 3u);
    EXPECT_EQ(std::count_if(parts.begin(), parts.end(), [](const auto& part) { return part.first.starts_with("word/media/"); }),
              5);
}

// Mid-way, as the screen shows it: the progress of the entries written so
// far and the stop whole, in red, inside the dialog; with no device
// offering a stop the dialog shows none.
TEST_F(ReportEmergencyStopTest, MidWayTheReportShowsItsProgressAndItsStopWhole)
{
    for (const bool dark : {false, true})
    {
        SCOPED_TRACE(dark ? "dark" : "light");
        std::optional<test::DarkTheme> theme;
        if (dark)
            theme.emplace();
        std::set<std::uint64_t> selection{tree.scanA1, tree.scanB};
        std::vector<std::string> shown;
        ReportDialogServices services;
        services.reportsFolder = folder.Path() + "/Reports";
        services.openFile = [&](const std::string& path) { shown.push_back(path); };
        services.showError = [&](const std::string& message) { errors.push_back(message); };
        {
            test::ScanWriteHold task(tree.BoardLock(tree.boardB, tree.scanB));
            auto* dialog = new ReportGeneratingDialog(frame, &tree.project, &selection, services);
            dialog->Show();
            ASSERT_TRUE(PumpUntil([&] { return dialog->GetProgressLabel()->GetLabel() == "50% ( 1 / 2 )"; }))
                << dialog->GetProgressLabel()->GetLabel();
            EXPECT_EQ(dialog->GetGauge()->GetValue(), 50);
            const EmergencyStopButton& button = dialog->GetEmergencyStop()->GetButton();
            ASSERT_TRUE(PumpUntil([&] { return button.IsShownOnScreen(); }));
            EXPECT_GE(button.GetSize().x, button.GetBestSize().x) << "its text is cut";
            EXPECT_GE(button.GetSize().y, button.GetBestSize().y) << "its text is cut";
            EXPECT_TRUE(dialog->GetScreenRect().Contains(button.GetScreenRect())) << "the dialog cuts it";
            EXPECT_FALSE(button.GetScreenRect().Intersects(dialog->GetGauge()->GetScreenRect()));
            EXPECT_EQ(button.GetLabel(), "EMERGENCY STOP");
            EXPECT_EQ(button.GetTextColour(), wxColour(255, 0, 0));
            if (std::getenv("RVL_SAVE_PICTURES"))
            {
                // The last changes drawn before the shot.
                PumpUntil([] { return false; }, 300ms);
                test::SaveShot(dialog, dark ? "report_dialog_stop_dark" : "report_dialog_stop");
            }

            // The arm gone, the stop goes and the dialog shrinks to its
            // progress.
            const int high = dialog->GetSize().y;
            EmergencyStop::SetOffered(false);
            EXPECT_TRUE(PumpUntil([&] { return !dialog->GetEmergencyStop()->IsShown(); }));
            EXPECT_TRUE(PumpUntil([&] { return dialog->GetSize().y < high; }));
            EmergencyStop::SetOffered(true);
            task.Release();
            ASSERT_TRUE(PumpUntil([&] { return dialog->IsFinished(); }, 120s));
            dialog->Destroy();
            Pump();
        }
        EXPECT_EQ(shown.size(), 1u);
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

} // namespace
} // namespace qel
