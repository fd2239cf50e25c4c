#include "GerberTestSupport.h"

#include "RVL/App/Gerber/GerberCommands.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace qel {
namespace {
namespace reader {

using test::kHeader;
using test::SameBytes;

bool WholeTextWithTheParser(GerberProcessState&, std::string_view)
{
    return false;
}

struct Reading
{
    GerberMesh mesh;
    std::string log;
    std::string reports; // the lexer's and parser's, on the error stream
    std::string error;
};

Reading Read(const std::string& text, bool (*read)(GerberProcessState&, std::string_view))
{
    Reading reading;
    test::LogCapture log;
    std::ostringstream reports;
    std::streambuf* previous = std::cerr.rdbuf(reports.rdbuf());
    try
    {
        gerber_impl::ReadLayer(reading.mesh, text, read);
    }
    catch (const Error& e)
    {
        reading.error = e.Text().substr(e.Text().find(") ") + 2);
    }
    std::cerr.rdbuf(previous);
    reading.log = log.Text();
    reading.reports = reports.str();
    return reading;
}

std::string Repeat(const std::string& statement, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += fmt::format(fmt::runtime(statement), i * 1000);
    return text;
}

// Real CAD output is rarely well-formed in every detail: a comment without
// its "*", codes the grammar does not know, a stray space. The parser then
// reads only those statements, starting and stopping where the parse of the
// whole text stands between commands, and everything comes out as from
// that parse: the same mesh to the byte, log, reports with their lines and
// columns, and error.
TEST(GerberReader, ReadsAsTheParserReadsTheWholeText)
{
    const std::string draws = "D10*G01*X0Y0D02*X1000000Y500000D01*X2000000Y0D03*";
    const std::vector<std::string> texts = {
        // the first statement is not well-formed, the next ones are
        "G04 no star\nG04 second*\n" + kHeader + "%LNTOP*%%ADD10C,0.1*%" + draws + "G90*\nG54D10*" + draws + "M02*",
        // a stray token first, then right after a well-formed statement
        "0" + kHeader + "%ADD10C,0.1*%" + draws + "0X1Y1D02*" + draws + "%" + draws + "M02*",
        // a stray character the lexer drops, between statements
        kHeader + "%ADD10C,0.1*%" + draws + " " + draws + "\t\n" + draws + "M02*",
        // an extended command left open: the lexer stays in its mode
        kHeader + "%ADD10C,0.1*%%TF.Part,x\n" + draws + "*%" + draws + "%ADD11C,0.2" + draws + "M02*",
        // code points beyond 7-bit ASCII before and inside what the parser reads
        "G04 \xc3\xa9t\xc3\xa9*\n" + kHeader + "%ADD10C,0.1*%G04 \xe2\x82\xac*G90* G04 \xf0\x9f\x94\x8c*" + draws +
            " \xc3\xa9" + draws + "M02*",
        // a byte order mark, then a statement the scanner does not take
        "\xef\xbb\xbf G04 x*" + kHeader + "%ADD10C,0.1*%" + draws + "M02*",
        // nothing after the end, then something after it
        kHeader + "%ADD10C,0.1*%" + draws + "M02*X",
        kHeader + "%ADD10C,0.1*%" + draws,
        "",
        // far more statements for the parser than one stretch reads
        kHeader + "%ADD10C,0.1*%D10*G01*" + Repeat(" X{}Y0D01*", 5000) + "M02*",
        // the same faults over and over, as real CAD output has them: text
        // the lexer fails on at once or a few characters in, coordinates
        // the parser predicts no command for, a token it has to insert,
        // outside and inside a region
        kHeader + "%ADD10C,0.1*%D10*X0Y0D02*" + Repeat("%SFA1.0B1.0*%G01 X{}Y0D01*", 300) +
            Repeat("X{0}Y0D01*X{0}Y1000*", 300) + Repeat("G03X{}Y0I500D01*", 300) + "G36*" +
            Repeat("X{0}Y2000*G01Y{0}D01*", 300) + "G37*" + draws + "M02*",
        // coordinates without an operation, the previous one meant to
        // repeat: in runs between operations, first in the layer, last
        // before the end or with no end, spread over lines, and next to
        // statements the scanner does not take
        kHeader + "%ADD10C,0.1*%D10*X0Y0D02*" +
            Repeat("X{0}Y0D01*X{0}Y1000*\r\nY{0}*\nX-{0}*X+{0}Y-5*", 300) + "X1Y1*M02*",
        "X1Y1*Y2*\n" + kHeader + "%ADD10C,0.1*%D10*X1*X2Y2D01*X3Y3*" + draws + "X4*",
        kHeader + "%ADD10C,0.1*%D10*X1Y1*G54D10*X2Y2*X3\nY3*X4Y4*D10*X5*XY6*X7Y*X8Y8D03*X9Y9*G36*" + draws + "M02*",
        // modes in the blocks of their coordinates, among faults and in
        // blocks the parser only checks
        kHeader + "%ADD10C,0.1*%D10*X0Y0D02*" + Repeat("G01X{0}Y0D01*G1Y5D02*G10X1D01*G02X{0}Y9I5J0D01*G3I1J1D01*", 300) +
            "G36*" + Repeat("X{0}Y2000D02*G1Y{0}D01*G3X1Y2I3J4D01*", 200) + "G37*%SRX1Y1I0J0*%" +
            Repeat("G01X{}D01*G2X0Y0I1D01*", 600) + "%SR*%G01\nX1D01*G12X2D01*M02*",
        // a step-and-repeat block with more commands than one stretch
        // reads, faults among them: closed, then left open to the end
        kHeader + "%ADD10C,0.1*%D10*%SRX2Y1I1.0J0*%" + Repeat("G01X{0}Y0D01*X{0}Y1000*G54D10*", 1500) + "%SR*%" +
            draws + "%SRX1Y1I0J0*%" + Repeat("X{0}Y5D02*G03X{0}Y0I500D01*X1Y1*", 1500) + "M02*",
        kHeader + "%ADD10C,0.1*%D10*%SRX1Y1I0J0*%" + Repeat("X{:06}Y0001D03*\n", 900) + "M02*",
        // a command that fails after some that drew
        kHeader + "%ADD10C,0.1*%" + draws + "G90*D11*X0Y0D03*" + draws + "M02*",
        // the parser's recovery remembers where it recovered before, for the
        // rest of the layer: a coordinate block without an operation, or a
        // command the parser predicts nothing for, and far later, after
        // statements the scanner takes, a draw cut short
        "X4*D2*IX",
        kHeader + "%ADD10C,0.1*%D10*X0Y0D02*X4*" + draws + "IX" + draws + "M02*",
        kHeader + "%ADD10C,0.1*%D10*X1Y1I2J3D02*" + draws + "IX" + draws + "IY" + draws + "M02*",
        // the "%" that ends an attribute, a level or an aperture block and
        // the start of the next command make one token
        kHeader + "%ADD10C,0.1*%" + draws + "%TF.Part,x*%SRX1Y1I0J0*%" + draws + "%SR*%" + draws +
            "%LR45*%ADD11C,0.2*%" + draws + "%ABD12*%ADD13C,1*%D13*%AB*%LPD*%" + draws + "M02*",
    };
    for (const std::string& text : texts)
    {
        SCOPED_TRACE(::testing::PrintToString(text.substr(0, 200)));
        const Reading statementwise = Read(text, gerber_impl::ReadStatementwise);
        const Reading whole = Read(text, WholeTextWithTheParser);
        EXPECT_TRUE(SameBytes(statementwise.mesh.positions, whole.mesh.positions));
        EXPECT_TRUE(SameBytes(statementwise.mesh.indices, whole.mesh.indices));
        EXPECT_TRUE(SameBytes(statementwise.mesh.coverage, whole.mesh.coverage));
        EXPECT_EQ(statementwise.log, whole.log);
        // A refused layer is not read past the failing command.
        if (whole.error.empty())
            EXPECT_EQ(statementwise.reports, whole.reports);
        else
            EXPECT_TRUE(whole.reports.starts_with(statementwise.reports));
        EXPECT_EQ(statementwise.error, whole.error);
    }
}

// A layer that is refused is refused where it fails: what follows is not
// read, so its faults are not reported and cost nothing.
TEST(GerberReader, ARefusedLayerIsNotReadPastTheFailingCommand)
{
    const std::string text = kHeader + "G90*D11*X0Y0D03*" + Repeat("G91*X{}Y0D02*", 20000) + "M02*";
    const Reading reading = Read(text, gerber_impl::ReadStatementwise);
    EXPECT_EQ(reading.error, "Failed to flash: no aperture specified or aperture has not been defined");
    EXPECT_NE(reading.reports.find("line 1:20 "), std::string::npos) << reading.reports;
    EXPECT_LT(reading.reports.size(), 1000u) << "read past the failure";
}

} // namespace reader
} // namespace
} // namespace qel
