// The simulator must answer an independent VISA implementation exactly as
// it answers ours, so that tests against it mean something for real
// instruments: the same resource string is queried through python's
// pyvisa with its pure-python backend and through this library.
#include "VisaLibraryTestUtil.h"

#include "support/ScpiSimulator.h"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace qel::test {
namespace {

constexpr const char* Python = "/usr/bin/python3";

std::string RunShell(const std::string& command, int& exitCode)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
    {
        exitCode = -1;
        return out;
    }
    std::array<char, 4096> chunk;
    while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe))
        out.append(chunk.data(), n);
    int status = ::pclose(pipe);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

std::string Block()
{
    std::string data;
    for (int i = 0; i < 2000; ++i)
        data += static_cast<char>((i * 7) % 256);
    return data;
}

TEST(IndependentClient, PyVisaGetsTheSameAnswersAsOurLibrary)
{
    int code = 0;
    RunShell(fmt::format("{} -c 'import pyvisa, pyvisa_py' 2>/dev/null", Python), code);
    if (code != 0)
        GTEST_SKIP() << "python3-pyvisa and python3-pyvisa-py are not installed (scripts/install-deps.sh)";

    ScpiSimulator sim;
    sim.On("CURV?", ScpiReply::Block(Block()));
    sim.On("TRAC?", ScpiReply::AsciiTrace({-1.5, 2.25, 1e-3}));

    // Each answer on a line of its own; the block as hex so that any byte survives.
    const std::string script = fmt::format(
        R"(import pyvisa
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
    std::string python = RunShell(fmt::format("{} -c \"$(cat <<'PYEOF'\n{}PYEOF\n)\" 2>&1", Python, script), code);
    ASSERT_EQ(code, 0) << python;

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
    EXPECT_EQ(data, Block());
}

} // namespace
} // namespace qel::test
