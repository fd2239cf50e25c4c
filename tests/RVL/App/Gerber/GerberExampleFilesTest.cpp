/*
 * Reads a collection of real example files in two ways and holds the results to a table of pinned
 * values. ReadWhole parses a file into one mesh, while ReadAsOverlay builds a layer and takes its
 * mesh in chunks; both reduce what they get to an Outcome of hashes and an error text. The test
 * first compares the whole parse with the file's pinned row and then the overlay with the whole
 * parse, so both paths are tied to the same values. Log and error stream are captured while
 * reading, since their text is part of the result.
 */
#include "GerberTestSupport.h"

#include "RVL/App/Gerber/GerberLayer.h"
#include "RVL/App/Gerber/ParseGerber.h"
#include "support/GerberExampleFiles.h"
#include "support/LogCapture.h"
#include "support/Sanitizers.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <exception>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

namespace qel {
namespace {
namespace example_files {

// FNV-1a, fed piece by piece.
struct Fnv
{
    // The 64-bit start value of FNV-1a, 0xcbf29ce484222325 in hexadecimal. A hash that was fed
    // nothing still has it, which is why it stands in the log column of the files refused as not
    // being UTF-8: no log line was hashed for them.
    std::uint64_t hash = 14695981039346656037ull;
    // The state after a byte depends only on the bytes before it, so adding "ab" equals adding "a"
    // and then "b". That is what lets chunks be hashed as they arrive. Reading through unsigned
    // char keeps bytes above 127 from being sign-extended into the upper bits, and the unsigned
    // product wraps at 64 bits by definition.
    void Add(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
};

// The mesh as three running hashes, so that chunks handed over one after
// another hash as the whole mesh does.
struct MeshHash
{
    // Kept apart because each chunk brings some of all three. One running hash would take in
    // positions, indices and coverage alternately, and its value would then depend on where the
    // chunks were cut.
    Fnv positions, indices, coverage;
    std::uint64_t vertices = 0;

    // Positions go in as raw bytes, so a change in the last bit of a coordinate counts, and so
    // does 0.0 turning into -0.0.
    void Add(std::span<const GerberPoint> p, std::span<const std::uint32_t> i, std::span<const std::uint8_t> c,
             std::uint64_t firstVertex)
    {
        positions.Add(p.data(), p.size_bytes());
        for (std::uint32_t index : i)
        {
            // A chunk numbers its vertices from zero. Adding the number of its first vertex
            // restores the index the whole mesh has: index 2 in a chunk that starts at vertex 64
            // becomes 66. The whole mesh is hashed with a first vertex of 0, which changes
            // nothing.
            const auto whole = static_cast<std::uint32_t>(index + firstVertex);
            indices.Add(&whole, sizeof whole);
        }
        coverage.Add(c.data(), c.size_bytes());
        vertices += p.size();
    }
    // Joins the three hashes in a fixed order, and changing that order would change each pinned
    // mesh value. The vertex count is left out, as it is pinned in a column of its own. The hashes
    // are fed as the bytes they have in memory, so the pinned values belong to one byte order.
    std::uint64_t Value() const
    {
        Fnv all;
        for (std::uint64_t part : {positions.hash, indices.hash, coverage.hash})
            all.Add(&part, sizeof part);
        return all.hash;
    }
};

// Turns a stored exception into the text that is pinned, and no exception into an empty string,
// which the callers take to mean that the layer was accepted. Throwing it again is the way to get
// back at its type; something that matches neither handler leaves this function.
std::string ErrorText(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try
    {
        std::rethrow_exception(error);
    }
    catch (const Error& e)
    {
        // Without the source line it was raised on, which edits move.
        const std::string& text = e.Text();
        // Cuts the prefix only where the text begins with a parenthesis: "(place) Bad value"
        // becomes "Bad value", while "Bad value (5) here" stays whole. The 2 skips the closing
        // parenthesis and the space after it.
        const auto close = text.find(") ");
        return text.starts_with('(') && close != std::string::npos ? text.substr(close + 2) : text;
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
}

// The log without the lines that name the function an assertion failed in,
// which the compiler spells.
std::uint64_t LogHash(const std::string& text)
{
    Fnv hash;
    std::size_t start = 0;
    while (start < text.size())
    {
        std::size_t end = text.find('\n', start);
        // The newline belongs to its line and is hashed with it, so joining two lines changes the
        // result. A last line without a newline ends at the end of the text. Either way end lies
        // beyond start, so the loop moves on.
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + start, end - start);
        if (!line.starts_with("Where: "))
            hash.Add(line.data(), line.size());
        start = end;
    }
    return hash.hash;
}

// What reading one file gives, everything the user or a renderer sees.
struct Outcome
{
    // For a refused layer, ReadWhole gives the count and hash of what was drawn up to the failure,
    // as in am-test/am-test.gbx with 576 vertices and an error. ReadAsOverlay leaves both at 0 in
    // that case.
    std::uint64_t vertices = 0;
    std::uint64_t mesh = 0;    // positions, indices and coverage
    std::uint64_t log = 0;     // every line logged, in order
    std::uint64_t reports = 0; // the parser's syntax reports, in order
    std::string error;         // the message of what was thrown, if anything
};

// Diverts std::cerr into a string for as long as the object lives, which is how the parser's
// syntax reports are collected. The stream is global, so nested captures have to end in the
// reverse order of their start, as locals do.
class CaptureErrorStream
{
public:
    CaptureErrorStream() : m_previous(std::cerr.rdbuf(m_text.rdbuf())) {}
    // Gives std::cerr its old buffer back before m_text is destroyed; otherwise later output would
    // go to a buffer that no longer exists.
    ~CaptureErrorStream() { std::cerr.rdbuf(m_previous); }
    std::string Text() const { return m_text.str(); }

private:
    // Declared before m_previous because members are initialised in this order, and the
    // initialiser of m_previous already hands out this stream's buffer.
    std::ostringstream m_text;
    std::streambuf* m_previous;
};

Outcome ReadWhole(const std::string& text)
{
    test::LogCapture log;
    CaptureErrorStream reports;
    GerberMesh mesh;
    // The exception is kept instead of ending the function, because a refused layer is pinned too:
    // its partial mesh, its log and its message all go into the outcome.
    std::exception_ptr error;
    try
    {
        ParseGerber(mesh, text);
    }
    catch (...)
    {
        error = std::current_exception();
    }
    // Runs for refused layers as well, so a parse that stops midway still has to leave a
    // consistent mesh behind.
    test::ExpectMeshValid(mesh);
    MeshHash hash;
    hash.Add(mesh.positions, mesh.indices, mesh.coverage, 0);
    // Filled by position, in the order the fields are declared: vertices, mesh, log, reports,
    // error. The two zeros are replaced below, once the captured texts have been hashed.
    Outcome outcome{hash.vertices, hash.Value(), 0, 0, ErrorText(error)};
    Fnv reportHash;
    const std::string reportText = reports.Text();
    reportHash.Add(reportText.data(), reportText.size());
    outcome.log = LogHash(log.Text());
    outcome.reports = reportHash.hash;
    return outcome;
}

// The overlay's path: the layer, its extents, then its mesh in chunks.
Outcome ReadAsOverlay(const std::string& text)
{
    test::LogCapture log;
    // Keeps the reports off the test's own output. They are not put into the outcome, whose
    // reports field stays 0, and the test does not compare that field for the overlay.
    CaptureErrorStream reports;
    Outcome outcome;
    try
    {
        const GerberLayer layer(text);
        // The result is dropped on purpose. The call stands here because asking for the extents
        // first may neither change the mesh nor add to the log, and the comparison with the whole
        // parse would show either.
        layer.ComputeBounds();
        MeshHash hash;
        layer.Tessellate([&hash](const GerberMeshChunk& chunk) {
            hash.Add(chunk.positions, chunk.indices, chunk.coverage, chunk.firstVertex);
        });
        // Reached only after the last chunk, so if Tessellate throws midway, what has been hashed
        // by then is discarded and the outcome says nothing about a partial mesh.
        outcome.vertices = hash.vertices;
        outcome.mesh = hash.Value();
    }
    catch (...)
    {
        outcome.error = ErrorText(std::current_exception());
    }
    outcome.log = LogHash(log.Text());
    return outcome;
}

// One expected row, with the fields of Outcome behind the name of the file. The texts are views of
// string literals, which live as long as the program, so the table can be constexpr. A row with an
// error has 0 for its reports.
struct Pinned
{
    std::string_view name;
    std::uint64_t vertices;
    std::uint64_t mesh;
    std::uint64_t log;
    std::uint64_t reports;
    std::string_view error;
};

// What every example layer gave when the reader's results were first pinned.
// Reading them faster or in less memory must not change a byte of any of it,
// with these changes made on purpose: text that is not UTF-8 is refused in
// our own words; a layer that is refused stops where it fails, so that the
// parser's reports of a refused layer are only those up to about that place
// (not pinned here: 0; GerberReaderTest holds them to the start of the whole
// parse's); a G01, G02 or G03 in the block of its coordinates, or without
// its leading zero, is read (more is drawn in the numpres and
// pick-and-place layers, other layers report other syntax errors, and
// amacro-ref/1.grb and nollezappare/AssemblyTop.gdo now read on to an arc
// with only one of its centre offsets, I or J, and are refused there); and
// a stroke skipped for its aperture ends where the file says.
// clang-format off
constexpr Pinned kPinned[] = {
    {"Mentor-BoardStation/README.txt", 0, 0x777824eb65f9184cull, 0xba84a858b23c6c3bull, 0x1f0e709da6cc052dull, ""},
    {"Mentor-BoardStation/artwork_1.grb", 830720, 0xb4dffa2fad59d67aull, 0xa5114ddfcb44df70ull, 0x62dfedbf29bff108ull, ""},
    {"am-test/am-test.gbx", 576, 0xdae2bd89721c135full, 0xa617dec8125d2390ull, 0, "Failed to flash: no aperture specified or aperture has not been defined"},
    {"amacro-ref/1.grb", 25368, 0x494a778c7082eef4ull, 0xec594b775cd1af4aull, 0x0000000000000000ull, "encountered invalid numeric format"},
    {"amacro-ref/README.txt", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0xe2e03d64e271b037ull, ""},
    {"amacro-ref/full-ex.grb", 0, 0x777824eb65f9184cull, 0xcc282a39630b2292ull, 0, "a length value was defined but length unit is unknown"},
    {"amacro-ref/gerbv_am_expression_bug.ger", 0, 0x777824eb65f9184cull, 0x26393234ddc0bcafull, 0, "Failed to flash: no aperture specified or aperture has not been defined"},
    {"amacro-ref/jj1.drl", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0x9e07bc9256fb1a0cull, ""},
    {"amacro-ref/jj1.grb", 0, 0x777824eb65f9184cull, 0xb6f51ac125bdef21ull, 0, "Failed to flash: no aperture specified or aperture has not been defined"},
    {"amacro-ref/limit-ex.grb", 0, 0x777824eb65f9184cull, 0xcc282a39630b2292ull, 0, "a length value was defined but length unit is unknown"},
    {"amacro-ref/stp0.grb", 64, 0xf20aee405eb448efull, 0xda810e6d944d3d8dull, 0, "Failed to flash: no aperture specified or aperture has not been defined"},
    {"cslk/README.txt", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0xada54e542da908c1ull, ""},
    {"cslk/cslk.gbx", 77696, 0xbc702b087b6ef6cdull, 0xa13c7843e4e13831ull, 0xcf6729866f0b8d2dull, ""},
    {"cslk/cslk.ps", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0x8cdac7c34ddb06fdull, ""},
    {"dan/README.txt", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0x0114d8b19e1183f3ull, ""},
    {"dan/top.gbx", 24000, 0x827c5c40c3b9c19cull, 0xe8cd11a0dc85fd5full, 0x14e266740bceca0dull, ""},
    {"dan/top_sr.gbx", 0, 0x777824eb65f9184cull, 0xebcc60dc274a7a2dull, 0xd7b1f96766cbe6c2ull, ""},
    {"eaglecad1/top-cop.gbx", 0, 0x777824eb65f9184cull, 0x285e7d3c37c307d7ull, 0, "a length value was defined but length unit is unknown"},
    {"eaglecad1/top-cop.pdf", 0, 0x777824eb65f9184cull, 0xcbf29ce484222325ull, 0, "the file is not UTF-8 text: byte 0xC7 on line 2 (column 2 in bytes, offset 10 in the file) is not valid UTF-8; save the layer as ASCII or UTF-8 text"},
    {"ekf/README", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0x18739b62633ccd6full, ""},
    {"ekf/ekf.gap", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0xad8ee99521412ce6ull, ""},
    {"ekf/ekf_08.apt", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0x4fe9b1bae2a053edull, ""},
    {"ekf/l1.off", 0, 0x777824eb65f9184cull, 0x25458fa3eb08379bull, 0x0000000000000000ull, "Assertion failed: FS command must appear before a D01, D02 or D03 command."},
    {"ekf2/README.txt", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0x54a87c52c8eee303ull, ""},
    {"ekf2/d1.grb", 0, 0x777824eb65f9184cull, 0xf5c6ca412b7b1c06ull, 0, "a length value was defined but length unit is unknown"},
    {"ekf2/drill0.exc", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0xbd1d05fb297af555ull, ""},
    {"ekf2/drill1.exc", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0xa94cd43b33c873ceull, ""},
    {"ekf2/drill20.exc", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0x007cbafeb8049598ull, ""},
    {"ekf2/drill30.exc", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0x90471178f32d8513ull, ""},
    {"ekf2/gnd.grb", 0, 0x777824eb65f9184cull, 0xf5c6ca412b7b1c06ull, 0, "a length value was defined but length unit is unknown"},
    {"ekf2/l0.grb", 0, 0x777824eb65f9184cull, 0xf5c6ca412b7b1c06ull, 0, "a length value was defined but length unit is unknown"},
    {"ekf2/l1.grb", 0, 0x777824eb65f9184cull, 0xf5c6ca412b7b1c06ull, 0, "a length value was defined but length unit is unknown"},
    {"ekf2/l2.grb", 0, 0x777824eb65f9184cull, 0xf5c6ca412b7b1c06ull, 0, "a length value was defined but length unit is unknown"},
    {"ekf2/l3.grb", 0, 0x777824eb65f9184cull, 0xf5c6ca412b7b1c06ull, 0, "a length value was defined but length unit is unknown"},
    {"ekf2/l4.grb", 0, 0x777824eb65f9184cull, 0xf5c6ca412b7b1c06ull, 0, "a length value was defined but length unit is unknown"},
    {"ekf2/l5.grb", 0, 0x777824eb65f9184cull, 0xf5c6ca412b7b1c06ull, 0, "a length value was defined but length unit is unknown"},
    {"ekf2/pow.grb", 0, 0x777824eb65f9184cull, 0xf5c6ca412b7b1c06ull, 0, "a length value was defined but length unit is unknown"},
    {"ekf2/pow3.grb", 0, 0x777824eb65f9184cull, 0xf5c6ca412b7b1c06ull, 0, "a length value was defined but length unit is unknown"},
    {"ekf2/resplan.grb", 0, 0x777824eb65f9184cull, 0xf5c6ca412b7b1c06ull, 0, "a length value was defined but length unit is unknown"},
    {"ekf2/sieb0.grb", 0, 0x777824eb65f9184cull, 0xf5c6ca412b7b1c06ull, 0, "a length value was defined but length unit is unknown"},
    {"ekf2/sieb1.grb", 0, 0x777824eb65f9184cull, 0xf5c6ca412b7b1c06ull, 0, "a length value was defined but length unit is unknown"},
    {"ekf2/stp0.grb", 0, 0x777824eb65f9184cull, 0xf5c6ca412b7b1c06ull, 0, "a length value was defined but length unit is unknown"},
    {"ekf2/stp1.grb", 0, 0x777824eb65f9184cull, 0xf5c6ca412b7b1c06ull, 0, "a length value was defined but length unit is unknown"},
    {"exposure/README.txt", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0x92c4002bf6c7761cull, ""},
    {"exposure/example.grb", 0, 0x777824eb65f9184cull, 0x381eee6f4a9fed10ull, 0, "encountered invalid numeric format"},
    {"exposure/example.jpg", 0, 0x777824eb65f9184cull, 0xcbf29ce484222325ull, 0, "the file is not UTF-8 text: byte 0xFF on line 1 (column 1 in bytes, offset 0 in the file) is not valid UTF-8; save the layer as ASCII or UTF-8 text"},
    {"hellboard/README", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0xb09a344a2c422847ull, ""},
    {"hellboard/hellboard.back.gbr", 23040, 0x324f1968050dc518ull, 0xfcc0d26376265557ull, 0xfca3c39b3892213bull, ""},
    {"hellboard/hellboard.fab.gbr", 0, 0x777824eb65f9184cull, 0x21961ab946291944ull, 0x42481c049675777full, ""},
    {"hellboard/hellboard.front.gbr", 23040, 0x324f1968050dc518ull, 0x492f062617064bccull, 0x037c48a2fd3e6e41ull, ""},
    {"hellboard/hellboard.group1.gbr", 23040, 0x324f1968050dc518ull, 0x74c99388e5161ee6ull, 0xea1cbb88f0ac016eull, ""},
    {"hellboard/hellboard.group2.gbr", 23040, 0x324f1968050dc518ull, 0x8ea341138f97bda6ull, 0xea1cbb88f0ac016eull, ""},
    {"hellboard/hellboard.pcb", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0xafa8df35b5befa95ull, ""},
    {"hellboard/hellboard.plated-drill.cnc", 0, 0x777824eb65f9184cull, 0x29bab31832e9b255ull, 0xac47f4d0f2cb3472ull, ""},
    {"jj/README.txt", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0x59a6790300bbd836ull, ""},
    {"jj/l1-1.grb", 0, 0x777824eb65f9184cull, 0xcdce5a4489e7a458ull, 0x95b01c30237234e9ull, ""},
    {"jj/l1-2.grb", 0, 0x777824eb65f9184cull, 0xcdce5a4489e7a458ull, 0x43d38205ff2482a1ull, ""},
    {"jj/l1-3.grb", 0, 0x777824eb65f9184cull, 0xcdce5a4489e7a458ull, 0xcaed2357b802681bull, ""},
    {"jj/l1-orig.grb", 0, 0x777824eb65f9184cull, 0xcdce5a4489e7a458ull, 0x9698ee20f19f1abeull, ""},
    {"nollezappare/AssemblyTop.gdo", 1856, 0xaf977ed0a73ea7a8ull, 0x6248ab653dbc9db7ull, 0x0000000000000000ull, "encountered invalid numeric format"},
    {"nollezappare/EtchLayer2Bottom.gdo", 3904, 0x0c837eb67871f926ull, 0x3bd01176d1ae344full, 0, "Failed to flash: no aperture specified or aperture has not been defined"},
    {"nollezappare/ThruHolePlated.ncd", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0x7e381a04547eac1full, ""},
    {"numpres/numpres.pcb", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0x627b8498514abf79ull, ""},
    {"numpres/numpres.pcb.output_componentmask.grb", 4032, 0x693d7b6d1d4bb2a8ull, 0x42552209f22034baull, 0x605aca65be22476full, ""},
    {"numpres/numpres.pcb.output_componentsilk.grb", 30336, 0xdaeb86c51484fca9ull, 0x01f55bb7aff675cfull, 0x05e9c2f6c143e752ull, ""},
    {"numpres/numpres.pcb.output_group1.grb", 10624, 0xa7dcd441facc0bb3ull, 0x950bdefd573cbe81ull, 0x5884c98de69582d8ull, ""},
    {"numpres/numpres.pcb.output_group2.grb", 4288, 0xb85f72259fa19080ull, 0x07268968baacc399ull, 0x1eb32e03346c2d38ull, ""},
    {"numpres/numpres.pcb.output_plated-drill.grb", 0, 0x777824eb65f9184cull, 0xf81d8ef2a5d60f23ull, 0xf91e422fcc77f710ull, ""},
    {"numpres/numpres.pcb.output_soldermask.grb", 4032, 0x693d7b6d1d4bb2a8ull, 0x0c2036da8541f222ull, 0x605aca65be22476full, ""},
    {"numpres/numpres.pcb.output_unplated-drill.grb", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0x41cb754971acc825ull, ""},
    {"orcad/README.txt", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0x4162c80959058787ull, ""},
    {"orcad/ast.ps", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0xcef2adc9dcbb1ee2ull, ""},
    {"orcad/rs232_cm.asb", 0, 0x777824eb65f9184cull, 0xf9a1c83f7695795dull, 0x0000000000000000ull, "Assertion failed: FS command must appear before a D01, D02 or D03 command."},
    {"orcad/rs232_cm.ast", 0, 0x777824eb65f9184cull, 0xf9a1c83f7695795dull, 0x0000000000000000ull, "Assertion failed: FS command must appear before a D01, D02 or D03 command."},
    {"orcad/rs232_cm.bot", 0, 0x777824eb65f9184cull, 0xf9a1c83f7695795dull, 0x0000000000000000ull, "Assertion failed: FS command must appear before a D01, D02 or D03 command."},
    {"orcad/rs232_cm.drd", 0, 0x777824eb65f9184cull, 0xf9a1c83f7695795dull, 0x0000000000000000ull, "Assertion failed: FS command must appear before a D01, D02 or D03 command."},
    {"orcad/rs232_cm.smb", 0, 0x777824eb65f9184cull, 0xf9a1c83f7695795dull, 0x0000000000000000ull, "Assertion failed: FS command must appear before a D01, D02 or D03 command."},
    {"orcad/rs232_cm.smt", 0, 0x777824eb65f9184cull, 0xf9a1c83f7695795dull, 0x0000000000000000ull, "Assertion failed: FS command must appear before a D01, D02 or D03 command."},
    {"orcad/rs232_cm.ssb", 0, 0x777824eb65f9184cull, 0xf9a1c83f7695795dull, 0x0000000000000000ull, "Assertion failed: FS command must appear before a D01, D02 or D03 command."},
    {"orcad/rs232_cm.sst", 0, 0x777824eb65f9184cull, 0xf9a1c83f7695795dull, 0x0000000000000000ull, "Assertion failed: FS command must appear before a D01, D02 or D03 command."},
    {"orcad/rs232_cm.top", 0, 0x777824eb65f9184cull, 0xf9a1c83f7695795dull, 0x0000000000000000ull, "Assertion failed: FS command must appear before a D01, D02 or D03 command."},
    {"orcad/thruhole.tap", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0xf423a904e23a2d58ull, ""},
    {"pick-and-place/LED.frontsilk.gbr", 52792, 0xaef4a385dde69e90ull, 0xf8a30a8f2c4a4c3eull, 0x292090335524ed1bull, ""},
    {"pick-and-place/LED.xy", 0, 0x777824eb65f9184cull, 0x9760510eea3e2e5full, 0x3c093ad9c19db817ull, ""},
    {"polarity/6_vbat.gbr", 116032, 0xc98135a19ae74781ull, 0xf5e254206dcfebfbull, 0x82c3676babd1f341ull, ""},
    {"polarity/README.txt", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0xe359d6845f5ff9aaull, ""},
    {"protel-pnp/Assembly_Drawings.pdf", 0, 0x777824eb65f9184cull, 0xcbf29ce484222325ull, 0, "the file is not UTF-8 text: byte 0xE2 on line 1 (column 11 in bytes, offset 10 in the file) is not valid UTF-8; save the layer as ASCII or UTF-8 text"},
    {"protel-pnp/Final_Artwork_Prints.pdf", 0, 0x777824eb65f9184cull, 0xcbf29ce484222325ull, 0, "the file is not UTF-8 text: byte 0xE2 on line 1 (column 11 in bytes, offset 10 in the file) is not valid UTF-8; save the layer as ASCII or UTF-8 text"},
    {"protel-pnp/Pick_Place_for_SE_SG_IF_V2.csv", 0, 0x777824eb65f9184cull, 0x8bd2544abd96b109ull, 0x0000000000000000ull, "Assertion failed: FS command must appear before a D01, D02 or D03 command."},
    {"protel-pnp/Pick_Place_for_SE_SG_IF_V2.txt", 0, 0x777824eb65f9184cull, 0x8bd2544abd96b109ull, 0x0000000000000000ull, "Assertion failed: FS command must appear before a D01, D02 or D03 command."},
    {"protel-pnp/README.txt", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0x3e0a481c203ac3a8ull, ""},
    {"protel-pnp/SE_SG_IF_V2.DRL", 0, 0x777824eb65f9184cull, 0xcbf29ce484222325ull, 0, "the file is not UTF-8 text: byte 0x80 on line 1 (column 4 in bytes, offset 3 in the file) is not valid UTF-8; save the layer as ASCII or UTF-8 text"},
    {"protel-pnp/SE_SG_IF_V2.DRR", 0, 0x777824eb65f9184cull, 0xfaae1f7f1cebd3e3ull, 0x808ef72aa37eacdcull, ""},
    {"protel-pnp/SE_SG_IF_V2.GBL", 469926, 0x59ec03ff7c8484a5ull, 0x1876c88828900d52ull, 0x875db2d95994e58bull, ""},
    {"protel-pnp/SE_SG_IF_V2.GBO", 11712, 0x27490b3b8028ffb1ull, 0x71630a83de579fa9ull, 0x875db2d95994e58bull, ""},
    {"protel-pnp/SE_SG_IF_V2.GBS", 17728, 0x74e1a22b552eb211ull, 0x5349dcfc9c223820ull, 0x875db2d95994e58bull, ""},
    {"protel-pnp/SE_SG_IF_V2.GD1", 142470, 0x334ed4cd4d488624ull, 0xa49fbf2c54beb6a0ull, 0x875db2d95994e58bull, ""},
    {"protel-pnp/SE_SG_IF_V2.GG1", 54656, 0xdb469254fad5a154ull, 0xcd04f2f141333817ull, 0x875db2d95994e58bull, ""},
    {"protel-pnp/SE_SG_IF_V2.GM1", 5888, 0x2b2d4f74e33d459aull, 0xe28e96f9448834a7ull, 0x875db2d95994e58bull, ""},
    {"protel-pnp/SE_SG_IF_V2.GM2", 10752, 0x3ba451a3fc63a313ull, 0x67ad91a247f88cabull, 0x875db2d95994e58bull, ""},
    {"protel-pnp/SE_SG_IF_V2.GTL", 602968, 0x39ce476c2d04f05full, 0x706fac61afb6c11aull, 0x875db2d95994e58bull, ""},
    {"protel-pnp/SE_SG_IF_V2.GTO", 260, 0x50769bfd80d7567bull, 0x67ad91a247f88cabull, 0, "encountered illegal zero value as a center offset for arc"},
    {"protel-pnp/SE_SG_IF_V2.GTS", 15872, 0x9bfae1da114a2bdeull, 0x8e66e15282d58d6eull, 0x875db2d95994e58bull, ""},
    {"protel-pnp/SE_SG_IF_V2.LDP", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0xf855425a566448a3ull, ""},
    {"protel-pnp/SE_SG_IF_V2.REP", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0xd1f0f1c1f3252ebeull, ""},
    {"protel-pnp/SE_SG_IF_V2.RUL", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0x85d335d300c970d7ull, ""},
    {"protel-pnp/SE_SG_IF_V2.TXT", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0xabdaa9837a724329ull, ""},
    {"protel-pnp/SE_SG_IF_V2.apr", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0x0038f6cbbae0b5ffull, ""},
    {"protel-pnp/Status_Report.txt", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0x3442edaeddeccbdbull, ""},
    {"thermal/README.txt", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0x6afe70688e1970cfull, ""},
    {"thermal/bpB.GP1", 30656, 0xbc75e23cf093b674ull, 0x80c2d051a384e7bfull, 0, "Failed to flash: no aperture specified or aperture has not been defined"},
    {"thermal/bpB.png", 0, 0x777824eb65f9184cull, 0xcbf29ce484222325ull, 0, "the file is not UTF-8 text: byte 0x89 on line 1 (column 1 in bytes, offset 0 in the file) is not valid UTF-8; save the layer as ASCII or UTF-8 text"},
    {"thermal/dsp.GP1", 13952, 0x56a8fe085df532b8ull, 0x7910bcd1644e28d2ull, 0, "Failed to flash: no aperture specified or aperture has not been defined"},
    {"thermal/dsp.png", 0, 0x777824eb65f9184cull, 0xcbf29ce484222325ull, 0, "the file is not UTF-8 text: byte 0x89 on line 1 (column 1 in bytes, offset 0 in the file) is not valid UTF-8; save the layer as ASCII or UTF-8 text"},
    {"trailing/README.txt", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0x20ecee8827f24cefull, ""},
    {"trailing/cd1r2.1_sieb0.off", 0, 0x777824eb65f9184cull, 0xe20f6ddbedb93222ull, 0x93778fc58244f8beull, ""},
    {"trailing/cd1r2.1_sieb1.off", 0, 0x777824eb65f9184cull, 0xf93489f87fc0ef11ull, 0x21ef6dd8498d7055ull, ""},
    {"uwe/example-cairo.png", 0, 0x777824eb65f9184cull, 0xcbf29ce484222325ull, 0, "the file is not UTF-8 text: byte 0x89 on line 1 (column 1 in bytes, offset 0 in the file) is not valid UTF-8; save the layer as ASCII or UTF-8 text"},
    {"uwe/example-gdk.png", 0, 0x777824eb65f9184cull, 0xcbf29ce484222325ull, 0, "the file is not UTF-8 text: byte 0x89 on line 1 (column 1 in bytes, offset 0 in the file) is not valid UTF-8; save the layer as ASCII or UTF-8 text"},
    {"uwe/example-viewmate.png", 0, 0x777824eb65f9184cull, 0xcbf29ce484222325ull, 0, "the file is not UTF-8 text: byte 0x89 on line 1 (column 1 in bytes, offset 0 in the file) is not valid UTF-8; save the layer as ASCII or UTF-8 text"},
    {"uwe/example.gbr", 0, 0x777824eb65f9184cull, 0x3fb26364f2bec3f0ull, 0, "a length value was defined but length unit is unknown"},
    {"uwe/mail.txt", 0, 0x777824eb65f9184cull, 0x2905a7cd6898ea65ull, 0xc98350e20e507d15ull, ""},
};
// clang-format on

std::string Row(const std::string& name, const Outcome& o)
{
    // Prints an outcome in the form of a table row, so that the row for a new or deliberately
    // changed result can be copied from the failure message into kPinned. Reports are printed as 0
    // for a refused layer, which is what the comparison asks of such a row.
    return fmt::format("    {{\"{}\", {}, 0x{:016x}ull, 0x{:016x}ull, 0x{:016x}ull, \"{}\"}},", name, o.vertices,
                       o.mesh, o.log, o.error.empty() ? o.reports : 0, o.error);
}

TEST(GerberExampleFiles, RealCadLayersReadAsWhenPinned)
{
#if RVL_TEST_SANITIZED
    GTEST_SKIP() << "the generated parser runs too slowly under the sanitizer for 120 real layers; the fuzzer "
                    "holds the reader to the whole parse there";
#endif
    const auto files = test::GerberExampleFiles();
    // Absent example files fail the test only where they are required; elsewhere it is skipped.
    // FAIL returns from the test, so the skip after it is not reached in the first case.
    if (files.empty())
    {
        if (test::GerberExamplesRequired())
            FAIL() << test::GerberExamplesAbsent();
        GTEST_SKIP() << test::GerberExamplesAbsent();
    }
    // The keys are views into the names of kPinned, which outlives the map, so no text is copied.
    std::map<std::string_view, const Pinned*> pinned;
    for (const Pinned& p : kPinned)
        pinned[p.name] = &p;
    for (const test::GerberExampleFile& file : files)
    {
        // Adds the file's name to each failure raised in this pass of the loop, including those
        // from the mesh checks inside ReadWhole, which do not know what they are reading.
        SCOPED_TRACE(file.name);
        const auto text = test::ReadGerberExample(file);
        ASSERT_TRUE(text) << "cannot read " << file.path;
        const Outcome whole = ReadWhole(*text);
        const auto it = pinned.find(file.name);
        if (it == pinned.end())
        {
            // A file without a row fails the test, and the message offers the row to add. The loop
            // then goes on to the next file, so one run lists all that are unpinned; the overlay
            // is not compared for such a file.
            ADD_FAILURE() << "not pinned:\n" << Row(file.name, whole);
            continue;
        }
        const Pinned& p = *it->second;
        // Gathered into one value so that a mismatch in several fields prints a single complete
        // row. For an accepted layer the reports must match. For a refused one the hash just
        // computed is ignored, and the row itself is held to 0, so a value pinned there by mistake
        // would fail.
        const bool same = whole.vertices == p.vertices && whole.mesh == p.mesh && whole.log == p.log &&
                          (whole.error.empty() ? whole.reports == p.reports : p.reports == 0) &&
                          whole.error == p.error;
        EXPECT_TRUE(same) << "now:\n" << Row(file.name, whole);

        // The overlay reads the same layer into the same mesh, or refuses it
        // with the same words, having logged the same.
        const Outcome overlay = ReadAsOverlay(*text);
        EXPECT_EQ(overlay.error, whole.error);
        EXPECT_EQ(overlay.log, whole.log);
        // Error and log are compared for each pinned layer, but the mesh only for accepted ones. A
        // refused layer has a partial mesh in the whole parse and none in the overlay: for
        // am-test/am-test.gbx that would be 576 vertices against 0.
        if (whole.error.empty())
        {
            EXPECT_EQ(overlay.vertices, whole.vertices);
            EXPECT_EQ(overlay.mesh, whole.mesh);
        }
    }
}

} // namespace example_files
} // namespace
} // namespace qel
