// LIBS: qel rvl_testsupport
// Latency of one-byte reads through the stream core (pty as a serial port,
// socket pair as a handle), how late a time-out ends a read of a silent
// port, and TCP read throughput on loopback. Each stream figure has a
// reference in the same run: the same transfer with plain blocking system
// calls (BM_Raw*), which the stream should come close to.
#include <chrono>
#include <string>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "qel/Context.h"
#include "qel/HandleStream.h"
#include "qel/Serial.h"
#include "qel/TCPStream.h"
#include "support/Fd.h"
#include "support/LoopbackTcpPeer.h"
#include "support/PtyPair.h"
#include "support/StreamingSender.h"

namespace {

// The device side sends one byte, the stream reads it.
void OneByteRoundTrip(benchmark::State& state, qel::Stream& stream, int deviceFd)
{
    char byte = 0;
    for (auto _ : state) {
        qel::test::WriteAll(deviceFd, "x");
        auto result = stream.Read(&byte, 1);
        if (!result) {
            state.SkipWithError(result.error().message().c_str());
            break;
        }
    }
}

// The reference: the device side sends one byte, a blocking read takes it.
void RawOneByteRoundTrip(benchmark::State& state, int readFd, int deviceFd)
{
    char byte = 0;
    for (auto _ : state) {
        qel::test::WriteAll(deviceFd, "x");
        if (::read(readFd, &byte, 1) != 1) {
            state.SkipWithError("raw read failed");
            break;
        }
    }
}

void BM_RawPtyOneByteRead(benchmark::State& state)
{
    qel::test::PtyPair pty;
    const int port = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (port < 0 || ::tcgetattr(port, &mode) != 0) {
        state.SkipWithError("cannot open the pty");
    } else {
        ::cfmakeraw(&mode);
        ::tcsetattr(port, TCSANOW, &mode);
        RawOneByteRoundTrip(state, port, pty.MasterFd());
    }
    if (port >= 0)
        ::close(port);
}
BENCHMARK(BM_RawPtyOneByteRead)->UseRealTime();

void BM_SerialPtyOneByteRead(benchmark::State& state)
{
    qel::InitializeContext();
    {
        qel::test::PtyPair pty;
        auto port = qel::Serial::Create();
        if (!port->Open(pty.SlavePath())) {
            state.SkipWithError("cannot open the pty");
        } else {
            OneByteRoundTrip(state, *port, pty.MasterFd());
        }
    }
    qel::ShutdownContext();
}
BENCHMARK(BM_SerialPtyOneByteRead)->UseRealTime();

// A read of a silent port with a 0.2 s time-out: "late_ms" is how long past
// the time-out the read returned (expected within a few milliseconds on an
// idle machine).
void BM_SerialTimeOutLateness(benchmark::State& state)
{
    qel::InitializeContext();
    {
        qel::test::PtyPair pty;
        auto port = qel::Serial::Create();
        port->SetTimeout(0.2f);
        if (!port->Open(pty.SlavePath())) {
            state.SkipWithError("cannot open the pty");
        } else {
            double lateMs = 0.0;
            char byte = 0;
            for (auto _ : state) {
                const auto start = std::chrono::steady_clock::now();
                auto result = port->Read(&byte, 1);
                const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
                if (result) {
                    state.SkipWithError("a silent port gave a byte");
                    break;
                }
                lateMs += took.count() - 200.0;
            }
            state.counters["late_ms"] = benchmark::Counter(lateMs, benchmark::Counter::kAvgIterations);
        }
    }
    qel::ShutdownContext();
}
BENCHMARK(BM_SerialTimeOutLateness)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_HandleSocketPairOneByteRead(benchmark::State& state)
{
    qel::InitializeContext();
    {
        int fds[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        auto stream = qel::HandleStream::Create();
        if (!stream->Open(fds[0]))
            state.SkipWithError("cannot adopt the socket");
        else
            OneByteRoundTrip(state, *stream, fds[1]);
        ::close(fds[1]);
    }
    qel::ShutdownContext();
}
BENCHMARK(BM_HandleSocketPairOneByteRead)->UseRealTime();

void BM_RawSocketPairOneByteRead(benchmark::State& state)
{
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    RawOneByteRoundTrip(state, fds[0], fds[1]);
    ::close(fds[0]);
    ::close(fds[1]);
}
BENCHMARK(BM_RawSocketPairOneByteRead)->UseRealTime();

void BM_TcpLoopbackReadThroughput(benchmark::State& state)
{
    const auto chunk = static_cast<std::size_t>(state.range(0));
    qel::InitializeContext();
    {
        qel::test::LoopbackTcpPeer peer;
        auto stream = qel::TCPStream::Create();
        if (!stream->Open("127.0.0.1", peer.PortText())) {
            state.SkipWithError("cannot connect");
        } else {
            auto device = peer.Accept(std::chrono::seconds(2));
            qel::test::StreamingSender sender(device.Fd(), {});
            std::vector<char> buffer(chunk);
            for (auto _ : state) {
                if (!stream->Read(buffer.data(), buffer.size())) {
                    state.SkipWithError("read failed");
                    break;
                }
            }
            state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk));
            sender.Stop();
            stream->Close();
            device.Close();
        }
    }
    qel::ShutdownContext();
}
BENCHMARK(BM_TcpLoopbackReadThroughput)->Arg(1440)->Arg(1 << 16)->UseRealTime();

// The reference: the same sender, read with blocking recv of whole chunks.
void BM_RawTcpLoopbackReadThroughput(benchmark::State& state)
{
    const auto chunk = static_cast<std::size_t>(state.range(0));
    qel::test::LoopbackTcpPeer peer;
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(peer.Port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        state.SkipWithError("cannot connect");
        ::close(client);
        return;
    }
    auto device = peer.Accept(std::chrono::seconds(2));
    qel::test::StreamingSender sender(device.Fd(), {});
    std::vector<char> buffer(chunk);
    for (auto _ : state) {
        if (::recv(client, buffer.data(), buffer.size(), MSG_WAITALL) != static_cast<ssize_t>(chunk)) {
            state.SkipWithError("read failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunk));
    sender.Stop();
    ::close(client);
    device.Close();
}
BENCHMARK(BM_RawTcpLoopbackReadThroughput)->Arg(1440)->Arg(1 << 16)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
