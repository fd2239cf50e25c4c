// The SCPI simulator as a program, for checks from outside the test
// programs (for instance with pyvisa):
//   scpi_simulator [--identity TEXT] [--block HEADER=BYTES]...
// prints its VISA resource string on the first line and serves until its
// standard input closes.
#include "support/ScpiSimulator.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::string identity = "QEL Technologies,SIM-1000,SN0001,1.0";
    std::vector<std::pair<std::string, std::size_t>> blocks;
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        if (arg == "--identity" && i + 1 < argc)
            identity = argv[++i];
        else if (arg == "--block" && i + 1 < argc)
        {
            std::string spec = argv[++i];
            auto eq = spec.find('=');
            if (eq == std::string::npos)
            {
                std::cerr << "--block wants HEADER=BYTES\n";
                return 2;
            }
            blocks.emplace_back(spec.substr(0, eq), std::strtoull(spec.c_str() + eq + 1, nullptr, 10));
        }
        else
        {
            std::cerr << "usage: scpi_simulator [--identity TEXT] [--block HEADER=BYTES]...\n";
            return 2;
        }
    }
    qel::test::ScpiSimulator sim(identity);
    for (const auto& [header, size] : blocks)
    {
        std::string data(size, '\0');
        for (std::size_t k = 0; k < size; ++k)
            data[k] = static_cast<char>(k % 251);
        sim.On(header, qel::test::ScpiReply::Block(data));
    }
    std::cout << sim.ResourceName() << std::endl;
    for (std::string line; std::getline(std::cin, line);)
    {
    }
    return 0;
}
