// LIBS: rvl_gerber
// Feeds arbitrary text to the Gerber reader: it may throw, but must neither
// crash nor leave an index that points past the vertices. Every text is read
// a second time by the generated parser alone, over the whole text, and the
// two must agree on every byte of the mesh, on the error, on every line
// logged and on the lexer's and parser's reports, with their lines and
// columns: the reader makes some of those reports again for token runs it
// has met before instead of parsing them. A layer that fails stops at the
// first failing command, so its reports are the start of the whole parse's;
// only a layer the whole parse refuses for its nesting may fail earlier in
// the reader. Text the scanner takes whole is read by the scanner alone a
// third time, with the same result. A layer that reads without error is
// tessellated once more a few drawings at a time, and the chunks must make up
// the same mesh, and its bounds found without the mesh must be the mesh's.
#include "RVL/App/Gerber/GerberCommands.h"
#include "RVL/App/Gerber/GerberLayer.h"
#include "RVL/App/Gerber/GerberScanner.h"
#include "RVL/App/Gerber/ParseGerber.h"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <sstream>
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

// Where the log lines and the reports (written to std::cerr) of one read
// collect; the fuzzer's own reports use C stdio.
std::ostringstream g_log;
std::ostringstream g_reports;

struct Reading
{
    qel::GerberMesh mesh;
    std::string error; // the message without the source line it was raised on
    std::string log;
    std::string reports;
};

Reading Read(std::string_view text, bool (*read)(qel::GerberProcessState&, std::string_view))
{
    g_log.str({});
    g_reports.str({});
    Reading reading;
    try
    {
        qel::gerber_impl::ReadLayer(reading.mesh, text, read);
    }
    catch (const std::exception& e)
    {
        const std::string what = e.what();
        const auto at = what.find(") ");
        reading.error = at == std::string::npos ? what : what.substr(at + 2);
    }
    reading.log = g_log.str();
    reading.reports = g_reports.str();
    return reading;
}

bool SameBytes(const auto& a, const auto& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
}

bool SameMesh(const qel::GerberMesh& a, const qel::GerberMesh& b)
{
    return SameBytes(a.positions, b.positions) && SameBytes(a.indices, b.indices) &&
           SameBytes(a.coverage, b.coverage);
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
    auto logger = std::make_shared<spdlog::logger>("fuzz-capture",
                                                   std::make_shared<spdlog::sinks::ostream_sink_st>(g_log));
    logger->set_pattern("%v");
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
    std::cerr.rdbuf(g_reports.rdbuf());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Reading read = Read(text, qel::gerber_impl::ReadStatementwise);
    const qel::GerberMesh& mesh = read.mesh;
    if (mesh.positions.size() != mesh.coverage.size() || mesh.indices.size() % 3 != 0)
        __builtin_trap();
    for (std::uint32_t index : mesh.indices)
        if (index >= mesh.positions.size())
            __builtin_trap();

    const Reading parsed = Read(text, LeaveToParser);
    if (parsed.error.starts_with("Gerber file nests blocks or expressions"))
    {
        if (read.error.empty())
            __builtin_trap();
    }
    else if (parsed.error != read.error || !SameMesh(parsed.mesh, mesh) || parsed.log != read.log ||
             !(read.error.empty() ? parsed.reports == read.reports : parsed.reports.starts_with(read.reports)))
        __builtin_trap();
    if (qel::gerber_impl::GerberScanner::Accepts(text))
    {
        const Reading scanned = Read(text, ScanWhole);
        if (scanned.error != read.error || !SameMesh(scanned.mesh, mesh) || scanned.log != read.log ||
            scanned.reports != read.reports)
            __builtin_trap();
    }
    if (read.error.empty() && !ChunksMakeUp(mesh, text))
        __builtin_trap();
    return 0;
}
