// The simulator must answer an independent VISA implementation exactly as
// it answers ours, so that tests against it mean something for real
// instruments: the same resource string is queried through python's
// pyvisa with its pure-python backend and through this library.
#include "VisaLibraryTestUtil.h"

#include "support/ChildProcess.h"
#include "support/ScpiSimulator.h"

#include <fmt/format.h>

#include <cstdlib>

namespace qel::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* Python = "/usr/bin/python3";

std::string CurveBlock()
{
    std::string data;
    for (int i = 0; i < 2000; ++i)
        data += static_cast<char>((i * 7) % 256);
    return data;
}

TEST(IndependentClient, PyVisaGetsTheSameAnswersAsOurLibrary)
{
    ScpiSimulator sim;
    sim.On("CURV?", ScpiReply::Block(CurveBlock()));
    sim.On("TRAC?", ScpiReply::AsciiTrace({-1.5, 2.25, 1e-3}));

    // Each answer on a line of its own; the block as hex so that any byte survives.
    const std::string script = fmt::format(
        R"(import sys
try:
    import pyvisa, pyvisa_py
except ImportError:
    sys.exit(77)
rm = pyvisa.ResourceManager('@py')
i = rm.open_resource('{}', read_termination='\n', write_termination='\n', timeout=5000)
print(i.query('*IDN?'))
print(i.query('*OPC?'))
i.write('NOPE:HEADER')
print(i.query('SYST:ERR?'))
print(i.query('SYST:ERR?'))
print(i.query('TRAC?'))
print(bytes(i.query_binary_values('CURV?', datatype='B', container=bytearray)).hex())
i.close()
)",
        sim.ResourceName());
    ChildResult run = RunChild({Python, "-c", script}, 120s);
    if (run.exitCode == 77 || run.exitCode == 127)
    {
        if (std::getenv("CI"))
            FAIL() << "python3-pyvisa or python3-pyvisa-py is missing (scripts/install-deps.sh)\n" << run.output;
        GTEST_SKIP() << "python3-pyvisa and python3-pyvisa-py are not installed (scripts/install-deps.sh)";
    }
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string& python = run.output;

    VisaSession s(sim.ResourceName());
    ASSERT_EQ(s.status, VI_SUCCESS);
    viSetAttribute(s.vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
    auto query = [&](const std::string& command) {
        s.Send(command + "\n");
        std::string line = s.Receive(4096);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        return line;
    };
    std::string ours;
    ours += query("*IDN?") + "\n";
    ours += query("*OPC?") + "\n";
    s.Send("NOPE:HEADER\n");
    ours += query("SYST:ERR?") + "\n";
    ours += query("SYST:ERR?") + "\n";
    ours += query("TRAC?") + "\n";
    viSetAttribute(s.vi, VI_ATTR_TERMCHAR_EN, VI_FALSE);
    s.Send("CURV?\n");
    std::string header = s.Receive(2);
    std::string length = s.Receive(static_cast<std::size_t>(header[1] - '0'));
    std::string data = s.Receive(std::stoul(length));
    ours += fmt::format("{:02x}\n", fmt::join(std::vector<unsigned char>(data.begin(), data.end()), ""));

    EXPECT_EQ(python, ours);
    EXPECT_EQ(ours.substr(0, ours.find('\n')), "QEL Technologies,SIM-1000,SN0001,1.0");
    EXPECT_NE(ours.find("-113,\"Undefined header\"\n0,\"No error\"\n"), std::string::npos) << ours;
    EXPECT_EQ(data, CurveBlock());
}

} // namespace
} // namespace qel::test
