// LIBS: rvl_gerber
// Feeds arbitrary text to the Gerber reader: it may throw, but must neither
// crash nor leave an index that points past the vertices.
#include "RVL/App/Gerber/ParseGerber.h"
#include "RVL/Base/Log.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iostream>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every run logs and reports syntax errors (on std::cerr); neither is
    // what we look at, and the fuzzer's own reports use C stdio.
    qel::StopLogging();
    std::cerr.rdbuf(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qel::GerberMesh mesh;
    try
    {
        qel::ParseGerber(mesh, std::string_view(reinterpret_cast<const char*>(data), size));
    }
    catch (const std::exception&)
    {
    }
    if (mesh.positions.size() != mesh.coverage.size() || mesh.indices.size() % 3 != 0)
        __builtin_trap();
    for (std::uint32_t index : mesh.indices)
        if (index >= mesh.positions.size())
            __builtin_trap();
    return 0;
}
