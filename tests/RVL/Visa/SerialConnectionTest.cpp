#include "RVL/Visa/SerialConnection.h"

#include "support/PtyPair.h"
#include "support/QelContextScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class SerialConnectionTest : public ::testing::Test
{
protected:
    test::QelContextScope context;
    test::PtyPair pty;
    SerialConnection port{pty.SlavePath(), 115200};
};

TEST_F(SerialConnectionTest, ClosedOrMissingPortMovesNothing)
{
    char buffer[4];
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.Write("G28\n", 4), 0u);
    EXPECT_EQ(port.Read(buffer, sizeof buffer, 50ms), 0u);
    EXPECT_EQ(port.ReadAll(50ms), "");
    EXPECT_TRUE(port.IsReachable());
    SerialConnection missing("/dev/ttyDoesNotExist7", 115200);
    EXPECT_FALSE(missing.Open());
    EXPECT_FALSE(missing.IsOpen());
}

TEST_F(SerialConnectionTest, WritesAndReadsExactCounts)
{
    ASSERT_TRUE(port.Open());
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.Write("G28\n", 4), 4u);
    EXPECT_EQ(pty.DeviceReceive(4, 2s), "G28\n");
    pty.DeviceSend("ok 12");
    char buffer[8] = {};
    ASSERT_EQ(port.Read(buffer, 4, 2s), 4u);
    EXPECT_EQ(std::string_view(buffer, 4), "ok 1");
    // One byte waits, four are asked for: the read runs out of time.
    EXPECT_EQ(port.Read(buffer, 4, 100ms), 0u);
    port.Close();
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(SerialConnectionTest, ReadAllReturnsWhatCameWithinTheTimeOut)
{
    ASSERT_TRUE(port.Open());
    auto start = Clock::now();
    EXPECT_EQ(port.ReadAll(200ms), "");
    EXPECT_GE(Clock::now() - start, 190ms);
    // A reply shorter than a 1024-byte piece is not lost.
    pty.DeviceSend("ok\r\n");
    EXPECT_EQ(port.ReadAll(500ms), "ok\r\n");
}

TEST_F(SerialConnectionTest, TrickleCannotStretchReadAllPastItsTimeOut)
{
    // A byte every 20 ms, each well inside the time-out: only the one
    // deadline for the whole call ends it.
    ASSERT_TRUE(port.Open());
    std::atomic<bool> stop{false};
    std::thread device([&] {
        while (!stop)
        {
            pty.DeviceSend("x");
            std::this_thread::sleep_for(20ms);
        }
    });
    const auto start = Clock::now();
    const std::string reply = port.ReadAll(500ms);
    const auto took = Clock::now() - start;
    stop = true;
    device.join();
    EXPECT_LT(took, 5s);
    EXPECT_FALSE(reply.empty());
    EXPECT_EQ(reply, std::string(reply.size(), 'x'));
}

} // namespace
} // namespace qel
