/*
 * Checks the blocking and asynchronous transfers of qel::HandleStream, its time-outs, and what
 * closing does to calls in progress. In the fixture the stream holds one end of a socket pair and
 * the test reads and writes the other as the device, so both sides of each exchange are visible.
 * The later plain tests open files and a FIFO by path, or run without a library context. Many
 * cases set the time-out immediately before a call, as a transfer keeps the value in force when it
 * starts.
 */
#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/error.hpp>
#include <gtest/gtest.h>

#include "qel/HandleStream.h"
#include "support/Fd.h"
#include "support/QelContextScope.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using boost::system::errc::make_error_code;
namespace errc = boost::system::errc;

// A HandleStream on one end of a socket pair; the test plays the device on
// the other end.
class HandleStreamTest : public testing::Test {
protected:
    void SetUp() override
    {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        device_ = fds[1];
        stream_ = qel::HandleStream::Create();
        // From here the stream is responsible for fds[0]; the test closes only its own end.
        ASSERT_TRUE(stream_->Open(fds[0]));
    }
    void TearDown() override
    {
        stream_.reset();
        // Negative when a test has closed the device's end itself, or when SetUp failed before
        // making one.
        if (device_ >= 0)
            ::close(device_);
    }

    qel::test::QelContextScope context_;
    std::shared_ptr<qel::HandleStream> stream_;
    int device_ = -1;
};

TEST_F(HandleStreamTest, NullBufferOrNothingToMoveIsInvalidWithoutTouchingTheDevice)
{
    char buffer[4];
    EXPECT_EQ(stream_->Read(buffer, 0).error(), errc::invalid_argument);
    EXPECT_EQ(stream_->Read(nullptr, 4).error(), errc::invalid_argument);
    // An empty view made this way has a null pointer as well as size 0.
    EXPECT_EQ(stream_->Write(std::string_view()).error(), errc::invalid_argument);
    EXPECT_EQ(stream_->WriteAsync(nullptr, 3).get().error(), errc::invalid_argument);
    // Nothing arrives within 50 ms, so none of the refused writes let a byte through.
    EXPECT_EQ(qel::test::ReadFor(device_, 1, 50ms), "");
}

TEST_F(HandleStreamTest, TransfersMoveExactlyTheBytesAsked)
{
    ASSERT_EQ(stream_->Write("MOVE X10\n").value(), 9u);
    EXPECT_EQ(qel::test::ReadFor(device_, 9, 2s), "MOVE X10\n");

    // Ten bytes come in one piece. The first read takes 4 and must leave the other 6 in order for
    // the second.
    qel::test::WriteAll(device_, "0123456789");
    std::array<char, 4> first{};
    ASSERT_EQ(stream_->Read(first.data(), first.size()).value(), 4u);
    EXPECT_EQ(std::string_view(first.data(), 4), "0123");
    std::array<char, 6> rest{};
    ASSERT_EQ(stream_->Read(rest.data(), rest.size()).value(), 6u);
    EXPECT_EQ(std::string_view(rest.data(), 6), "456789");
}

TEST_F(HandleStreamTest, ShortReadTimesOutAndTheBufferIsLeftAloneAfterwards)
{
    stream_->SetTimeout(0.2f);
    std::vector<char> buffer(10, '.');
    qel::test::WriteAll(device_, "ABCD");
    // Asks for 10 bytes when 4 have come, so it cannot complete: a partial read is reported as a
    // time-out, not as a short count.
    auto result = stream_->Read(buffer.data(), buffer.size());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), errc::timed_out);
    // Taken as the buffer stands at return, so the test does not depend on whether ABCD was copied
    // into it.
    const std::vector<char> atReturn = buffer;
    // If the timed-out read were still running, these bytes would land in the caller's buffer
    // after the call had returned.
    qel::test::WriteAll(device_, "EFGHIJKLMN");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(buffer, atReturn);
    // The stream goes on: the next read gets what followed.
    std::array<char, 3> next{};
    ASSERT_TRUE(stream_->Read(next.data(), next.size()));
}

TEST_F(HandleStreamTest, ReadUntilReturnsUpToTheDelimiterAndKeepsTheRest)
{
    qel::test::WriteAll(device_, "OK\r\nNEXT");
    EXPECT_EQ(stream_->ReadUntil('\n').value(), "OK\r\n");
    // NEXT may have been taken from the descriptor together with the line, so Read has to serve
    // such kept bytes first.
    std::array<char, 4> rest{};
    ASSERT_EQ(stream_->Read(rest.data(), rest.size()).value(), 4u);
    EXPECT_EQ(std::string_view(rest.data(), 4), "NEXT");

    // Two answers in one burst come back one per call.
    qel::test::WriteAll(device_, "A;BB;C");
    // These two calls use up "A;" and "BB;", leaving a lone C with no delimiter for the call that
    // times out.
    EXPECT_EQ(stream_->ReadUntil(';').value(), "A;");
    EXPECT_EQ(stream_->ReadUntil(';').value(), "BB;");
    stream_->SetTimeout(0.1f);
    // A delimiter that does not come in time: time-out, and what arrived
    // stays for the next call, which gets the whole answer.
    EXPECT_EQ(stream_->ReadUntil(';').error(), errc::timed_out);
    qel::test::WriteAll(device_, "D;");
    EXPECT_EQ(stream_->ReadUntil(';').value(), "CD;");
}

TEST_F(HandleStreamTest, TimeOutIsTakenWhenTheTransferStarts)
{
    stream_->SetTimeout(2.0f);
    char byte = 0;
    const auto start = std::chrono::steady_clock::now();
    auto pending = stream_->ReadAsync(&byte, 1);
    // The byte comes after about 300 ms: too late for this 50 ms, but well inside the 2 s the
    // pending read started with. The read must therefore succeed.
    stream_->SetTimeout(0.05f);
    std::this_thread::sleep_for(300ms);
    qel::test::WriteAll(device_, "x");
    auto result = pending.get();
    EXPECT_TRUE(result) << result.error().message();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    // A read started now does use the 50 ms.
    EXPECT_EQ(stream_->Read(&byte, 1).error(), errc::timed_out);
}

TEST_F(HandleStreamTest, ZeroTimeOutExpiresAtOnce)
{
    // Zero means no waiting, not waiting without limit; the negative value below behaves the same
    // way.
    stream_->SetTimeout(0.0f);
    char byte;
    EXPECT_EQ(stream_->Read(&byte, 1).error(), errc::timed_out);
    stream_->SetTimeout(-1.0f);
    EXPECT_EQ(stream_->Read(&byte, 1).error(), errc::timed_out);
}

TEST_F(HandleStreamTest, WriteTimeOutAbortsAReadPendingOnTheSameStream)
{
    // Nobody drains the device side, so a large write fills the socket buffer.
    char byte;
    stream_->SetTimeout(10.0f);
    // Started under the 10 s time-out, before it is shortened for the write.
    auto read = stream_->ReadAsync(&byte, 1);
    stream_->SetTimeout(0.2f);
    // 16 MiB, far more than the socket buffers hold, so the write cannot finish.
    std::vector<char> big(16 << 20, 'w');
    EXPECT_EQ(stream_->Write(big.data(), big.size()).error(), errc::timed_out);
    // Five seconds is less than the read's own 10 s, so a read that is ready by now was ended by
    // the write's time-out. Its error is therefore an abort and not timed_out.
    ASSERT_EQ(read.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(read.get().error(), boost::asio::error::operation_aborted);
}

TEST_F(HandleStreamTest, PeerCloseEndsAReadWithEndOfFile)
{
    qel::test::WriteAll(device_, "abc");
    ::close(std::exchange(device_, -1));
    char buffer[10];
    // Three of the ten bytes came before the end. The read reports the end of file and not a
    // success with 3.
    EXPECT_EQ(stream_->Read(buffer, sizeof buffer).error(), boost::asio::error::eof);
}

TEST_F(HandleStreamTest, CloseEndsPendingTransfersAsAborted)
{
    // Much longer than the 5 s waits below, so a transfer that ignored Close would fail the test.
    stream_->SetTimeout(30.0f);
    char byte;
    auto read = stream_->ReadAsync(&byte, 1);
    auto line = stream_->ReadUntilAsync('\n');
    std::this_thread::sleep_for(50ms); // time for both to reach the descriptor
    stream_->Close();
    // Each ends at once, not at its time-out: aborted, or refused as closed
    // when a busy machine started it only after the Close.
    ASSERT_EQ(read.wait_for(5s), std::future_status::ready);
    ASSERT_EQ(line.wait_for(5s), std::future_status::ready);
    const auto endedByClose = [](const boost::system::error_code& ec) {
        return ec == boost::asio::error::operation_aborted || ec == boost::asio::error::bad_descriptor;
    };
    EXPECT_PRED1(endedByClose, read.get().error());
    EXPECT_PRED1(endedByClose, line.get().error());
    EXPECT_FALSE(stream_->IsOpen());
}

TEST_F(HandleStreamTest, SecondHandleIsRefusedAndLoggedWhileTheFirstKeepsWorking)
{
    int other[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, other), 0);
    testing::internal::CaptureStdout();
    auto result = stream_->Open(other[0]);
    // Capturing ends before the checks, so that their own messages are not swallowed.
    const std::string log = testing::internal::GetCapturedStdout();
    // The refused handle stays with the caller, which is why the test closes both ends of the
    // second pair.
    EXPECT_EQ(result.error(), boost::asio::error::already_open);
    EXPECT_EQ(log, "unable to use stream handle " + std::to_string(other[0]) + "\n");
    ::close(other[0]);
    ::close(other[1]);
    ASSERT_TRUE(stream_->Write("still here"));
    EXPECT_EQ(qel::test::ReadFor(device_, 10, 2s), "still here");
}

TEST(HandleStream, OpenCloseAndReopenByPath)
{
    qel::test::QelContextScope context;
    qel::test::TempDir dir;
    auto stream = qel::HandleStream::Create();
    EXPECT_FALSE(stream->IsOpen());
    EXPECT_NO_THROW(stream->Close());
    char byte;
    // The arguments are valid, so the error comes from the stream not being open.
    EXPECT_EQ(stream->Read(&byte, 1).error(), boost::asio::error::bad_descriptor);

    testing::internal::CaptureStdout();
    // A path that cannot be opened is reported through the result alone, unlike the refused
    // handle, which is also logged.
    EXPECT_EQ(stream->Open(dir / "missing").error(), errc::no_such_file_or_directory);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // A regular file never blocks: it reads through to its end.
    std::ofstream(dir / "plain") << "data";
    // The temporary ofstream was closed at the end of its statement, so all four bytes are in the
    // file by now.
    ASSERT_TRUE(stream->Open(dir / "plain"));
    char data[4];
    ASSERT_EQ(stream->Read(data, 4).value(), 4u);
    EXPECT_EQ(std::string_view(data, 4), "data");
    EXPECT_EQ(stream->Read(data, 4).error(), boost::asio::error::eof);
    stream->Close();

    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The second round shows that Close leaves the stream fit to be opened again. The stream reads
    // back its own "ping", so the FIFO has to be open for both reading and writing.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(stream->Open(fifo)) << "round " << round;
        EXPECT_TRUE(stream->IsOpen());
        ASSERT_EQ(stream->Write("ping").value(), 4u);
        char buffer[4];
        ASSERT_EQ(stream->Read(buffer, 4).value(), 4u);
        EXPECT_EQ(std::string_view(buffer, 4), "ping");
        stream->Close();
        EXPECT_FALSE(stream->IsOpen());
    }
}

TEST(HandleStream, NeedsTheLibraryContext)
{
    // No context exists here, as this test does not use the fixture.
    EXPECT_THROW(qel::HandleStream::Create(), std::runtime_error);
}

} // namespace
