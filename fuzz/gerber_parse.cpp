// LIBS: rvl_gerber
// Feeds arbitrary text to the Gerber reader: it may throw, but must neither
// crash nor leave an index that points past the vertices. Every text is read
// a second time by the generated parser alone, over the whole text, and the
// two must agree on every byte of the mesh and on the error; only a layer
// the whole parse refuses for its nesting may fail earlier in the reader,
// which stops at the first failing command. Text the scanner takes whole is
// read by the scanner alone a third time, with the same result. A layer that reads
// without error is tessellated once more a few drawings at a time, and the
// chunks must make up the same mesh, and its bounds found without the mesh
// must be the mesh's.
#include "RVL/App/Gerber/GerberCommands.h"
#include "RVL/App/Gerber/GerberLayer.h"
#include "RVL/App/Gerber/GerberScanner.h"
#include "RVL/App/Gerber/ParseGerber.h"
#include "RVL/Base/Log.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

namespace {

bool ScanWhole(qel::GerberProcessState& state, std::string_view text)
{
    return qel::gerber_impl::GerberScanner::Read(state, text);
}

bool LeaveToParser(qel::GerberProcessState&, std::string_view)
{
    return false;
}

// The error's message without the source line it was raised on.
std::string Read(qel::GerberMesh& mesh, std::string_view text,
                 bool (*read)(qel::GerberProcessState&, std::string_view))
{
    try
    {
        qel::gerber_impl::ReadLayer(mesh, text, read);
    }
    catch (const std::exception& e)
    {
        const std::string what = e.what();
        const auto at = what.find(") ");
        return at == std::string::npos ? what : what.substr(at + 2);
    }
    return {};
}

bool SameBytes(const auto& a, const auto& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
}

// Whether the chunks of the layer, put together, are the mesh.
bool ChunksMakeUp(const qel::GerberMesh& mesh, std::string_view text)
{
    const qel::GerberLayer layer(text);
    std::size_t vertices = 0;
    std::size_t indices = 0;
    bool same = true;
    layer.Tessellate(
        [&](const qel::GerberMeshChunk& chunk) {
            same = same && chunk.firstVertex == vertices && !chunk.positions.empty() &&
                   vertices + chunk.positions.size() <= mesh.positions.size() &&
                   indices + chunk.indices.size() <= mesh.indices.size() &&
                   std::memcmp(chunk.positions.data(), mesh.positions.data() + vertices,
                               chunk.positions.size_bytes()) == 0 &&
                   std::memcmp(chunk.coverage.data(), mesh.coverage.data() + vertices,
                               chunk.coverage.size_bytes()) == 0;
            for (std::size_t i = 0; same && i < chunk.indices.size(); ++i)
                same = chunk.indices[i] < chunk.positions.size() &&
                       chunk.indices[i] + vertices == mesh.indices[indices + i];
            vertices += chunk.positions.size();
            indices += chunk.indices.size();
        },
        97);
    qel::GerberBounds bounds;
    bounds.Add(mesh.positions);
    const qel::GerberBounds found = layer.ComputeBounds();
    return same && vertices == mesh.positions.size() && indices == mesh.indices.size() &&
           found.empty == bounds.empty && std::memcmp(&found.minimum, &bounds.minimum, sizeof bounds.minimum) == 0 &&
           std::memcmp(&found.maximum, &bounds.maximum, sizeof bounds.maximum) == 0;
}

} // namespace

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
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    qel::GerberMesh mesh;
    const std::string error = Read(mesh, text, qel::gerber_impl::ReadStatementwise);
    if (mesh.positions.size() != mesh.coverage.size() || mesh.indices.size() % 3 != 0)
        __builtin_trap();
    for (std::uint32_t index : mesh.indices)
        if (index >= mesh.positions.size())
            __builtin_trap();

    auto same = [&](const qel::GerberMesh& other, const std::string& otherError) {
        return otherError == error && SameBytes(other.positions, mesh.positions) &&
               SameBytes(other.indices, mesh.indices) && SameBytes(other.coverage, mesh.coverage);
    };
    qel::GerberMesh parsed;
    const std::string parsedError = Read(parsed, text, LeaveToParser);
    const bool nesting = parsedError.starts_with("Gerber file nests blocks or expressions");
    if (nesting ? error.empty() : !same(parsed, parsedError))
        __builtin_trap();
    if (qel::gerber_impl::GerberScanner::Accepts(text))
    {
        qel::GerberMesh scanned;
        if (!same(scanned, Read(scanned, text, ScanWhole)))
            __builtin_trap();
    }
    if (error.empty() && !ChunksMakeUp(mesh, text))
        __builtin_trap();
    return 0;
}
