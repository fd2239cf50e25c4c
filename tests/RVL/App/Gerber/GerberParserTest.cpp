/*
 * Feeds short Gerber texts to the ANTLR lexer and parser and checks the trees and error counts
 * that come out, without drawing anything. Parsed does the whole parse in its constructor, and the
 * tests then walk the finished tree, testing a node's type with Is before casting to it. The last
 * test does the same on several threads in a fresh process, where the recognisers' shared tables
 * do not exist yet.
 */
#include "GerberTestSupport.h"

#include <GerberLexer.h>
#include <GerberParser.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace qel {
namespace {

using P = GerberParser;

// Lexer, tokens and parser for one text; the tree lives as long as this.
struct Parsed
{
    explicit Parsed(const std::string& text)
        : input(text), lexer(&input), tokens(&lexer), parser(&tokens)
    {
        // ANTLR's default listeners print to the error stream. They are replaced before the parse
        // starts, because errors are reported while it runs, and both stages share one counter, so
        // errors.count is the sum of lexer and parser errors.
        lexer.removeErrorListeners();
        parser.removeErrorListeners();
        lexer.addErrorListener(&errors);
        parser.addErrorListener(&errors);
        tree = parser.gerb();
    }

    // Lists the direct children of the root only; commands nested in a block stay with that block.
    // com(i) gives null past the last command, which ends the loop.
    std::vector<P::ComContext*> Commands() const
    {
        std::vector<P::ComContext*> result;
        for (size_t i = 0; auto* command = tree->com(i); ++i)
            result.push_back(command);
        return result;
    }

    // The order of these members matters: each stage keeps a pointer to the one before it, and
    // members are initialised in the order they are declared.
    antlr4::ANTLRInputStream input;
    GerberLexer lexer;
    antlr4::CommonTokenStream tokens;
    GerberParser parser;
    test::ErrorCounter errors;
    // The nodes belong to the parser, so this pointer must not be deleted.
    P::GerbContext* tree = nullptr;
};

// A null node gives false, so a missing child fails the expectation instead of crashing.
template <class T>
bool Is(antlr4::tree::ParseTree* node)
{
    return dynamic_cast<T*>(node) != nullptr;
}

TEST(GerberParser, WorkedExample)
{
    Parsed parsed("%FSLAX26Y26*%%MOMM*%%ADD10C,0.5*%D10*X0Y0D02*X1000000Y0D01*M02*");
    EXPECT_EQ(parsed.errors.count, 0);
    EXPECT_EQ(parsed.parser.getGrammarFileName(), "GerberParser.g4");
    // The count and the last name, at index 23, together pin the end of the grammar's rule list.
    EXPECT_EQ(parsed.parser.getRuleNames().size(), 24u);
    EXPECT_EQ(parsed.parser.getRuleNames()[23], "any_attribute_name");

    const auto commands = parsed.Commands();
    // M02 is not among the six commands: it is a token of the root and is checked separately
    // below.
    ASSERT_EQ(commands.size(), 6u);
    EXPECT_TRUE(Is<P::ComFSContext>(commands[0]));
    EXPECT_TRUE(Is<P::ComMOContext>(commands[1]));
    // A fatal assertion, because the static_cast that follows is valid only for this node type.
    ASSERT_TRUE(Is<P::ComADContext>(commands[2]));
    auto* definition = static_cast<P::ComADContext*>(commands[2])->ad();
    ASSERT_TRUE(Is<P::AdCContext>(definition));
    auto* circle = static_cast<P::AdCContext*>(definition);
    EXPECT_EQ(circle->DCODE()->getText(), "D10");
    EXPECT_EQ(circle->DECIMAL(0)->getText(), "0.5");
    // "C,0.5" has a single number, so asking for a second one gives null.
    EXPECT_EQ(circle->DECIMAL(1), nullptr);
    EXPECT_TRUE(Is<P::ComDNNContext>(commands[3]));
    EXPECT_TRUE(Is<P::ComD02Context>(commands[4]));
    ASSERT_TRUE(Is<P::ComD01Context>(commands[5]));
    auto* draw = static_cast<P::ComD01Context*>(commands[5])->d01();
    // The coordinates are numbered in text order and kept as text: in "X1000000Y0", number 0 is
    // the X value and number 1 would be the Y value.
    EXPECT_EQ(draw->INTEGER(0)->getText(), "1000000");
    EXPECT_EQ(draw->I(), nullptr);
    ASSERT_NE(parsed.tree->M02(), nullptr);
    EXPECT_NE(parsed.tree->EOF(), nullptr);
}

// Four commands stand at the top level: the aperture block, the step-and-repeat, the region and
// the level. The flashes and draws inside the first three must not be counted among them.
TEST(GerberParser, NestedCommandsBelongToTheirBlock)
{
    Parsed parsed("%ABD12*%X0Y0D03*%AB*%"
                  "%SRX2Y2I1.0J1.0*%X5Y5D03*%SR*%"
                  "G36*X0Y0D02*X10Y0D01*G01*X0Y10D01*X0Y0D02*X1Y1D01*G37*"
                  "%LPC*%M02*");
    EXPECT_EQ(parsed.errors.count, 0);
    const auto commands = parsed.Commands();
    ASSERT_EQ(commands.size(), 4u);
    ASSERT_TRUE(Is<P::ComABContext>(commands[0]));
    auto* block = static_cast<P::ComABContext*>(commands[0]);
    ASSERT_EQ(block->com().size(), 1u);
    EXPECT_TRUE(Is<P::ComD03Context>(block->com(0)));
    ASSERT_TRUE(Is<P::ComSRContext>(commands[1]));
    EXPECT_EQ(static_cast<P::ComSRContext*>(commands[1])->com().size(), 1u);
    ASSERT_TRUE(Is<P::ComREGIONContext>(commands[2]));
    auto* region = static_cast<P::ComREGIONContext*>(commands[2]);
    // Each D02 in the region opens a contour. The first contour holds the draws to X10Y0 and X0Y10
    // with a G01 between them, the second only the draw to X1Y1.
    ASSERT_EQ(region->contour().size(), 2u);
    EXPECT_EQ(region->contour(0)->d01().size(), 2u);
    EXPECT_EQ(region->contour(0)->G01().size(), 1u);
    EXPECT_TRUE(Is<P::ComLPContext>(commands[3]));
}

TEST(GerberParser, RecoversFromSyntaxErrors)
{
    {
        // Even empty text yields a root node, with an error counted and no commands.
        Parsed parsed("");
        EXPECT_GT(parsed.errors.count, 0);
        EXPECT_EQ(parsed.tree->com(0), nullptr);
    }
    {
        // The missing M02 is an error, yet both commands before the end stay in the tree.
        Parsed parsed("%MOMM*%D10*");
        EXPECT_GT(parsed.errors.count, 0);
        ASSERT_NE(parsed.tree->com(0), nullptr);
        EXPECT_TRUE(Is<P::ComMOContext>(parsed.tree->com(0)));
        EXPECT_TRUE(Is<P::ComDNNContext>(parsed.tree->com(1)));
    }
    {
        // I and J form one group.
        Parsed parsed("X1Y1I5D01*M02*");
        EXPECT_GT(parsed.errors.count, 0);
    }
}

TEST(GerberParser, MacroExpressionPrecedence)
{
    // Returns the expression of the macro's first line, so the text must begin with an %AM command
    // whose first line is a variable definition. ASSERT macros cannot be used in a lambda that
    // returns a value; null is returned instead, and the caller's own ASSERT_NE then stops the
    // test.
    const auto firstExpr = [](Parsed& parsed) {
        auto* am = static_cast<P::ComAMContext*>(parsed.tree->com(0))->am();
        auto* line = dynamic_cast<P::VardefContext*>(am->macro_line(0));
        EXPECT_NE(line, nullptr);
        return line ? line->expr() : nullptr;
    };
    {
        // The minus applies to the whole sum: with $1 = 1 the tree means -(1+2) = -3, not -1+2 =
        // 1.
        Parsed parsed("%AMM*$2=-$1+2*%M02*");
        EXPECT_EQ(parsed.errors.count, 0);
        auto* negation = dynamic_cast<P::ExprUnContext*>(firstExpr(parsed));
        ASSERT_NE(negation, nullptr);
        EXPECT_TRUE(Is<P::ExprBinContext>(negation->expr()));
    }
    {
        // "x" multiplies and binds tighter than "+": with $1 = 1 the tree means (1x2)+3 = 5, so
        // the product is the left operand of the sum and the literal 3 the right one.
        Parsed parsed("%AMM*$2=$1x2+3*%M02*");
        EXPECT_EQ(parsed.errors.count, 0);
        auto* sum = dynamic_cast<P::ExprBinContext*>(firstExpr(parsed));
        ASSERT_NE(sum, nullptr);
        ASSERT_NE(sum->ADD(), nullptr);
        auto* product = dynamic_cast<P::ExprBinContext*>(sum->expr(0));
        ASSERT_NE(product, nullptr);
        EXPECT_NE(product->MUL(), nullptr);
        EXPECT_TRUE(Is<P::ExprLitContext>(sum->expr(1)));
    }
}

// A lexer's and a parser's tables are built by the first of their kind to be
// made. Here the first ones of the process (a re-run of this program) are
// made on several threads at once: each must read the text as the others do,
// and the tables must have been built once.
TEST(GerberParser, FirstRecognisersMadeOnSeveralThreadsAtOnceReadAlike)
{
    // The threadsafe style starts the program anew for the child. A plain fork would inherit
    // tables that earlier tests had already built, and nothing would be left to race for.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child only, and the parent sees just its exit code. The child leaves
    // through _Exit, which need not flush streams, hence the explicit flush before it.
    EXPECT_EXIT(
        {
            constexpr int kThreads = 8;
            const std::string text = "%FSLAX26Y26*%%MOMM*%%AMM*$2=$1x2+3*%%ADD10C,0.5*%%ABD12*%X0Y0D03*%AB*%"
                                     "D10*X0Y0D02*X1000000Y0D01*M02*";
            struct Reading
            {
                std::string tree;
                // Starts at -1 so that a reading no thread filled in cannot pass for one without
                // errors.
                int errors = -1;
                // Token types count from 0, so a table filled once has one name more than the
                // highest type; names added a second time would break that equality.
                std::size_t tokenNames = 0;
                std::size_t tokenTypes = 0;
            };
            std::vector<Reading> readings(kThreads);
            std::latch start(kThreads);
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    // Holds each thread until all eight have arrived, so that their first
                    // constructions overlap instead of one thread finishing the tables before the
                    // next begins.
                    start.arrive_and_wait();
                    Parsed parsed(text);
                    // Each thread writes only its own element of a vector sized beforehand, so no
                    // lock is needed. The tree is stored as text because the nodes go away with
                    // parsed.
                    readings[t] = {parsed.tree->toStringTree(&parsed.parser), parsed.errors.count,
                                   parsed.lexer.getTokenNames().size(),
                                   parsed.lexer.getVocabulary().getMaxTokenType() + 1};
                });
            for (std::thread& thread : threads)
                thread.join();
            bool alike = true;
            for (const Reading& reading : readings)
                alike = alike && reading.errors == 0 && reading.tree == readings[0].tree &&
                        reading.tokenNames == reading.tokenTypes;
            if (!alike)
                std::fprintf(stderr, "threads read the text differently: %d errors, %zu token names for %zu types\n",
                             readings[0].errors, readings[0].tokenNames, readings[0].tokenTypes);
            std::fflush(stderr);
            std::_Exit(alike ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace qel
