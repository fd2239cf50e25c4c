#include <chrono>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "RVL/Device/Scanner/Dobot/DobotE6Feedback.h"
#include "support/DobotFeedbackSimulator.h"
#include "support/LogCapture.h"
#include "support/LoopbackTcpPeer.h"
#include "support/QelContextScope.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
using test::DobotFeedbackFrame;

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class DobotE6FeedbackTest : public ::testing::Test
{
protected:
    DobotE6FeedbackTest()
    {
        settings.host = "127.0.0.1";
        settings.feedbackPort = controller.PortText();
        settings.feedbackReadTimeoutSeconds = 0.2f;
        settings.feedbackRetryPause = 20ms;
        settings.feedbackErrorPause = 20ms;
    }

    test::QelContextScope context;
    test::DobotFeedbackSimulator controller;
    DobotE6Settings settings;
};

TEST_F(DobotE6FeedbackTest, BeforeAnyPacketTheArmReadsAsModeZeroAndStale)
{
    DobotE6Feedback feedback(settings);
    EXPECT_EQ(feedback.GetRobotMode(), 0);
    EXPECT_FALSE(feedback.IsFeedbackFresh(2000));
    EXPECT_EQ(feedback.GetToolPose(), (std::array<double, 6>{}));
    EXPECT_EQ(feedback.GetFeedback().CurrentCommandId(), 0u);
}

TEST_F(DobotE6FeedbackTest, TheLatestPacketIsWhatTheAccessorsReport)
{
    controller.Set({.mode = 7, .commandId = 41, .joints = {1, 2, -3, 4, 5, 6}, .pose = {330, -20, 150, 180, 0, 0}});
    DobotE6Feedback feedback(settings);
    feedback.Start();
    ASSERT_TRUE(WaitUntil([&] { return feedback.GetRobotMode() == 7; }));
    EXPECT_TRUE(feedback.IsFeedbackFresh(2000));
    EXPECT_EQ(feedback.GetFeedback().CurrentCommandId(), 41u);
    EXPECT_EQ(feedback.GetFeedback().Joints(), (std::array<double, 6>{1, 2, -3, 4, 5, 6}));
    EXPECT_EQ(feedback.GetToolPose(), (std::array<double, 6>{330, -20, 150, 180, 0, 0}));
    EXPECT_EQ(feedback.GetToolPosition(), (std::array<float, 3>{330.0f * 0.001f, -20.0f * 0.001f, 150.0f * 0.001f}));

    controller.Play({{.mode = 7, .commandId = 42}, {.mode = 5, .commandId = 42}});
    ASSERT_TRUE(WaitUntil([&] { return feedback.GetRobotMode() == 5; }));
    EXPECT_EQ(feedback.GetFeedback().CurrentCommandId(), 42u);

    // Stopped, the last packet stays readable.
    feedback.Stop();
    EXPECT_EQ(feedback.GetRobotMode(), 5);
}

TEST_F(DobotE6FeedbackTest, AStreamJoinedMidPacketOrCarryingGarbageAndTornPacketsStillDelivers)
{
    controller.StartConnectionsMidPacket(700);
    controller.Set({.mode = 5, .commandId = 1});
    DobotE6Feedback feedback(settings);
    feedback.Start();
    ASSERT_TRUE(WaitUntil([&] { return feedback.GetFeedback().CurrentCommandId() == 1; }));

    controller.Inject(std::string(333, '\x42'));
    controller.TearNextPacket(900);
    controller.Set({.mode = 9, .commandId = 2});
    ASSERT_TRUE(WaitUntil([&] { return feedback.GetRobotMode() == 9; }));
    controller.SetGarbagePerPacket(144);
    controller.Set({.mode = 11, .commandId = 3});
    ASSERT_TRUE(WaitUntil([&] { return feedback.GetRobotMode() == 11; }));
    EXPECT_EQ(controller.Connections(), 1u);
}

TEST_F(DobotE6FeedbackTest, AControllerThatClosesTheConnectionIsReconnected)
{
    test::LogCapture log;
    controller.Set({.mode = 5, .commandId = 1});
    DobotE6Feedback feedback(settings);
    feedback.Start();
    ASSERT_TRUE(WaitUntil([&] { return feedback.GetRobotMode() == 5; }));
    controller.DropConnection();
    ASSERT_TRUE(controller.WaitForConnections(2, 10s));
    controller.Set({.mode = 4, .commandId = 2});
    ASSERT_TRUE(WaitUntil([&] { return feedback.GetRobotMode() == 4; }));
    EXPECT_EQ(log.Count("[Dobot E6] Connected to RTF telemetry stream on port"), 2u);
}

TEST_F(DobotE6FeedbackTest, APeerThatGoesSilentLeavesTheLastPacketToGoStale)
{
    test::LoopbackTcpPeer peer;
    settings.feedbackPort = peer.PortText();
    DobotE6Feedback feedback(settings);
    feedback.Start();
    auto connection = peer.Accept(10s);
    ASSERT_TRUE(connection.IsValid());
    connection.Send(test::MakeDobotFeedbackPacket({.mode = 5, .commandId = 9}));
    ASSERT_TRUE(WaitUntil([&] { return feedback.GetRobotMode() == 5; }));
    ASSERT_TRUE(WaitUntil([&] { return !feedback.IsFeedbackFresh(50); }));
    EXPECT_EQ(feedback.GetFeedback().CurrentCommandId(), 9u);
    // Time-outs keep the connection: no second one is made.
    EXPECT_FALSE(peer.Accept(300ms).IsValid());
}

TEST_F(DobotE6FeedbackTest, StoppingDoesNotWaitOutTheRetryPause)
{
    test::LogCapture log;
    settings.feedbackPort = std::to_string(test::UnusedLoopbackPort());
    settings.feedbackRetryPause = 600s;
    DobotE6Feedback feedback(settings);
    feedback.Start();
    ASSERT_TRUE(WaitUntil([&] { return log.Contains("Retrying in background"); }));
    const auto before = std::chrono::steady_clock::now();
    feedback.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 60s);
}

TEST_F(DobotE6FeedbackTest, AnUnreachablePortIsRetriedUntilItAnswersWithOneWarning)
{
    test::LogCapture log;
    const std::uint16_t port = test::UnusedLoopbackPort();
    settings.feedbackPort = std::to_string(port);
    DobotE6Feedback feedback(settings);
    feedback.Start();
    ASSERT_TRUE(WaitUntil([&] { return log.Contains("Retrying in background"); }));

    // The controller comes up on that port later.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    pollfd p{listener, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 10000), 1);
    ::close(listener);
    feedback.Stop();

    EXPECT_EQ(log.Count("[Dobot E6] Could not connect to RTF port " + settings.feedbackPort +
                        ". Retrying in background..."),
              1u);
}

TEST_F(DobotE6FeedbackTest, RestartingReplacesTheReaderWithAFreshConnection)
{
    controller.Set({.mode = 5});
    DobotE6Feedback feedback(settings);
    feedback.Start();
    ASSERT_TRUE(controller.WaitForConnections(1, 10s));
    feedback.Start();
    ASSERT_TRUE(controller.WaitForConnections(2, 10s));
    ASSERT_TRUE(WaitUntil([&] { return feedback.GetRobotMode() == 5; }));
}

} // namespace
} // namespace qel
