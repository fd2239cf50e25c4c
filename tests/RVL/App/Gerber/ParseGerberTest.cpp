#include "GerberTestSupport.h"

#include "RVL/App/Gerber/ParseGerber.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace qel {
namespace {

using test::kHeader;

struct Bounds
{
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
};

class ParseGerberTest : public ::testing::Test
{
protected:
    void TearDown() override { test::ExpectMeshValid(mesh); }

    void Parse(const std::string& text) { ParseGerber(mesh, text); }

    Bounds BoundsOf(std::size_t first, std::size_t count) const
    {
        Bounds b;
        for (std::size_t i = first; i < first + count; ++i)
        {
            b.minX = std::min(b.minX, mesh.positions[i].x);
            b.maxX = std::max(b.maxX, mesh.positions[i].x);
            b.minY = std::min(b.minY, mesh.positions[i].y);
            b.maxY = std::max(b.maxY, mesh.positions[i].y);
        }
        return b;
    }

    // Centre of the 64-vertex circle flashed starting at vertex first.
    GerberPoint CentreOfFlash(std::size_t first) const
    {
        GerberPoint sum;
        for (std::size_t i = first; i < first + 64; ++i)
        {
            sum.x += mesh.positions[i].x;
            sum.y += mesh.positions[i].y;
        }
        return {sum.x / 64.0f, sum.y / 64.0f};
    }

    GerberMesh mesh;
};

TEST_F(ParseGerberTest, StrokeInMillimetresAndInches)
{
    test::LogCapture log;
    Parse(kHeader + "%ADD10C,0.1*%D10*X0Y0D02*G01*X1000000Y0D01*M02*");
    ASSERT_EQ(mesh.positions.size(), 64u);
    EXPECT_EQ(mesh.indices.size(), 62u * 3);
    Bounds b = BoundsOf(0, 64);
    EXPECT_NEAR(b.minX, -0.05f, 1e-4f);
    EXPECT_NEAR(b.maxX, 1.05f, 1e-4f);
    EXPECT_NEAR(b.maxY, 0.05f, 1e-4f);
    EXPECT_TRUE(log.Contains("Processing Gerber file..."));
    EXPECT_TRUE(log.Contains("[SUCCESS] gerber: using length unit MM (millimeters)"));
    EXPECT_TRUE(log.Contains("[SUCCESS] gerber: fs digit counts x[2.6] y[2.6]"));

    mesh = {};
    Parse("%MOIN*%%FSLAX26Y26*%%ADD10C,0.1*%D10*X0Y0D02*G01*X1000000Y0D01*M02*");
    ASSERT_EQ(mesh.positions.size(), 64u);
    b = BoundsOf(0, 64);
    // The cap's vertices miss the far point by up to r (1 - cos(pi / 62)).
    EXPECT_NEAR(b.maxX, 25.4f + 1.27f, 3e-3f);
    EXPECT_NEAR(b.maxY, 1.27f, 1e-4f);
    EXPECT_TRUE(log.Contains("gerber: using length unit IN (inches)"));
}

TEST_F(ParseGerberTest, InterpreterErrors)
{
    struct Case
    {
        std::string text;
        std::string message;
    };
    const std::string fs = "Assertion failed: FS command must appear before a D01, D02 or D03 command.";
    const std::string numeric = "encountered invalid numeric format";
    const std::string noAperture = "Failed to flash: no aperture specified or aperture has not been defined";
    const std::vector<Case> cases = {
        {"X100D02*M02*", fs},
        {"%MOMM*%G01*X100D01*M02*", fs},
        {"%FSLAX26Y26*%X100D02*M02*", "a length value was defined but length unit is unknown"},
        {"%FSLAX26Y26*%%ADD10C,0.1*%M02*", "a length value was defined but length unit is unknown"},
        {kHeader + "%ADD11P,1.0X6X30.0*%M02*", numeric},
        {kHeader + "%ADD11P,1.0X2*%M02*", "Assertion failed: polygon vertex count must be >= 3."},
        {kHeader + "%ADD11P,0X5*%M02*", "Assertion failed: polygon size must be > 0."},
        {kHeader + "%ADD11P,1X5X0X-1*%M02*", "Assertion failed: circular hole diameter must be non-negative."},
        {kHeader + "%ADD10C,-0.1*%M02*", "Assertion failed: circle diameter must be non-negative."},
        {kHeader + "%ADD10C,0.1X-0.1*%M02*", "Assertion failed: circular hole diameter must be non-negative."},
        {kHeader + "%ADD10R,0X1*%M02*", "Assertion failed: rectangle size must be > 0."},
        {kHeader + "%ADD10R,1X1X-1*%M02*", "Assertion failed: circular hole diameter must be positive."},
        {kHeader + "%ADD10O,1X-1*%M02*", "Assertion failed: round oblong size must be > 0."},
        {kHeader + "%ADD10O,1X1X-1*%M02*", "Assertion failed: circular hole diameter must be positive."},
        {kHeader + "%ADD10C,99999999999999999999999999999999999999999*%M02*", numeric},
        {kHeader + "D99999999999*M02*", numeric},
        {kHeader + "X0Y0D03*M02*", noAperture},
        {kHeader + "D10*X0Y0D03*M02*", noAperture},
        {kHeader + "%ADD20MYMACRO,1.0*%D20*X0Y0D03*M02*", noAperture},
        {kHeader + "%ADD10C,0.1*%D10*G01*X1D01*G02*X100Y100D01*M02*",
         "D03 instruction must contain arc center information in circular mode"},
        {kHeader + "%ADD10C,0.1*%D10*G03*X100Y100I0J0D01*M02*",
         "encountered illegal zero value as a center offset for arc"},
        // Recovery invents the missing number; it is no number.
        {kHeader + "%ADD10C,*%M02*", numeric},
        // Far more digits than any single-precision value holds.
        {kHeader + "X" + std::string(60, '7') + "D02*M02*", numeric},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        GerberMesh scratch;
        test::ExpectErrorMessage([&] { ParseGerber(scratch, c.text); }, c.message);
        test::ExpectMeshValid(scratch);
    }
}

TEST_F(ParseGerberTest, CoordinatesAndMoves)
{
    // Flashes of a 0.2 mm circle after each move; their centres are the
    // current point.
    Parse(kHeader + "%ADD10C,0.2*%D10*"
                    "X1500000Y-250D03*"   // (1.5, 0.00025) after the y negation
                    "Y1000000D03*"        // only y: x is kept
                    "X+100D03*X100D03*X-100D03*"
                    "X123456789012D03*"   // more digits than 2.6: read as they stand
                    "M02*");
    ASSERT_EQ(mesh.positions.size(), 6u * 64);
    const std::vector<GerberPoint> expected = {{1.5f, 0.00025f}, {1.5f, -1.0f},     {0.0001f, -1.0f},
                                               {0.0001f, -1.0f}, {-0.0001f, -1.0f}, {123456.789f, -1.0f}};
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        const GerberPoint centre = CentreOfFlash(i * 64);
        EXPECT_NEAR(centre.x, expected[i].x, std::fabs(expected[i].x) * 1e-5f + 1e-5f) << i;
        EXPECT_NEAR(centre.y, expected[i].y, 1e-5f) << i;
    }
}

TEST_F(ParseGerberTest, PolygonApertures)
{
    test::LogCapture log;
    Parse(kHeader + "%ADD11P,1.0X6X30*%D11*X0Y0D03*M02*");
    ASSERT_EQ(mesh.positions.size(), 6u);
    // Rotated by -30 degrees in mesh orientation.
    EXPECT_NEAR(mesh.positions[0].x, 0.5f * std::cos(-0.5235988f), 1e-5f);
    EXPECT_NEAR(mesh.positions[0].y, 0.5f * std::sin(-0.5235988f), 1e-5f);

    mesh = {};
    Parse("%MOIN*%%FSLAX26Y26*%%ADD11P,1.0X6X30*%D11*X0Y0D03*M02*");
    ASSERT_EQ(mesh.positions.size(), 6u);
    EXPECT_NEAR(mesh.positions[0].y, 12.7f * std::sin(-0.5235988f), 1e-4f);

    mesh = {};
    EXPECT_FALSE(log.Contains("non-standard polygon"));
    Parse(kHeader + "%ADD11P,1.0X13*%D11*X0Y0D03*M02*");
    EXPECT_EQ(mesh.positions.size(), 13u);
    EXPECT_TRUE(log.Contains("Warning: gerber: non-standard polygon vertex count > 12 was accepted"));
}

// Each flash costs memory in proportion to the vertex count: a count far
// beyond any real aperture is refused as malformed instead of allocating
// gigabytes.
TEST_F(ParseGerberTest, PolygonVertexCountIsCapped)
{
    Parse(kHeader + "%ADD11P,1.0X1024*%D11*X0Y0D03*M02*");
    EXPECT_EQ(mesh.positions.size(), 1024u);
    for (const char* count : {"1025", "2000000000"})
    {
        SCOPED_TRACE(count);
        GerberMesh scratch;
        test::ExpectErrorMessage(
            [&] { ParseGerber(scratch, kHeader + "%ADD11P,1.0X" + count + "*%D11*X0Y0D03*M02*"); },
            "encountered invalid numeric format");
        EXPECT_TRUE(scratch.positions.empty());
    }
}

TEST_F(ParseGerberTest, AperturesAndOperations)
{
    test::LogCapture log;
    Parse(kHeader +
          "G04 Board outline*"
          "%ADD12R,0.5X0.5*%D12*X0Y0D03*"                        // nothing, nothing reported
          "%ADD10C,0.1*%%ADD10C,0.2*%D10*X0Y0D03*"              // replaced: radius 0.1
          "%ADD20MYMACRO,1.0*%"
          "X5000000Y0D01*"                                       // before any G01: nothing
          "%LPC*%X1000000Y0D03*"                                 // still added as drawn
          "M02*");
    EXPECT_TRUE(log.Contains("# Board outline"));
    EXPECT_TRUE(log.Contains("Warning: GERBER: ignored aperture macro during load, unsupported"));
    EXPECT_TRUE(log.Contains("[SUCCESS] gerber: switched to clear polarity"));
    EXPECT_FALSE(log.Contains("unsupported: line plot"));
    ASSERT_EQ(mesh.positions.size(), 128u);
    EXPECT_NEAR(BoundsOf(0, 64).maxX, 0.1f, 1e-5f);
    // The draw before G01 left the pen at the origin; the next flash moved it.
    EXPECT_NEAR(CentreOfFlash(64).x, 1.0f, 1e-5f);
    EXPECT_TRUE(std::all_of(mesh.coverage.begin(), mesh.coverage.end(), [](auto c) { return c == 255; }));
}

TEST_F(ParseGerberTest, ArcsAndZeroWidthDraws)
{
    Parse(kHeader + "%ADD10C,0.1*%D10*X0Y0D02*G02*X500000Y500000I0J500000D01*M02*");
    EXPECT_GT(mesh.indices.size(), 62u * 3);

    mesh = {};
    Parse(kHeader + "%ADD10C,0*%%ADD11C,0.2*%D10*G01*X0Y0D02*X3000000Y0D01*"
                    "G03*X4000000Y1000000I0J1000000D01*D11*D03*M02*");
    // Only the last flash adds geometry, at the end of the zero-width arc.
    ASSERT_EQ(mesh.positions.size(), 64u);
    EXPECT_NEAR(CentreOfFlash(0).x, 4.0f, 1e-5f);
    EXPECT_NEAR(CentreOfFlash(0).y, -1.0f, 1e-5f);
}

// The centre is the start point plus the signed offset (I, J); G02 turns
// clockwise in the file. Each case is a quarter turn around the file's
// origin, so the body lies 1 mm +- the 0.05 mm radius from it.
TEST_F(ParseGerberTest, ArcCentreAndDirection)
{
    for (const char* path : {"X1000000Y0D02*G02*X0Y-1000000I-1000000J0D01*",
                             "X0Y1000000D02*G02*X1000000Y0I0J-1000000D01*",
                             "X1000000Y0D02*G03*X0Y1000000I-1000000J0D01*",
                             "X0Y-1000000D02*G03*X1000000Y0I0J1000000D01*"})
    {
        SCOPED_TRACE(path);
        mesh = {};
        Parse(kHeader + "%ADD10C,0.1*%D10*" + path + "M02*");
        // Two caps of 32 vertices, then 16 or 17 steps of two body vertices.
        ASSERT_GE(mesh.positions.size(), 64u + 2 * 17);
        EXPECT_LE(mesh.positions.size(), 64u + 2 * 18);
        for (std::size_t i = 64; i < mesh.positions.size(); ++i)
        {
            const float distance = std::hypot(mesh.positions[i].x, mesh.positions[i].y);
            EXPECT_NEAR(distance, i % 2 == 0 ? 1.05f : 0.95f, 1e-4f) << i;
        }
        test::ExpectMeshValid(mesh);
    }
}

// Many CAD programs write the interpolation mode in the block of the
// coordinates it applies to, or without its leading zero; and a stroke that
// is skipped for its aperture still ends where the file says, so the next
// one starts there. Each layer draws, to the byte, what the plain form
// beside it draws, without a syntax report.
TEST_F(ParseGerberTest, ModesInTheCoordinateBlockAndSkippedStrokesDrawWhereTheFileSays)
{
    struct Case
    {
        std::string written;
        std::string plain;
        bool sameLog = true; // false where the written form logs a skipped stroke
    };
    const Case cases[] = {
        {"G01X1000000Y500000D01*", "G01*X1000000Y500000D01*"},
        {"G03*G1X1000000D01*Y500000D01*", "G03*G01*X1000000D01*Y500000D01*"},
        {"G75*G02X1000000Y1000000I0J1000000D01*", "G75*G02*X1000000Y1000000I0J1000000D01*"},
        {"G01*G3X1000000Y1000000I1000000J0D01*", "G01*G03*X1000000Y1000000I1000000J0D01*"},
        {"G2*X1000000Y1000000I0J1000000D01*G1*X0D01*", "G02*X1000000Y1000000I0J1000000D01*G01*X0D01*"},
        {"G01X2000000D02*G1Y1000000D03*X0D01*", "G01*X2000000D02*G01*Y1000000D03*X0D01*"},
        {"G36*X0Y0D02*G01X1000000D01*G37*X1000000Y1000000D03*",
         "G36*X0Y0D02*G01*X1000000D01*G37*X1000000Y1000000D03*"},
        {"%SRX2Y1I1.0J0*%G01X1000000D01*%SR*%X1000000Y1000000D03*",
         "%SRX2Y1I1.0J0*%G01*X1000000D01*%SR*%X1000000Y1000000D03*"},
        {"D11*G01*X2000000Y0D01*D10*X2000000Y1000000D01*", "X2000000Y0D02*G01*X2000000Y1000000D01*", false},
        {"D12*G01X2000000Y0D01*D10*Y1000000D01*", "X2000000Y0D02*G01*X2000000Y1000000D01*", false},
        {"D13*G75*G03*X2000000Y0I1000000J0D01*D10*G01*X2000000Y1000000D01*",
         "X2000000Y0D02*G01*X2000000Y1000000D01*", false},
    };
    const std::string start = kHeader + "%ADD10C,0.1*%%ADD11R,0.5X0.5*%%ADD12O,0.5X1*%%ADD13P,1X5*%D10*X0Y0D02*";
    const auto read = [&](const std::string& body, GerberMesh& into, std::string& log, std::string& reports) {
        test::LogCapture capture;
        std::ostringstream errors;
        std::streambuf* previous = std::cerr.rdbuf(errors.rdbuf());
        ParseGerber(into, start + body + "M02*");
        std::cerr.rdbuf(previous);
        log = capture.Text();
        reports = errors.str();
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.written);
        GerberMesh written;
        GerberMesh plain;
        std::string writtenLog, plainLog, writtenReports, plainReports;
        read(c.written, written, writtenLog, writtenReports);
        read(c.plain, plain, plainLog, plainReports);
        EXPECT_FALSE(plain.positions.empty());
        EXPECT_TRUE(test::SameBytes(written.positions, plain.positions));
        EXPECT_TRUE(test::SameBytes(written.indices, plain.indices));
        EXPECT_TRUE(test::SameBytes(written.coverage, plain.coverage));
        EXPECT_EQ(writtenReports, "");
        EXPECT_EQ(plainReports, "");
        if (c.sameLog)
            EXPECT_EQ(writtenLog, plainLog);
        else
            EXPECT_TRUE(writtenLog.find("unsupported: line plot using") != std::string::npos) << writtenLog;
    }
}

TEST_F(ParseGerberTest, UnimplementedCommandsAreSkipped)
{
    test::LogCapture log;
    Parse(kHeader + "%ADD10C,0.2*%D10*"
                    "%SRX2Y2I1.0J1.0*%X5000000Y5000000D03*%SR*%"
                    "%ABD13*%X6000000Y6000000D03*%AB*%"
                    "G36*X7000000Y7000000D02*X8000000Y7000000D01*G37*"
                    "G75*%LMN*%%TF.Part,Single*%"
                    "X1000000Y0D03*M02*");
    EXPECT_EQ(log.Count("Warning: ignored unimplemented cmd "), 6u) << log.Text();
    for (const char* first : {"cmd %SR", "cmd %AB", "cmd G36*", "cmd G75*", "cmd %LMN*%", "cmd %TF"})
        EXPECT_TRUE(log.Contains(first)) << first;
    // Nothing inside the blocks drew or moved the pen.
    ASSERT_EQ(mesh.positions.size(), 64u);
    EXPECT_NEAR(CentreOfFlash(0).x, 1.0f, 1e-5f);
}

TEST_F(ParseGerberTest, MeshIsAppendedToAndKeptOnFailure)
{
    Parse(kHeader + "%ADD10C,0.2*%D10*X0Y0D03*M02*");
    EXPECT_THROW(Parse(kHeader + "%ADD10C,0.2*%D10*X0Y0D03*D11*X0Y0D03*X0Y0D03*M02*"), Error);
    EXPECT_EQ(mesh.positions.size(), 128u); // the same after the failed call
}

TEST_F(ParseGerberTest, SyntaxErrorsAndBadText)
{
    // Without "M02*" every command still runs.
    Parse(kHeader + "%ADD10C,0.2*%D10*X0Y0D03*");
    EXPECT_EQ(mesh.positions.size(), 64u);
    Parse("");
    EXPECT_EQ(mesh.positions.size(), 64u);

    GerberMesh scratch;
    EXPECT_THROW(ParseGerber(scratch, kHeader + "%ADD10C,0.2*%D10*X0Y0D03*\xff\xfeM02*"), std::exception);
    EXPECT_TRUE(scratch.positions.empty());
}

} // namespace
} // namespace qel

namespace qel {
namespace {

// The parser descends once per level; a file nested far deeper than any
// real one is refused before it can run the parser out of stack.
TEST(ParseGerberNesting, DeepNestingIsRefused)
{
    const auto repeated = [](int count, const std::string& piece) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += piece;
        return text;
    };
    const auto file = [](const std::string& body) { return kHeader + body + "M02*"; };
    const auto blocks = [&](int depth, const std::string& open, const std::string& close) {
        return file(repeated(depth, open) + repeated(depth, close));
    };
    const auto expression = [&](int depth) {
        return file("%AMX*$1=" + repeated(depth, "(") + "-1" + repeated(depth, ")") + "*%");
    };
    const auto unary = [&](int depth) { return file("%AMX*$1=" + repeated(depth, "-") + "1*%"); };

    GerberMesh mesh;
    EXPECT_NO_THROW(ParseGerber(mesh, blocks(100, "%ABD10*%", "%AB*%")));
    EXPECT_NO_THROW(ParseGerber(mesh, blocks(100, "%SRX2Y2I1.0J1.0*%", "%SR*%")));
    EXPECT_NO_THROW(ParseGerber(mesh, expression(100)));
    EXPECT_NO_THROW(ParseGerber(mesh, unary(100)));

    const std::string message = "Gerber file nests blocks or expressions more than 256 deep";
    for (const std::string& text :
         {blocks(300, "%ABD10*%", "%AB*%"), blocks(100000, "%SRX1Y1I1J1*%", "%SR*%"), expression(100000),
          unary(300),
          // Closes that match no open block: the parser takes each for the
          // start of a block of its kind.
          file(repeated(301, "%AB*%") + repeated(300, "%ABD10*%")), file(repeated(100000, "%ABD10*%%SR*%")),
          file(repeated(100000, "%SR*%%AB*%"))})
        test::ExpectErrorMessage([&] { ParseGerber(mesh, text); }, message);
    test::ExpectMeshValid(mesh);
}

// Only signs and parentheses within one expression nest: a macro outline
// with hundreds of negative coordinates, or a long sum, is an ordinary file.
TEST(ParseGerberNesting, LongMacroLinesAreAccepted)
{
    std::string outline = "4,1,400,-1,-1";
    for (int i = 0; i < 400; ++i)
        outline += ",-1.5,-2";
    outline += ",0";
    std::string sum = "$1=-1";
    std::string terms = "$2=(1)";
    for (int i = 0; i < 400; ++i)
    {
        sum += "-1+$1";
        terms += "x(-1)";
    }
    for (const std::string& line : {outline, sum, terms})
    {
        SCOPED_TRACE(line.substr(0, 20));
        test::LogCapture log;
        GerberMesh mesh;
        EXPECT_NO_THROW(ParseGerber(mesh, kHeader + "%AMBIG*" + line + "*%M02*"));
        EXPECT_TRUE(log.Contains("ignored unimplemented cmd %AM")) << log.Text();
    }
}

// Older CAD output often carries a Latin-1 letter in a comment. The layer is
// refused before anything of it runs, in words that say what is wrong and
// where, not in the words of the library that decodes it.
TEST_F(ParseGerberTest, TextThatIsNotUtf8IsRefusedNamingTheLineAndOffsetOfTheFirstBadByte)
{
    struct Case
    {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"G04 Layer 1*\nG04 Gr\xfc" "ndung*\n" + kHeader + "M02*",
         "byte 0xFC on line 2 (column 7 in bytes, offset 19 in the file)"},
        {kHeader + "\xc3", "byte 0xC3 on line 1 (column 21 in bytes, offset 20 in the file)"},
        {"\x80M02*", "byte 0x80 on line 1 (column 1 in bytes, offset 0 in the file)"},
        {"G04 ok \xc3\xa9*\nG04 \xed\xa0\x80*M02*", "byte 0xED on line 2 (column 5 in bytes, offset 15 in the file)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        test::LogCapture log;
        test::ExpectErrorMessage([&] { Parse(c.text); },
                                 "the file is not UTF-8 text: " + c.message +
                                     " is not valid UTF-8; save the layer as ASCII or UTF-8 text");
        EXPECT_TRUE(mesh.positions.empty());
        EXPECT_FALSE(log.Contains("Processing Gerber file"));
    }
}

} // namespace
} // namespace qel
