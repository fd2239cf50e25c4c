#include <chrono>
#include <thread>

#include <boost/asio/error.hpp>
#include <gtest/gtest.h>

#include "qel/Serial.h"
#include "support/PtyPair.h"
#include "support/QelContextScope.h"

namespace {

using namespace std::chrono_literals;
namespace errc = boost::system::errc;

class SerialTest : public testing::Test {
protected:
    qel::test::QelContextScope context_;
    qel::test::PtyPair pty_;
    std::shared_ptr<qel::Serial> port_ = qel::Serial::Create();
};

TEST_F(SerialTest, OpensAt9600AndChangesRate)
{
    EXPECT_EQ(port_->GetBaudRate(), 0u);
    ASSERT_TRUE(port_->Open(pty_.SlavePath()));
    EXPECT_TRUE(port_->IsOpen());
    EXPECT_EQ(port_->GetBaudRate(), 9600u);
    ASSERT_TRUE(port_->SetBaudRate(115200));
    EXPECT_EQ(port_->GetBaudRate(), 115200u);
    // Each Open starts over from the known line state.
    port_->Close();
    ASSERT_TRUE(port_->Open(pty_.SlavePath()));
    EXPECT_EQ(port_->GetBaudRate(), 9600u);
}

TEST_F(SerialTest, SecondOpenIsRefusedAndTheFirstConnectionKeepsWorking)
{
    ASSERT_TRUE(port_->Open(pty_.SlavePath()));
    EXPECT_EQ(port_->Open(pty_.SlavePath()).error(), boost::asio::error::already_open);
    ASSERT_TRUE(port_->Write("G28\n"));
    EXPECT_EQ(pty_.DeviceReceive(4, 2s), "G28\n");
}

TEST_F(SerialTest, MissingPortFails)
{
    EXPECT_EQ(port_->Open("/dev/ttyDoesNotExist7").error(), errc::no_such_file_or_directory);
    EXPECT_EQ(port_->Open("ttyDoesNotExist7").error(), errc::no_such_file_or_directory);
    EXPECT_FALSE(port_->IsOpen());
}

TEST_F(SerialTest, DiscardNeedsAnOpenPortAndEmptiesTheInput)
{
    EXPECT_EQ(port_->DiscardInput().error(), errc::not_connected);
    EXPECT_EQ(port_->DiscardOutput().error(), errc::not_connected);
    ASSERT_TRUE(port_->Open(pty_.SlavePath()));
    pty_.DeviceSend("stale");
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(port_->DiscardInput());
    ASSERT_TRUE(port_->DiscardOutput());
    pty_.DeviceSend("F");
    char byte = 0;
    ASSERT_TRUE(port_->Read(&byte, 1));
    EXPECT_EQ(byte, 'F');
    port_->Close();
    EXPECT_NO_THROW(port_->Close());
    EXPECT_EQ(port_->DiscardInput().error(), errc::not_connected);
}

TEST_F(SerialTest, SilentDeviceTimesOutAfterTheTimeOut)
{
    port_->SetTimeout(0.2f); // before Open, as the drivers do
    ASSERT_TRUE(port_->Open(pty_.SlavePath()));
    EXPECT_FLOAT_EQ(port_->GetTimeout(), 0.2f);
    char byte;
    const auto start = std::chrono::steady_clock::now();
    auto result = port_->Read(&byte, 1);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.error(), errc::timed_out);
    EXPECT_GE(elapsed, 200ms - 1ms);
    EXPECT_LE(elapsed, 230ms);
}

TEST_F(SerialTest, ReadUntilStopsAtTheDelimiterAndKeepsTheRest)
{
    ASSERT_TRUE(port_->Open(pty_.SlavePath()));
    pty_.DeviceSend("OK\r\nNEXT");
    EXPECT_EQ(port_->ReadUntil('\n').value(), "OK\r\n");
    char rest[4];
    ASSERT_EQ(port_->Read(rest, 4).value(), 4u);
    EXPECT_EQ(std::string_view(rest, 4), "NEXT");
}

TEST(SerialPorts, ListsOnlyUsbSerialAdapters)
{
    for (const std::string& port : qel::GetSerialPorts())
        EXPECT_TRUE(port.starts_with("/dev/ttyUSB") || port.starts_with("/dev/ttyACM")) << port;
}

} // namespace
