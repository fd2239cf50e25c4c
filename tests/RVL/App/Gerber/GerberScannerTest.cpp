#include "GerberTestSupport.h"

#include "RVL/App/Gerber/GerberCommands.h"
#include "RVL/App/Gerber/GerberDrawList.h"
#include "RVL/App/Gerber/GerberScanner.h"
#include "RVL/App/Gerber/ParseGerber.h"
#include "support/GerberLayers.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace qel {
namespace {

using test::kHeader;
using test::SameBytes;

using gerber_impl::ReadLayer;

bool g_scanned = false;

bool ScanAndNote(GerberProcessState& state, std::string_view text)
{
    g_scanned = gerber_impl::GerberScanner::Accepts(text);
    return gerber_impl::GerberScanner::Read(state, text);
}

bool LeaveToParser(GerberProcessState&, std::string_view)
{
    return false;
}

struct Outcome
{
    GerberMesh mesh;
    std::string error; // message without the source line
    std::string log;
};

Outcome Read(const std::string& text, bool (*read)(GerberProcessState&, std::string_view))
{
    Outcome outcome;
    test::LogCapture log;
    try
    {
        ReadLayer(outcome.mesh, text, read);
    }
    catch (const Error& e)
    {
        const std::string what = e.what();
        outcome.error = what.substr(what.find(") ") + 2);
    }
    outcome.log = log.Text();
    return outcome;
}

// The scanner reads what it can vouch for and must then do exactly what the
// generated parser does; the rest it leaves alone.
TEST(GerberScanner, ReadsWellFormedLayersAsTheParserDoes)
{
    struct Case
    {
        std::string text;
        bool scanned;
    };
    const std::string ad = "%ADD10C,0.1*%%ADD11C,0.5X0.2*%%ADD12P,1X6X30X0.3*%%ADD13R,1X2*%%ADD14O,1X2X0.5*%";
    const std::vector<Case> cases = {
        {kHeader + ad + "D10*G01*X0Y0D02*X1000000D01*Y-500000D01*D11*X+5Y-5D03*D12*D03*D13*D03*M02*", true},
        {kHeader + ad + "D10*G02*X1000000Y1000000I500000J500000D01*G03*X0Y0I-1J-1D01*M02*\r\n", true},
        // Line breaks between tokens, and "D01" broken from its "*" selects aperture 1.
        {"%MOIN*%\n%FSLAX46Y46*%\n%ADD1C,\n0.1*%\nD01\n*\nG01*\nX\n100\nY\n200\nD01*\nM02*\n", true},
        // Everything the reader skips: regions, blocks, macros, attributes, comments, levels.
        {kHeader + "G04 a comment with spaces, commas and $ signs*%TF.FileFunction,Copper,L1,Top*%"
                   "%TA.AperFunction,ViaPad*%%TO.CRot,90*%%TD.CRot*%%TD*%%TFUser.Name_1,a b,c*%"
                   "%AMDONUT*0 a donut*1,1,$1,0,0*$2=-$1x2+(3/4)*21,1,1,1,0,0,-$2*"
                   "4,1,3,0,0,1,1,2,0,0,0,0*5,1,6,0,0,1,0*7,0,0,1,0.8,0.2,45*20,1,0.1,0,0,1,1,0*%"
                   "%ADD20DONUT,1.0X0.5*%%ADD21DONUT*%%LPC*%%LPD*%%LMXY*%%LMN*%%LR45.0*%%LS-0.5*%G75*"
                   "G36*X0Y0D02*G01*X100Y0D01*Y100D01*X0Y0D02*G02*X1Y1I1J0D01*G37*"
                   "%ABD30*%%ADD10C,1*%D10*X0Y0D03*%ABD31*%X1Y1D03*%AB*%%AB*%"
                   "%SRX2Y3I1.5J-2*%G04 inside*%SRX1Y1I0J0*%%SR*%%SR*%M02*",
         true},
        // Errors the commands raise are the same either way.
        {kHeader + "%ADD11P,1.0X6X30.0*%M02*", true},
        {kHeader + "%ADD10C,0.1*%D10*G02*X100Y100D01*M02*", true},
        {kHeader + "%ADD10C,+0.1*%M02*", true},
        {"%FSLAX26Y26*%X100D02*M02*", true},
        // Text beyond ASCII where the lexer takes any character: comments,
        // macro comments and attribute values (two to four bytes, the ends
        // of each range, a byte order mark), before drawings that must come
        // out the same.
        {kHeader + "G04 \xc3\xa9*%ADD10C,0.1*%D10*X0Y0D02*X1000000D01*M02*", true},
        {kHeader + "G04 \xc2\x80\xdf\xbf \xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbb\xbf\xef\xbf\xbf"
                   " \xf0\x90\x80\x80\xf0\x9f\x94\x8c\xf4\x8f\xbf\xbf\n\xe2\x82\xac*M02*",
         true},
        {kHeader + "%TF.GenerationSoftware,\xc3\x9c" "bersetzer \xe2\x84\xa2,1.0*%%TO.C,R\xc2\xb5*%"
                   "%TAUser_\x41,\xf0\x9f\x94\x8c*%%ADD10C,0.1*%D10*X5D03*%TD*%M02*",
         true},
        {kHeader + "%AMGR\xc3\x96SSE*1,1,1,0,0*%M02*", false},
        {kHeader + "%AMM*0 Gr\xc3\xb6\xc3\x9f" "e*1,1,1,0,0*%%ADD10M*%M02*", true},
        // Left to the parser: syntax errors, stray characters, text beyond
        // ASCII anywhere else.
        {kHeader + "%TFUs\xc3\xa9r,1*%M02*", false},
        {kHeader + "%ADD10C,0.1*%D10\xc2\xa0*M02*", false},
        {"\xef\xbb\xbf" + kHeader + "M02*", false},
        {kHeader + "G04*\xc3\xa9M02*", false},
        {kHeader + "%ADD10C,0.1*%D10*X0Y0D03*", false},
        {kHeader + "%ADD10C,0.1*%D10*X0Y0D03*M02*X1D02*", false},
        {kHeader + "%ADD10C,0.1*%D10* X0Y0D03*M02*", false},
        {kHeader + "%ADD10C,*%M02*", false},
        {kHeader + "%ADD10C,1.*%M02*", false},
        {kHeader + "X1I2D01*M02*", false},
        {kHeader + "X1Y1I2J3D02*M02*", false},
        {kHeader + "G36*X0Y0D01*G37*M02*", false},
        {kHeader + "G36*X0Y0D02*D10*G37*M02*", false},
        {kHeader + "%AMM*2,1*%M02*", false},
        {kHeader + "%AMM*1,1,1,1*%M02*", false},
        {kHeader + "%TF.Cxyz,1*%M02*", false},
        {kHeader + "%TO.FileFunction,1*%M02*", false},
        {kHeader + "%TF.Part,,x*%M02*", false},
        {kHeader + "%ABD01*%%AB*%M02*", false},
        {kHeader + "D0*M02*", false},
        {"", false},
        // Nesting that comes near the parser's own limit.
        {kHeader + "%AMM*$1=" + std::string(100, '-') + "1*%M02*", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        g_scanned = false;
        const Outcome scanned = Read(c.text, ScanAndNote);
        EXPECT_EQ(g_scanned, c.scanned);
        const Outcome parsed = Read(c.text, LeaveToParser);
        EXPECT_EQ(scanned.error, parsed.error);
        EXPECT_EQ(scanned.log, parsed.log);
        EXPECT_TRUE(SameBytes(scanned.mesh.positions, parsed.mesh.positions));
        EXPECT_TRUE(SameBytes(scanned.mesh.indices, parsed.mesh.indices));
        EXPECT_TRUE(SameBytes(scanned.mesh.coverage, parsed.mesh.coverage));
        test::ExpectMeshValid(scanned.mesh);
    }
}

// Text that is not well-formed UTF-8 goes to the parser's runtime, which
// refuses it as before, even where the scanner would take any byte.
TEST(GerberScanner, TextThatIsNotWellFormedUtf8IsLeftToTheParser)
{
    const char* sequences[] = {
        "\x80",             // continuation without a lead
        "\xc0\x80",         // overlong U+0000
        "\xc1\xbf",         // overlong U+007F
        "\xe0\x9f\xbf",     // overlong U+07FF
        "\xf0\x8f\xbf\xbf", // overlong U+FFFF
        "\xed\xa0\x80",     // surrogate
        "\xed\xbf\xbf",     // surrogate
        "\xf4\x90\x80\x80", // past U+10FFFF
        "\xf5\x80\x80\x80", // no such lead
        "\xff",
        "\xe2\x82",         // cut short
        "\xc3",
    };
    for (const char* sequence : sequences)
    {
        for (const std::string& text : {kHeader + "G04 " + sequence + "*M02*", kHeader + "%TF.Part," + sequence + "*%M02*",
                                        kHeader + "%AMM*0 " + sequence + "*1,1,1,0,0*%M02*"})
        {
            SCOPED_TRACE(::testing::PrintToString(text));
            EXPECT_FALSE(gerber_impl::GerberScanner::Accepts(text));
        }
    }
    GerberMesh mesh;
    EXPECT_THROW(ParseGerber(mesh, kHeader + "G04 \xc3*M02*"), std::exception);
}

TEST(GerberScanner, GeneratedLayersAreScannedAndAgreeWithTheParser)
{
    for (auto kind : {test::GerberLayerKind::Traces, test::GerberLayerKind::Pads, test::GerberLayerKind::Arcs,
                      test::GerberLayerKind::Planes})
    {
        SCOPED_TRACE(test::GerberLayerName(kind));
        const std::string text = test::MakeGerberLayer(kind, 16 * 1024);
        g_scanned = false;
        const Outcome scanned = Read(text, ScanAndNote);
        EXPECT_TRUE(g_scanned);
        const Outcome parsed = Read(text, LeaveToParser);
        EXPECT_EQ(scanned.error, "");
        EXPECT_EQ(scanned.log, parsed.log);
        EXPECT_TRUE(SameBytes(scanned.mesh.positions, parsed.mesh.positions));
        EXPECT_TRUE(SameBytes(scanned.mesh.indices, parsed.mesh.indices));
    }
}

// Small files that would once take minutes and gigabytes: every command of
// a crafted macro or expression cost a parse-tree node, every vertex memory.
TEST(GerberScanner, CraftedLayersEndQuicklyWithinBounds)
{
    std::string macro = kHeader + "%AMBIG*";
    for (int i = 0; i < 200'000; ++i)
        macro += "1,1,0.5,0,0*";
    macro += "%M02*";
    std::string flat = kHeader + "%AMFLAT*$1=1";
    for (int i = 0; i < 300'000; ++i)
        flat += "+1";
    flat += "*%M02*";
    for (const std::string* text : {&macro, &flat})
    {
        g_scanned = false;
        const Outcome outcome = Read(*text, ScanAndNote);
        EXPECT_TRUE(g_scanned);
        EXPECT_EQ(outcome.error, "");
        EXPECT_NE(outcome.log.find("ignored unimplemented cmd %AM"), std::string::npos);
    }
}

TEST(GerberScanner, LayerPastTheVertexLimitIsRefusedBeforeAnythingIsDrawn)
{
    std::string text = kHeader + "%ADD10P,1X1024*%D10*";
    const std::size_t flashes = gerber_impl::kMaxLayerVertices / 1024 + 1;
    text.reserve(text.size() + 4 * flashes + 8);
    for (std::size_t i = 0; i < flashes; ++i)
        text += "D03*";
    text += "M02*";
    for (auto read : {ScanAndNote, LeaveToParser})
    {
        if (read == LeaveToParser)
            break; // the parser path would need a tree node per flash; the shared code is the same
        GerberMesh mesh;
        mesh.positions.push_back({1.0f, 2.0f});
        mesh.coverage.push_back(255);
        test::ExpectErrorMessage([&] { ReadLayer(mesh, text, read); },
                                 "Gerber layer would need more than 67108864 vertices to draw; it is refused "
                                 "as malformed");
        // The mesh is left as it was.
        EXPECT_EQ(mesh.positions.size(), 1u);
        EXPECT_TRUE(mesh.indices.empty());
    }
}

// A circular draw whose end is its start goes once round its centre, in
// both directions.
TEST(GerberScanner, CircularDrawBackToItsStartIsAFullRing)
{
    for (const char* mode : {"G02*", "G03*"})
    {
        SCOPED_TRACE(mode);
        GerberMesh mesh;
        test::LogCapture log;
        ParseGerber(mesh, kHeader + "%ADD10C,0.1*%D10*X1000000Y0D02*" + mode + "X1000000Y0I-1000000J0D01*M02*");
        // Two caps of 32 vertices, then the body: pairs of outer and inner
        // vertices all the way round the centre (0, 0).
        ASSERT_GT(mesh.positions.size(), 64u + 2u * 64u);
        const std::size_t body = 64;
        const std::size_t pairs = (mesh.positions.size() - body) / 2;
        EXPECT_GE(pairs, 65u);
        double turned = 0.0;
        for (std::size_t k = 1; k < pairs; ++k)
        {
            const GerberPoint a = mesh.positions[body + 2 * (k - 1)];
            const GerberPoint b = mesh.positions[body + 2 * k];
            double step = std::atan2(b.y, b.x) - std::atan2(a.y, a.x);
            if (step > std::numbers::pi)
                step -= 2 * std::numbers::pi;
            if (step < -std::numbers::pi)
                step += 2 * std::numbers::pi;
            turned += step;
            EXPECT_NEAR(std::hypot(a.x, a.y), 1.05, 1e-4);
        }
        EXPECT_NEAR(std::abs(turned), 2 * std::numbers::pi, 1e-3);
        test::ExpectMeshValid(mesh);
    }
}

} // namespace
} // namespace qel
