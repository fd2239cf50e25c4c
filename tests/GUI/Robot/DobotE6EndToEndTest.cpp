#include <gtest/gtest.h>

#include <chrono>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>

#include "GUI/Robot/DobotMagicianE6ControlPanel.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RobotPanelTestSupport.h"
#include "support/DobotE6ArmSimulator.h"
#include "support/LogCapture.h"
#include "support/QelContextScope.h"
#include "support/WxTest.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

// The E6 panel on the real driver, against the simulated controller.
class DobotE6EndToEndTest : public test::WxTest
{
protected:
    void SetUp() override
    {
        WxTest::SetUp();
        frame = new wxFrame(nullptr, wxID_ANY, "E6");
        DobotMagicianE6Timings timings;
        timings.presetPause = 0ms;
        timings.settlePoll = 1ms;
        timings.ping = [](std::string_view, std::int32_t) { return true; };
        sim.Rest(5, {300, 0, 150, 180, 0, 0});
        arm = std::make_shared<DobotMagicianE6>(sim.Settings(), timings);
    }
    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        Pump();
    }

    DobotMagicianE6ControlPanel* Open()
    {
        DobotMagicianE6ControlPanel::Options options;
        options.watch = {0ms, 1ms, 1ms, 60s};
        panel = new DobotMagicianE6ControlPanel(frame, &host, arm, &parameters, options);
        EXPECT_TRUE(PumpUntil([&] { return arm->IsFeedbackFresh(5000); }));
        return panel;
    }

    test::QelContextScope context;
    test::DobotE6ArmSimulator sim;
    test::ScriptedRobotDialogs dialogs;
    test::FakeRobotPanelHost host;
    DobotMagicianE6Parameters parameters;
    std::shared_ptr<DobotMagicianE6> arm;
    wxFrame* frame = nullptr;
    DobotMagicianE6ControlPanel* panel = nullptr;
};

TEST_F(DobotE6EndToEndTest, JogMapAndJointsOnTheSimulatedController)
{
    test::LogCapture log;
    Open();
    ASSERT_TRUE(panel->OwnsArm());

    EXPECT_TRUE(panel->JogCartesian(4));
    ASSERT_TRUE(PumpUntil([&] { return !panel->IsMoveInProgress(); }));
    EXPECT_EQ(sim.dashboard.Commands().back(), "RelMovJTool(7.5000,0.0000,0.0000,0.0000,0.0000,0.0000)");
    EXPECT_TRUE(log.Contains("[Dobot E6] Move completed | Cartesian:")) << log.Text();

    test::Click(panel->CreateMapButton());
    ASSERT_TRUE(PumpUntil([&] { return panel->FreezeMapCheckBox()->GetValue(); }, 120s));
    EXPECT_EQ(parameters.cellStates.width, 77);
    EXPECT_TRUE(parameters.originFromRobot);
    EXPECT_EQ(arm->GetPlaneOrigin(), parameters.originPose);

    test::Click(panel->JointButton(3, false));
    EXPECT_EQ(sim.dashboard.Commands().back(), "RelJointMovJ(0.0000,0.0000,-1.0000,0.0000,0.0000,0.0000)");

    panel->Destroy();
    panel = nullptr;
    Pump();
    EXPECT_FALSE(arm->IsConnected());
    std::unique_lock task(arm->GetDeviceLock(), std::try_to_lock);
    EXPECT_TRUE(task.owns_lock());
}

} // namespace
} // namespace qel
