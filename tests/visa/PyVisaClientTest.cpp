// A standard VISA client, pyvisa with its default backend, given this
// library's file: it must open a resource without being told its class,
// query, read a binary block, and close so that the instrument is free for
// the next client.
#include "support/ChildProcess.h"
#include "support/ScpiSimulator.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>

namespace qel::test {
namespace {

using namespace std::chrono_literals;

#ifdef QELVISA_LIBRARY_FILE

// What the client prints, a line per step, for the test to compare.
constexpr const char* ClientScript = R"(import sys
try:
    import pyvisa
except ImportError:
    sys.exit(77)
library, resource = sys.argv[1:3]
rm = pyvisa.ResourceManager(library)
inst = rm.open_resource(resource, read_termination='\n', write_termination='\n', timeout=5000)
print(type(inst).__name__)
print(inst.query('*IDN?'))
print(bytes(inst.query_binary_values('CURV?', datatype='B', container=bytearray)).hex())
print(int(inst.interface_type), inst.interface_number, inst.resource_class)
print(inst.resource_manufacturer_name, hex(inst.spec_version), inst.implementation_version > 0)
inst.close()
again = rm.open_resource(resource, read_termination='\n', timeout=5000)
print(again.query('*IDN?'))
again.close()
rm.close()
)";

std::string Block()
{
    // Every byte value, the termination character among them.
    std::string data;
    for (int i = 0; i < 3000; ++i)
        data += static_cast<char>((i * 7) % 256);
    return data;
}

std::string Hex(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes)
        out += fmt::format("{:02x}", c);
    return out;
}

TEST(PyVisaClient, OpensQueriesReadsABlockAndClosesSoThatTheInstrumentIsFreeAgain)
{
    ScpiSimulator sim;
    sim.ServeOneClientAtATime();
    sim.On("CURV?", ScpiReply::Block(Block()));

    ChildResult run = RunChild({"/usr/bin/python3", "-c", ClientScript, QELVISA_LIBRARY_FILE, sim.ResourceName()}, 120s);
    if (run.exitCode == 77 || run.exitCode == 127)
    {
        if (std::getenv("CI"))
            FAIL() << "python3-pyvisa is missing (scripts/install-deps.sh installs it)\n" << run.output;
        GTEST_SKIP() << "python3-pyvisa is not installed (scripts/install-deps.sh)";
    }
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const std::string identity = "QEL Technologies,SIM-1000,SN0001,1.0";
    EXPECT_EQ(run.output, fmt::format("TCPIPSocket\n{0}\n{1}\n6 0 SOCKET\nQEL Technologies 0x500800 True\n{0}\n",
                                      identity, Hex(Block())));
    EXPECT_EQ(sim.Connections(), 2u);
}

#else

TEST(PyVisaClient, OpensQueriesReadsABlockAndClosesSoThatTheInstrumentIsFreeAgain)
{
    GTEST_SKIP() << "a sanitized build of the library cannot be loaded into python";
}

#endif

} // namespace
} // namespace qel::test
