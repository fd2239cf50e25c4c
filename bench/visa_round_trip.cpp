// LIBS: qelvisa
// The cost of our VISA library over a plain socket: the *IDN? round trip to
// the SCPI simulator through a VISA session and through a raw TCP socket,
// measured alternately in the same run (goal: VISA within 1.2x of raw), and
// the throughput of a 1 MiB definite-length block read through VISA.
#include "qelvisa/qelvisa.h"
#include "support/ScpiSimulator.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

class RawSocket
{
public:
    explicit RawSocket(std::uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("cannot connect to the simulator");
    }
    ~RawSocket() { ::close(m_fd); }

    // Sends the query and reads until the line feed.
    std::size_t Query(std::string_view query)
    {
        ::send(m_fd, query.data(), query.size(), MSG_NOSIGNAL);
        std::size_t total = 0;
        for (;;)
        {
            ssize_t n = ::recv(m_fd, m_buffer, sizeof m_buffer, 0);
            if (n <= 0)
                throw std::runtime_error("simulator closed");
            total += static_cast<std::size_t>(n);
            if (m_buffer[n - 1] == '\n')
                return total;
        }
    }

private:
    int m_fd;
    char m_buffer[4096];
};

class VisaSocket
{
public:
    explicit VisaSocket(const std::string& resource)
    {
        viOpenDefaultRM(&m_rm);
        if (viOpen(m_rm, resource.c_str(), VI_NULL, 2000, &m_vi) != VI_SUCCESS)
            throw std::runtime_error("cannot open the simulator through VISA");
        viSetAttribute(m_vi, VI_ATTR_TMO_VALUE, 5000);
        viSetAttribute(m_vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
    }
    ~VisaSocket() { viClose(m_rm); }

    std::size_t Query(std::string_view query)
    {
        ViUInt32 n = 0;
        viWrite(m_vi, reinterpret_cast<ViConstBuf>(query.data()), static_cast<ViUInt32>(query.size()), &n);
        viRead(m_vi, reinterpret_cast<ViBuf>(m_buffer), sizeof m_buffer, &n);
        return n;
    }

    // Reads a definite-length block the way drivers do: header, then data.
    std::size_t ReadBlock(std::string_view query, std::string& data)
    {
        ViUInt32 n = 0;
        viSetAttribute(m_vi, VI_ATTR_TERMCHAR_EN, VI_FALSE);
        viWrite(m_vi, reinterpret_cast<ViConstBuf>(query.data()), static_cast<ViUInt32>(query.size()), &n);
        char header[12] = {};
        viRead(m_vi, reinterpret_cast<ViBuf>(header), 2, &n);
        const auto digits = static_cast<ViUInt32>(header[1] - '0');
        viRead(m_vi, reinterpret_cast<ViBuf>(header + 2), digits, &n);
        const std::size_t length = std::stoul(std::string(header + 2, digits));
        data.resize(length);
        viRead(m_vi, reinterpret_cast<ViBuf>(data.data()), static_cast<ViUInt32>(length), &n);
        viRead(m_vi, reinterpret_cast<ViBuf>(header), 1, &n); // the closing line feed
        viSetAttribute(m_vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
        return length;
    }

private:
    ViSession m_rm = 0;
    ViSession m_vi = 0;
    char m_buffer[4096];
};

void IdnRoundTrip(benchmark::State& state)
{
    qel::test::ScpiSimulator sim;
    RawSocket raw(sim.Port());
    VisaSocket visa(sim.ResourceName());
    Clock::duration rawTime{}, visaTime{};
    for (auto _ : state)
    {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(raw.Query("*IDN?\n"));
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(visa.Query("*IDN?\n"));
        auto t2 = Clock::now();
        rawTime += t1 - t0;
        visaTime += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    const double rawUs = std::chrono::duration<double, std::micro>(rawTime).count() / n;
    const double visaUs = std::chrono::duration<double, std::micro>(visaTime).count() / n;
    state.counters["raw_us"] = rawUs;
    state.counters["visa_us"] = visaUs;
    state.counters["visa_over_raw"] = visaUs / rawUs;
}
BENCHMARK(IdnRoundTrip)->UseRealTime();

void BinaryBlock1MiB(benchmark::State& state)
{
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 31);
    qel::test::ScpiSimulator sim;
    sim.On("CURV?", qel::test::ScpiReply::Block(block));
    VisaSocket visa(sim.ResourceName());
    std::string data;
    for (auto _ : state)
        benchmark::DoNotOptimize(visa.ReadBlock("CURV?\n", data));
    if (data != block)
        state.SkipWithError("block came back changed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(block.size()));
}
BENCHMARK(BinaryBlock1MiB)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
