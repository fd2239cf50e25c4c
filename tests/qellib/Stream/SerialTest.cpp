#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/error.hpp>
#include <gtest/gtest.h>

#include "qel/Serial.h"
#include "support/LockWait.h"
#include "support/PtyPair.h"
#include "support/QelContextScope.h"

namespace {

using namespace std::chrono_literals;
namespace errc = boost::system::errc;

using Clock = std::chrono::steady_clock;

// Bytes waiting in a tty's receive buffer, or -1.
int Waiting(int fd)
{
    int count = -1;
    return ::ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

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
    // A second view of the line, opened before the port takes it for itself,
    // shows when the stale bytes have reached the receive buffer.
    const int watcher = ::open(pty_.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(watcher, 0);
    ASSERT_TRUE(port_->Open(pty_.SlavePath()));
    pty_.DeviceSend("stale");
    for (const auto until = Clock::now() + 5s; Waiting(watcher) < 5 && Clock::now() < until;)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(Waiting(watcher), 5);
    ASSERT_TRUE(port_->DiscardInput());
    EXPECT_EQ(Waiting(watcher), 0);
    ::close(watcher);
    ASSERT_TRUE(port_->DiscardOutput());
    pty_.DeviceSend("F");
    char byte = 0;
    ASSERT_TRUE(port_->Read(&byte, 1));
    EXPECT_EQ(byte, 'F');
    // What a ReadUntil kept after its delimiter is received input too.
    pty_.DeviceSend("OK\nstale");
    EXPECT_EQ(port_->ReadUntil('\n').value(), "OK\n");
    ASSERT_TRUE(port_->DiscardInput());
    pty_.DeviceSend("G");
    ASSERT_TRUE(port_->Read(&byte, 1));
    EXPECT_EQ(byte, 'G');
    port_->Close();
    EXPECT_NO_THROW(port_->Close());
    EXPECT_EQ(port_->DiscardInput().error(), errc::not_connected);
}

TEST_F(SerialTest, SilentDeviceTimesOutAfterTheTimeOut)
{
    port_->SetTimeout(0.2f); // before Open, as the drivers do
    ASSERT_TRUE(port_->Open(pty_.SlavePath()));
    EXPECT_FLOAT_EQ(port_->GetTimeout(), 0.2f);
    // Never early, and ended by this time-out rather than some other limit;
    // how late it is on an idle machine is measured by bench_qel_streams.
    char byte;
    const auto start = Clock::now();
    auto result = port_->Read(&byte, 1);
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(result.error(), errc::timed_out);
    EXPECT_GE(elapsed, 200ms);
    EXPECT_LT(elapsed, 3s);
}

TEST_F(SerialTest, PortIsTakenForThisProcessAlone)
{
    // The administrator may open an exclusive line, so the second opener is
    // an ordinary user when the test runs as root.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chmod(pty_.SlavePath().c_str(), 0666), 0);
    }
    // 0: opened, 1: busy, 2: another failure, 3: could not become an ordinary user.
    const auto secondOpener = [&] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(3);
            const int fd = ::open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            ::_exit(fd >= 0 ? 0 : errno == EBUSY ? 1 : 2);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const int before = secondOpener();
    if (before == 3)
        GTEST_SKIP() << "cannot run the second opener as an ordinary user";
    ASSERT_EQ(before, 0);
    ASSERT_TRUE(port_->Open(pty_.SlavePath()));
    EXPECT_EQ(secondOpener(), 1);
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

// A device slow to answer one request still takes the next: one thread
// writes while another waits in a read on the same port, and the read
// still gets the reply that comes after.
TEST_F(SerialTest, AWriteGoesOutWhileAnotherThreadWaitsInARead)
{
    port_->SetTimeout(30.0f);
    ASSERT_TRUE(port_->Open(pty_.SlavePath()));
    std::promise<int> readerThread;
    auto reading = std::async(std::launch::async, [&] {
        readerThread.set_value(qel::test::CurrentThreadId());
        std::string reply(6, '\0');
        auto read = port_->Read(reply.data(), reply.size());
        return read ? reply : "failed: " + read.error().message();
    });
    ASSERT_TRUE(qel::test::WaitUntilBlockedOnALock(readerThread.get_future().get(), 20s)) << "the read never waited";
    ASSERT_TRUE(port_->Write("\xAA\xAA\x02\xF2\x01\x0D"));
    EXPECT_EQ(pty_.DeviceReceive(6, 20s), "\xAA\xAA\x02\xF2\x01\x0D");
    EXPECT_EQ(reading.wait_for(0s), std::future_status::timeout);
    const std::string reply("\xAA\xAA\x02\x0A\x00\xF6", 6);
    pty_.DeviceSend(reply);
    EXPECT_EQ(reading.get(), reply);
}

TEST(SerialPorts, ListsOnlyUsbSerialAdapters)
{
    for (const std::string& port : qel::GetSerialPorts())
        EXPECT_TRUE(port.starts_with("/dev/ttyUSB") || port.starts_with("/dev/ttyACM")) << port;
}

} // namespace
