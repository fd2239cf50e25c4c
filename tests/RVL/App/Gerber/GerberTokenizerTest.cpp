#include "RVL/App/Gerber/GerberCharStream.h"
#include "RVL/App/Gerber/GerberTokenizer.h"
#include "support/GerberExampleFiles.h"

#include <BaseErrorListener.h>
#include <GerberLexer.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {
namespace tokenizer {

using gerber_impl::GerberCharStream;
using gerber_impl::GerberLexerReport;
using gerber_impl::GerberToken;
using gerber_impl::GerberTokenizer;

// Everything either lexer gives, in order: tokens with their places and
// texts, and reports, each standing before the token it came before.
std::string Describe(const GerberToken& token)
{
    return "token " + std::to_string(token.type) + " " + std::to_string(token.start) + "-" +
           std::to_string(token.stop) + " " + std::to_string(token.line) + ":" + std::to_string(token.column) + " [" +
           token.text + "]\n";
}

std::string Describe(const GerberLexerReport& report)
{
    return "report " + std::to_string(report.line) + ":" + std::to_string(report.column) + " " + report.message + "\n";
}

class Collect final : public antlr4::BaseErrorListener
{
public:
    void syntaxError(antlr4::Recognizer*, antlr4::Token*, std::size_t line, std::size_t column,
                     const std::string& message, std::exception_ptr) override
    {
        text += Describe(GerberLexerReport{line, column, message});
    }
    std::string text;
};

std::string WithGeneratedLexer(GerberCharStream& input)
{
    GerberLexer lexer(&input);
    Collect collect;
    lexer.removeErrorListeners();
    lexer.addErrorListener(&collect);
    while (true)
    {
        const auto token = lexer.nextToken();
        collect.text += Describe(GerberToken{token->getType(), token->getStartIndex(), token->getStopIndex(),
                                             token->getLine(), token->getCharPositionInLine(), token->getText()});
        if (token->getType() == antlr4::Token::EOF)
            return collect.text;
    }
}

std::string WithTokenizer(GerberCharStream& input)
{
    GerberTokenizer tokenizer(input, 1, 0);
    std::string text;
    while (true)
    {
        std::vector<GerberLexerReport> reports;
        const GerberToken token = tokenizer.Next(reports);
        for (const GerberLexerReport& report : reports)
            text += Describe(report);
        text += Describe(token);
        if (token.type == antlr4::Token::EOF)
            return text;
    }
}

void ExpectSameAsGeneratedLexer(const std::string& text)
{
    SCOPED_TRACE(::testing::PrintToString(text.substr(0, 120)));
    GerberCharStream generatedInput({}, text);
    GerberCharStream tokenizerInput({}, text);
    const std::string ours = WithTokenizer(tokenizerInput);
    const std::string generated = WithGeneratedLexer(generatedInput);
    if (ours == generated)
        return;
    // The first line that differs, with the one before it.
    std::size_t line = 0;
    while (line < ours.size() && line < generated.size() && ours[line] == generated[line])
        ++line;
    const std::size_t from = line == 0 ? 0 : ours.rfind('\n', line - 1);
    const std::size_t start = from == std::string::npos || from == 0 ? 0 : ours.rfind('\n', from - 1) + 1;
    ADD_FAILURE() << "tokenizer:\n" << ours.substr(start, line - start + 80) << "\ngenerated lexer:\n"
                  << generated.substr(start, line - start + 80);
}

// The tokens real CAD output is made of, well-formed or not: every way a
// token of the base mode can end early, at a line break or at the end,
// and extended commands that switch modes, closed or left open.
TEST(GerberTokenizer, GivesTheGeneratedLexersTokensAndReports)
{
    const std::vector<std::string> texts = {
        "",
        "X100Y-200D01*X+5D02*Y7D03*I1J-2D01*D10*D0010*D01X D0*D00*D\nD",
        "G01*G02*G03*G75*G36*G37*G04 comment*G04\nover lines*G01X1Y2D01*G5G54D10*G7G70*G3G33*G0G0X\nG",
        "G04 open % G04 at the end",
        "G01X1Y2D01*G1X1D02*G2Y3I1J2D01*G03I-1J2X1D01*G3*G1*G2*G01D10*G1D01*G02I1J1D01*G1\nX1*G10*G11*G12*"
        "G13X1D01*G0X*G00X1*G3Z*G01Z*G36X1*G3",
        "G01", "G1", "G2X", "G01\n", "G1\r\n",
        "M02*M00*M0M\nM",
        "+-+1-2 3\t4\r\n5\n\r* ** \xc3\xa9 ?",
        "%FSLAX26Y26*%%MOMM*%%ADD10C,0.1*%%ADD11R,1X2*%%AMBOX*1,1,$1,0,0*%%LPD*%%SRX2Y1I1.0J0*%X1D03*%SR*%",
        "%IN6 vbat*%%FSTAX24Y24*%%SFA1.000B1.000*%%IPPOS*%%TF.Part,x*%%TO.C,R1*%%TD*%",
        "%ADD10C,0.1*%X1%AM",
        "G04 \xe2\x82\xac and \xf0\x9f\x94\x8c*X1\xc3\xa9Y2D01*",
        "D01",
        "G04",
        "%",
    };
    for (const std::string& text : texts)
        ExpectSameAsGeneratedLexer(text);
}

// Real layers of many makers.
TEST(GerberTokenizer, ReadsRealLayersAsTheGeneratedLexer)
{
    const std::vector<test::GerberExampleFile> files = test::GerberExampleFiles();
    if (files.empty())
    {
        if (test::GerberExamplesRequired())
            FAIL() << test::GerberExamplesAbsent();
        GTEST_SKIP() << test::GerberExamplesAbsent();
    }
    for (const test::GerberExampleFile& file : files)
    {
        SCOPED_TRACE(file.name);
        const std::optional<std::string> text = test::ReadGerberExample(file);
        ASSERT_TRUE(text) << "cannot read " << file.path;
        // Binary files (pictures, PDF) hold bytes that are not UTF-8; the
        // reader refuses those before any lexer sees them.
        bool ascii = true;
        for (const char c : *text)
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        // The start of each is enough to meet every maker's habits, and
        // keeps the generated lexer's share of the test short.
        if (ascii)
            ExpectSameAsGeneratedLexer(text->substr(0, 16384));
    }
}

} // namespace tokenizer
} // namespace
} // namespace qel
