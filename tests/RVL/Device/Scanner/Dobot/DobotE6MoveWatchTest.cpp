#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "RVL/Device/Scanner/Dobot/DobotE6MoveWatch.h"
#include "support/FakeDobotE6Arm.h"
#include "support/LogCapture.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

struct Monitor
{
    std::shared_ptr<test::FakeDobotE6Arm> arm = std::make_shared<test::FakeDobotE6Arm>();
    std::shared_ptr<std::atomic<bool>> moving = std::make_shared<std::atomic<bool>>(true);
    E6MoveWatchTimings timings{0ms, 1ms, 1ms, 60s};

    E6MoveRecord Record(std::uint64_t id) const
    {
        E6MoveRecord r;
        r.scanner = arm;
        r.arm = arm;
        r.moving = moving;
        r.commandId = id;
        r.planeOrigin = {300, 0, 150, 180, 0, 0};
        return r;
    }
};

TEST(DobotE6MoveMonitor, MoveCompletesOnALaterCommandOrTheSameOneEnabled)
{
    const struct
    {
        std::uint64_t current;
        std::int32_t mode;
    } completions[] = {{8, 7}, {7, 5}};
    for (const auto& c : completions) {
        Monitor m;
        test::LogCapture log;
        m.arm->connected = true;
        m.arm->SetFeedback(7, {315, 0, 150, 180, 0, 0}, {1, 0, 0, 0}, 7);
        std::thread watcher([&] { MonitorE6Move(m.Record(7), m.timings); });
        // Still running the jog's own command: the monitor waits.
        std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(m.moving->load());
        m.arm->SetFeedback(c.mode, {315, 0, 150, 180, 0, 0}, {1, 0, 0, 0}, c.current);
        watcher.join();
        EXPECT_FALSE(m.moving->load());
        EXPECT_TRUE(log.Contains("[Dobot E6] Move completed | Cartesian: X=315.00, Y=0.00, Z=150.00 mm [Map: [0; -2]]"))
            << log.Text();
    }
}

TEST(DobotE6MoveMonitor, GivesUpSilentlyAfterItsLimit)
{
    Monitor m;
    test::LogCapture log;
    m.timings.monitorLimit = 50ms;
    m.arm->connected = true;
    m.arm->SetFeedback(7, {}, {1, 0, 0, 0}, 3);
    MonitorE6Move(m.Record(7), m.timings);
    EXPECT_FALSE(m.moving->load());
    EXPECT_FALSE(log.Contains("Move completed"));
}

TEST(DobotE6MoveMonitor, ErrorModeAsksForTheErrorAndHandsItOn)
{
    Monitor m;
    m.arm->connected = true;
    m.arm->SetFeedback(9, {}, {1, 0, 0, 0}, 3);
    MonitorE6Move(m.Record(7), m.timings);
    EXPECT_EQ(m.arm->Count("GetErrorID()"), 1u);
    EXPECT_EQ(m.arm->handledErrors.load(), 1);
    EXPECT_FALSE(m.moving->load());
}

TEST(DobotE6MoveMonitor, OutlivesThePanelThatStartedIt)
{
    // The panel that started the jog is gone before the monitor ends: the
    // monitor's own shares of the flag and the arm keep what it touches alive.
    auto arm = std::make_shared<test::FakeDobotE6Arm>();
    test::FakeDobotE6Arm* const raw = arm.get();
    arm->connected = true;
    arm->SetFeedback(7, {}, {1, 0, 0, 0}, 7);
    auto moving = std::make_shared<std::atomic<bool>>(true);
    std::weak_ptr<std::atomic<bool>> flag = moving;
    E6MoveRecord record;
    record.scanner = arm;
    record.arm = arm;
    record.moving = moving;
    record.commandId = 7;
    std::thread watcher([record = std::move(record)]() mutable {
        MonitorE6Move(record, {0ms, 1ms, 1ms, 60s});
        record = {};
    });
    arm.reset();
    moving.reset();
    ASSERT_FALSE(flag.expired());
    raw->SetCommandId(8);
    watcher.join();
    EXPECT_TRUE(flag.expired());
}

TEST(DobotE6MoveWatch, EndsWhenTheArmIsIdleInErrorOrGone)
{
    for (const std::int32_t mode : {5, 9, 11}) {
        auto arm = std::make_shared<test::FakeDobotE6Arm>();
        arm->connected = true;
        arm->SetMode(7);
        std::atomic<bool> ended{false};
        std::thread watcher([&] {
            WatchE6MoveEnd(arm, arm, {0ms, 1ms, 1ms, 60s});
            ended = true;
        });
        std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(ended.load());
        arm->SetMode(mode);
        watcher.join();
    }
    auto gone = std::make_shared<test::FakeDobotE6Arm>();
    gone->SetMode(7);
    WatchE6MoveEnd(gone, gone, {0ms, 1ms, 1ms, 60s});
}

TEST(DobotE6MoveWatch, GivesUpAnArmThatNeverEndsItsMoveAfterTheMoveTimeout)
{
    // Whoever holds the arm until the watch ends gets it back.
    auto arm = std::make_shared<test::FakeDobotE6Arm>();
    arm->connected = true;
    arm->SetMode(7);
    arm->moveTimeout = 100ms;
    test::LogCapture log;
    WatchE6MoveEnd(arm, arm, {0ms, 1ms, 1ms, 60s});
    EXPECT_TRUE(log.Contains("Dobot E6 did not report the end of its move within 0.1 s (mode 7).")) << log.Text();
}

} // namespace
} // namespace qel
