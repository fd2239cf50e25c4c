// Transfers racing their time-outs: every call must yield exactly one result,
// and no byte may land in a caller's buffer after its call has returned.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/HandleStream.h"
#include "qel/TCPStream.h"
#include "support/Fd.h"
#include "support/LoopbackTcpPeer.h"
#include "support/QelContextScope.h"

namespace {

using namespace std::chrono_literals;
namespace errc = boost::system::errc;

// The full count in every build: the sanitizer runs are the ones that see a
// late write or a second result. QEL_STREAM_RACE_READS overrides it.
int RaceReads()
{
    if (const char* text = std::getenv("QEL_STREAM_RACE_READS"))
        return std::max(1, std::atoi(text));
    return 10000;
}

constexpr unsigned char Canary = 0xCC;

// Sends bursts of bytes with short pauses until stopped.
class BurstyDevice {
public:
    explicit BurstyDevice(int fd) : fd_(fd), thread_([this] { Run(); }) {}
    ~BurstyDevice()
    {
        stop_ = true;
        thread_.join();
    }

private:
    void Run()
    {
        std::mt19937 random(12345);
        std::string burst;
        while (!stop_) {
            burst.assign(std::uniform_int_distribution<int>(1, 64)(random), 'b');
            qel::test::WriteAll(fd_, burst);
            std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000)(random)));
        }
    }

    int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Reads of 1 to 16 bytes with time-outs of 1 to 5 ms. Each buffer is filled
// with the canary once its call has returned, watched for a while, then freed
// (so a late write is either seen here or reported by AddressSanitizer).
void RunReadRace(qel::Stream& stream, int deviceFd, int reads)
{
    std::mt19937 random(777);
    std::deque<std::vector<unsigned char>> returned;
    int completed = 0, timedOut = 0, results = 0;
    testing::internal::CaptureStdout();
    {
        BurstyDevice device(deviceFd);
        for (int i = 0; i < reads; ++i) {
            const int size = std::uniform_int_distribution<int>(1, 16)(random);
            stream.SetTimeout(std::uniform_int_distribution<int>(1, 5)(random) / 1000.0f);
            std::vector<unsigned char> buffer(size, 0);
            auto result = stream.Read(buffer.data(), buffer.size());
            ++results;
            if (result) {
                ASSERT_EQ(*result, static_cast<std::uint64_t>(size));
                ASSERT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](unsigned char c) { return c == 'b'; }));
                ++completed;
            } else {
                ASSERT_EQ(result.error(), errc::timed_out) << result.error().message();
                ++timedOut;
            }
            std::fill(buffer.begin(), buffer.end(), Canary);
            returned.push_back(std::move(buffer));
            if (returned.size() > 32) {
                const auto& old = returned.front();
                ASSERT_TRUE(std::all_of(old.begin(), old.end(), [](unsigned char c) { return c == Canary; }))
                    << "a buffer was written after its read returned";
                returned.pop_front();
            }
        }
    }
    for (const auto& old : returned)
        ASSERT_TRUE(std::all_of(old.begin(), old.end(), [](unsigned char c) { return c == Canary; }));
    // A second result for one transfer would surface as a failed handler.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(results, reads);
    EXPECT_GT(completed, 0);
    EXPECT_GT(timedOut, 0);
}

TEST(StreamRace, SocketPairReadsYieldOneResultEachAndNeverWriteLate)
{
    qel::test::QelContextScope context;
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto stream = qel::HandleStream::Create();
    ASSERT_TRUE(stream->Open(fds[0]));
    RunReadRace(*stream, fds[1], RaceReads());
    stream->Close();
    ::close(fds[1]);
}

TEST(StreamRace, TcpReadsYieldOneResultEachAndNeverWriteLate)
{
    qel::test::QelContextScope context;
    qel::test::LoopbackTcpPeer peer;
    auto stream = qel::TCPStream::Create();
    ASSERT_TRUE(stream->Open("127.0.0.1", peer.PortText()));
    auto device = peer.Accept(2s);
    ASSERT_TRUE(device.IsValid());
    RunReadRace(*stream, device.Fd(), RaceReads() / 4);
    stream->Close();
}

TEST(StreamRace, ReadUntilAndWritesRaceTheirTimeOuts)
{
    qel::test::QelContextScope context;
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto stream = qel::HandleStream::Create();
    ASSERT_TRUE(stream->Open(fds[0]));
    std::atomic<bool> stop{false};
    // Echoes lines back in pieces, with pauses around the time-outs.
    std::thread device([&] {
        std::mt19937 random(99);
        while (!stop) {
            std::string got = qel::test::ReadFor(fds[1], 64, 2ms);
            for (char c : got) {
                qel::test::WriteAll(fds[1], std::string(1, c));
                if (random() % 8 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
            }
        }
    });
    const int rounds = RaceReads() / 10;
    int answers = 0;
    for (int i = 0; i < rounds; ++i) {
        stream->SetTimeout(0.001f * (1 + i % 5));
        auto written = stream->Write("ping;");
        ASSERT_TRUE(written || written.error() == errc::timed_out);
        auto line = stream->ReadUntil(';');
        if (line) {
            ASSERT_EQ(line->back(), ';');
            ++answers;
        } else {
            ASSERT_EQ(line.error(), errc::timed_out);
        }
    }
    stop = true;
    device.join();
    stream->Close();
    ::close(fds[1]);
    EXPECT_GT(answers, 0);
}

TEST(StreamRace, ConcurrentOpensEachGetOneResult)
{
    qel::test::QelContextScope context;
    qel::test::LoopbackTcpPeer peer;
    const std::string refused = std::to_string(qel::test::UnusedLoopbackPort());
    std::vector<std::shared_ptr<qel::TCPStream>> streams;
    std::vector<qel::FutureResult<>> opens;
    // Half of them to the peer, fewer than its accept queue holds.
    for (int i = 0; i < 24; ++i) {
        streams.push_back(qel::TCPStream::Create());
        opens.push_back(streams.back()->OpenAsync("127.0.0.1", i % 2 ? refused : peer.PortText()));
    }
    for (int i = 0; i < 24; ++i) {
        ASSERT_EQ(opens[i].wait_for(10s), std::future_status::ready);
        auto result = opens[i].get();
        if (i % 2)
            EXPECT_EQ(result.error(), errc::connection_refused);
        else
            EXPECT_TRUE(result) << result.error().message();
    }
    for (auto& stream : streams)
        stream->Close();
}

} // namespace
