/*
 * Runs short command texts through the S1 lexer and parser and compares the result, flattened to a
 * plain string, with the expected one. Lex drives the lexer alone and yields token names and
 * texts; Parse drives lexer and parser together and has Render turn the expression inside a
 * statement into text. Both swap the default listeners for an ErrorCounter, so a test can check
 * how many errors an input caused. The last test attaches S1Listener instead and reads what it
 * writes to the log.
 */
#include "RVL/KRT/ANTLR/S1Listener.h"

#include "support/LogCapture.h"

#include <BaseErrorListener.h>
#include <S1Lexer.h>
#include <S1Parser.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qel {
namespace {

// Keeps the number of syntax errors and discards their details. The ambiguity and context reports
// are not overridden, so they fall to the empty methods of BaseErrorListener and do not raise the
// count.
class ErrorCounter : public antlr4::BaseErrorListener
{
public:
    void syntaxError(antlr4::Recognizer*, antlr4::Token*, size_t, size_t, const std::string&,
                     std::exception_ptr) override
    {
        ++count;
    }
    int count = 0;
};

// The two vectors run in parallel: index i in both belongs to the same token. The closing EOF
// token is in neither.
struct Lexed
{
    std::vector<std::string> names;
    std::vector<std::string> texts;
    int errors = 0;
};

// Splits the text with the lexer alone, so a text the parser would reject, such as {0x1F}, can
// still come out with no error.
Lexed Lex(const std::string& text)
{
    antlr4::ANTLRInputStream input(text);
    S1Lexer lexer(&input);
    ErrorCounter errors;
    // Without this the default console listener would stay attached beside the counter and print
    // each expected error.
    lexer.removeErrorListeners();
    lexer.addErrorListener(&errors);
    Lexed result;
    // nextToken hands over ownership, and the next assignment frees the previous token, so name
    // and text are copied inside the loop.
    for (auto token = lexer.nextToken(); token->getType() != antlr4::Token::EOF; token = lexer.nextToken())
    {
        result.names.push_back(lexer.getVocabulary().getSymbolicName(token->getType()));
        result.texts.push_back(token->getText());
    }
    // Errors are reported while nextToken runs, so the count is complete only once the loop has
    // reached EOF.
    result.errors = errors.count;
    return result;
}

// The space depends on whether text is still empty, not on the position, so leading empty parts
// add nothing: "", "a", "b" gives "a b". An empty list gives an empty string.
std::string Join(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : " ") + part;
    return text;
}

// The tree as text: (a op b) for two operands, (op a) for one, [e] for
// parentheses, ? for what error recovery left without an alternative.
std::string Render(S1Parser::ExprContext* expr)
{
    if (!expr)
        return "?";
    // Each alternative of the expression rule has its own context class, so the casts find out
    // which one matched. The parentheses added here show the grouping: a + b * c becomes (a + (b *
    // c)). Parentheses from the source become square brackets instead, which keeps the two apart.
    if (auto* bin = dynamic_cast<S1Parser::BinContext*>(expr))
        return "(" + Render(bin->expr(0)) + " " + bin->op->getText() + " " + Render(bin->expr(1)) + ")";
    if (auto* unary = dynamic_cast<S1Parser::UnaryContext*>(expr))
        return "(" + unary->op->getText() + " " + Render(unary->expr()) + ")";
    if (auto* paren = dynamic_cast<S1Parser::ParenContext*>(expr))
        return "[" + Render(paren->expr()) + "]";
    if (auto* call = dynamic_cast<S1Parser::CallContext*>(expr))
    {
        std::vector<std::string> arguments;
        // Each argument carries its own comma and Join adds the spaces, so f(1, g(2), 3) passes
        // through "1, g(2), 3," before the last comma is cut.
        for (S1Parser::ExprContext* argument : call->expr())
            arguments.push_back(Render(argument) + ",");
        std::string joined = Join(arguments);
        // A call without arguments leaves joined empty, and pop_back on an empty string is
        // undefined.
        if (!joined.empty())
            joined.pop_back();
        return call->ID()->getText() + "(" + joined + ")";
    }
    // Whitespace yields no token, so getText on the whole node would give 10MHz. Joining the two
    // parts by hand gives 10 MHz for either spelling in the source.
    if (auto* frequency = dynamic_cast<S1Parser::FreqContext*>(expr))
        return frequency->value->getText() + " " + frequency->unit->getText();
    // These four are written as they stand in the source; strings keep their quotes.
    if (dynamic_cast<S1Parser::IdContext*>(expr) || dynamic_cast<S1Parser::StrContext*>(expr) ||
        dynamic_cast<S1Parser::FloatContext*>(expr) || dynamic_cast<S1Parser::IntContext*>(expr))
        return expr->getText();
    return "?";
}

// errors is the sum of what lexer and parser reported, since Parse attaches one counter to both.
struct Parsed
{
    std::string tree;
    int errors = 0;
};

// Renders while the parser is still alive: the parser owns the tree, so the context pointers must
// not leave this function. Only strings and a number do.
Parsed Parse(const std::string& text)
{
    antlr4::ANTLRInputStream input(text);
    S1Lexer lexer(&input);
    ErrorCounter errors;
    lexer.removeErrorListeners();
    lexer.addErrorListener(&errors);
    antlr4::CommonTokenStream tokens(&lexer);
    S1Parser parser(&tokens);
    parser.removeErrorListeners();
    parser.addErrorListener(&errors);
    std::vector<std::string> statements;
    // prog() parses the whole input before the loop starts. After a syntax error the tree may have
    // gaps, which show up as "?" rather than stopping the loop.
    for (S1Parser::StatementContext* statement : parser.prog()->statement())
    {
        // A statement is either literal text or an evaluated block. The content of the text is
        // left out, so "SWE:TIME {x} MS" gives "text out(x) text".
        if (statement->TEXT())
            statements.push_back("text");
        else if (auto* output = dynamic_cast<S1Parser::OutputContext*>(statement->eval()))
            statements.push_back("out(" + (output->expr() ? Render(output->expr()) : "") + ")");
        else if (auto* assignment = dynamic_cast<S1Parser::AssignmentContext*>(statement->eval()))
            statements.push_back("set " + assignment->ID()->getText() + " " + Render(assignment->expr()));
        else
            statements.push_back("?");
    }
    // The counter is read here, after prog() has finished, so it covers the complete input.
    return {Join(statements), errors.count};
}

// Fixes the number of every token type as well as its name. Inserting or moving a token in the
// grammar shifts the types after it and fails here.
TEST(KRTGrammar, VocabularyAndModes)
{
    const std::vector<std::string> names = {
        "DIRECTIVE", "TEXT",  "BEGIN_EVAL", "BEGIN_EVAL_2", "END_EVAL", "STRING", "KW_HZ", "KW_KHZ",
        "KW_MHZ",    "KW_GHZ", "FLOAT",     "INT",          "HEX",      "OCT",    "OPEN_PAREN",
        "CLOSE_PAREN", "COMMA", "IDIV",     "DIV",          "MUL",      "ADD",    "SUB",   "NEQ",
        "ASSIGN",    "EQ",     "GT",        "GTE",          "LT",       "LTE",    "NOT",   "AND",
        "OR",        "XOR",    "BAND",      "BOR",          "BXOR",     "ID",     "WS"};
    // The input stays empty because only the lexer's fixed tables are read.
    antlr4::ANTLRInputStream input("");
    S1Lexer lexer(&input);
    const antlr4::dfa::Vocabulary& vocabulary = lexer.getVocabulary();
    // An assertion that ends the test, because the loops below index names up to 38 and the two
    // must agree in size. Type numbers start at 1, hence i + 1 here and type - 1 further down.
    ASSERT_EQ(vocabulary.getMaxTokenType(), 38u);
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(vocabulary.getSymbolicName(i + 1), names[i]) << i + 1;

    // Syntax errors quote exactly these; every other token shows its name.
    using L = S1Lexer;
    const std::map<size_t, std::string> literals = {
        {L::DIRECTIVE, "'@'"}, {L::END_EVAL, "'}'"}, {L::OPEN_PAREN, "'('"}, {L::CLOSE_PAREN, "')'"},
        {L::COMMA, "','"},     {L::DIV, "'/'"},      {L::MUL, "'*'"},        {L::ADD, "'+'"},
        {L::SUB, "'-'"},       {L::EQ, "'='"},       {L::GT, "'>'"},         {L::LT, "'<'"},
        {L::BAND, "'&'"},      {L::BOR, "'|'"},      {L::BXOR, "'^'"}};
    for (size_t type = 1; type <= 38; ++type)
    {
        const auto it = literals.find(type);
        EXPECT_EQ(vocabulary.getLiteralName(type), it == literals.end() ? "" : it->second) << names[type - 1];
        // The display name is the literal where there is one and the symbolic name otherwise, so a
        // comma shows as ',' but an identifier as ID.
        EXPECT_EQ(vocabulary.getDisplayName(type), it == literals.end() ? names[type - 1] : it->second);
    }

    // The list order gives the mode numbers: 0 reads the text outside braces, 1 the inside of a
    // block.
    const std::vector<std::string> modes = {"DEFAULT_MODE", "MODE_EVAL_BLOCK"};
    EXPECT_EQ(lexer.getModeNames(), modes);
    EXPECT_EQ(lexer.getGrammarFileName(), "S1Lexer.g4");
    const std::vector<std::string> channels = {"DEFAULT_TOKEN_CHANNEL", "HIDDEN"};
    EXPECT_EQ(lexer.getChannelNames(), channels);
}

// The longest match wins: in 10hzx the identifier hzx beats the unit hz, and 1e3 is the integer 1
// followed by the identifier e3. Units match in any letter case, while the word operators match
// only all lower or all upper case, so Not is an ID. Nested opening braces become BEGIN_EVAL_2,
// and TEXT resumes only after as many closing braces.
TEST(KRTGrammar, Tokens)
{
    const struct
    {
        std::string text;
        std::string tokens;
        // Counts failed matches, not bytes: the two UTF-8 bytes C3 A9 decode to one character and
        // cause one error.
        int errors;
    } cases[] = {
        {"SWE:TIME {SweepTimeMS} MS", "TEXT BEGIN_EVAL ID END_EVAL TEXT", 0},
        {"{10 MHz}{10MHz}{10 mhz}", "BEGIN_EVAL INT KW_MHZ END_EVAL BEGIN_EVAL INT KW_MHZ END_EVAL "
                                    "BEGIN_EVAL INT KW_MHZ END_EVAL", 0},
        {"{1.5GHz}", "BEGIN_EVAL FLOAT KW_GHZ END_EVAL", 0},
        {"{hz Hz hZ HZ kHz MHZ gHz}", "BEGIN_EVAL KW_HZ KW_HZ KW_HZ KW_HZ KW_KHZ KW_MHZ KW_GHZ END_EVAL", 0},
        {"{10hzx}", "BEGIN_EVAL INT ID END_EVAL", 0},
        {"{.5}", "BEGIN_EVAL FLOAT END_EVAL", 0},
        // A failed match is skipped together with the character that failed
        // it: the runtime's recovery.
        {"{5. }", "BEGIN_EVAL INT END_EVAL", 1},
        {"{5.}", "BEGIN_EVAL INT", 1},
        {"{1e3}", "BEGIN_EVAL INT ID END_EVAL", 0},
        {"{0 00 09 0x 0x1F}", "BEGIN_EVAL INT OCT OCT HEX HEX END_EVAL", 0},
        {"{not x NOT x}", "BEGIN_EVAL NOT ID NOT ID END_EVAL", 0},
        {"{Not x notice}", "BEGIN_EVAL ID ID ID END_EVAL", 0},
        {"{and AND && or OR || xor XOR And}", "BEGIN_EVAL AND AND AND OR OR OR XOR XOR ID END_EVAL", 0},
        {"{!= ! // / & | ^ *}", "BEGIN_EVAL NEQ NOT IDIV DIV BAND BOR BXOR MUL END_EVAL", 0},
        {"{:= = == > >= < <= + - , ( )}",
         "BEGIN_EVAL ASSIGN EQ EQ EQ GT GTE LT LTE ADD SUB COMMA OPEN_PAREN CLOSE_PAREN END_EVAL", 0},
        {"{_a1\t\r\nb}", "BEGIN_EVAL ID ID END_EVAL", 0},
        {"{x: y}", "BEGIN_EVAL ID ID END_EVAL", 1},
        {"{x . y}", "BEGIN_EVAL ID ID END_EVAL", 1},
        {"a@b", "TEXT DIRECTIVE TEXT", 0},
        {"a}b", "TEXT TEXT", 1},
        {"a\tb", "TEXT TEXT", 1},
        {"a\xC3\xA9" "b", "TEXT TEXT", 1},
        {"a\\}b\\@\\{", "TEXT", 0},
        {"{ {1} }x", "BEGIN_EVAL BEGIN_EVAL_2 INT END_EVAL END_EVAL TEXT", 0},
        {"{{{}}}", "BEGIN_EVAL BEGIN_EVAL_2 BEGIN_EVAL_2 END_EVAL END_EVAL END_EVAL", 0},
    };
    for (const auto& c : cases)
    {
        const Lexed lexed = Lex(c.text);
        EXPECT_EQ(Join(lexed.names), c.tokens) << c.text;
        EXPECT_EQ(lexed.errors, c.errors) << c.text;
    }

    // Spaces next to a brace belong to the text outside it; losing them would join the command and
    // its value.
    const Lexed command = Lex("SWE:TIME {SweepTimeMS} MS");
    EXPECT_EQ(command.texts.front(), "SWE:TIME ");
    EXPECT_EQ(command.texts.back(), " MS");
    // The lexer leaves the backslash in the token, so removing escapes is up to whoever reads the
    // text.
    EXPECT_EQ(Lex("a\\}b").texts.front(), "a\\}b");
}

// A quote of the other kind is ordinary inside a string, and an escaped quote of the same kind
// does not end it as long as a later one can.
TEST(KRTGrammar, StringsEndAtTheirOwnUnescapedQuote)
{
    const struct
    {
        std::string text;
        std::vector<std::string> strings; // every STRING token's text
    } cases[] = {
        {R"({"it's"})", {R"("it's")"}},
        {R"({'say "hi"'})", {R"('say "hi"')"}},
        {R"({"a\"b"})", {R"("a\"b")"}},
        {R"({'a\'b'})", {R"('a\'b')"}},
        {R"({"a\"b" + "c"})", {R"("a\"b")", R"("c")"}},
        {R"({"\"})", {R"("\")"}},              // no later quote: the backslash is ordinary
        {R"({"x\"}"})", {R"("x\"}")"}},        // a later quote closes the longer string
        {R"({"a\'b"})", {R"("a\'b")"}},
        {R"({""})", {R"("")"}},
    };
    for (const auto& c : cases)
    {
        const Lexed lexed = Lex(c.text);
        std::vector<std::string> strings;
        // Uses the parallel vectors: the name at i selects, the text at i is kept with its quotes
        // and backslashes.
        for (std::size_t i = 0; i < lexed.names.size(); ++i)
            if (lexed.names[i] == "STRING")
                strings.push_back(lexed.texts[i]);
        EXPECT_EQ(strings, c.strings) << c.text;
        EXPECT_EQ(lexed.errors, 0) << c.text;
        // Shows that the string did not swallow the closing brace. In the case with a brace inside
        // the string, that brace must not count as the end of the block.
        EXPECT_EQ(lexed.names.back(), "END_EVAL") << c.text;
    }
}

// A single = is a comparison and := the assignment. Since == lexes as two EQ tokens, {x == 5} is a
// syntax error. HEX, OCT and the directive sign lex without error, yet the parser has no place for
// them and rejects the input.
TEST(KRTGrammar, Statements)
{
    const struct
    {
        std::string text;
        std::string tree;
        // When set, tree is not compared and stays empty, because its shape would depend on error
        // recovery.
        bool syntaxError;
    } cases[] = {
        {"SWE:TIME {SweepTimeMS} MS", "text out(SweepTimeMS) text", false},
        {"", "", false},
        {"{}", "out()", false},
        {"*WAI", "text", false},
        {"{x := 5}", "set x 5", false},
        {"{x = 5}", "out((x = 5))", false},
        {"{x == 5}", "", true},
        {"{10 MHz}{1.5 GHz}", "out(10 MHz) out(1.5 GHz)", false},
        {"{typeof(x)}{read_output()}{f(1, g(2), 3)}", "out(typeof(x)) out(read_output()) out(f(1, g(2), 3))", false},
        {"{'a' + \"b\"}", "out(('a' + \"b\"))", false},
        {"{Not x}", "", true},
        {"{0x1F}", "", true},
        {"{017}", "", true},
        {"a@b", "", true},
        {"{ {1} }", "", true},
    };
    for (const auto& c : cases)
    {
        const Parsed parsed = Parse(c.text);
        // Only more than zero is asked for, as one mistake can lead to several reports.
        if (c.syntaxError)
            EXPECT_GT(parsed.errors, 0) << c.text;
        else
        {
            EXPECT_EQ(parsed.errors, 0) << c.text;
            EXPECT_EQ(parsed.tree, c.tree) << c.text;
        }
    }
}

// The ranking differs from C in places. Division binds tighter than multiplication, so a * b / c
// is a * (b / c), and the bit operators bind tighter than both * and +. AND and OR share one level
// and group from the left, so a OR b AND c is (a OR b) AND c. A unit belongs to its number before
// a minus sign applies.
TEST(KRTGrammar, PrecedenceAndAssociativity)
{
    const struct
    {
        std::string expression;
        std::string tree;
    } cases[] = {
        {"-a * b", "((- a) * b)"},
        {"-a + b", "((- a) + b)"},
        {"- - a", "(- (- a))"},
        {"NOT a AND b", "((NOT a) AND b)"},
        {"!a || b", "((! a) || b)"},
        {"a * b / c", "(a * (b / c))"},
        {"a / b * c", "((a / b) * c)"},
        {"a // b / c", "((a // b) / c)"},
        {"a + b & c", "(a + (b & c))"},
        {"a & b | c ^ d", "(((a & b) | c) ^ d)"},
        {"a * b & c", "(a * (b & c))"},
        {"a - b + c", "((a - b) + c)"},
        {"a + b * c", "(a + (b * c))"},
        {"a < b = c", "((a < b) = c)"},
        {"a != b >= c", "((a != b) >= c)"},
        {"a AND b OR c", "((a AND b) OR c)"},
        {"a OR b AND c", "((a OR b) AND c)"},
        {"a xor b and c", "((a xor b) and c)"},
        {"a = b AND c = d", "((a = b) AND (c = d))"},
        {"a + b < c * d", "((a + b) < (c * d))"},
        {"(a + b) * c", "([(a + b)] * c)"},
        {"-(a + b)", "(- [(a + b)])"},
        {"-10 MHz", "(- 10 MHz)"},
    };
    for (const auto& c : cases)
    {
        // The braces switch the lexer into block mode; without them the expression would be plain
        // text. They also account for the out( ) around the expected tree.
        const Parsed parsed = Parse("{" + c.expression + "}");
        EXPECT_EQ(parsed.errors, 0) << c.expression;
        EXPECT_EQ(parsed.tree, "out(" + c.tree + ")") << c.expression;
    }
}

// The input has a second EQ where an operand should start, which makes the parser report through
// the listener.
TEST(KRTGrammar, ListenerLogsEveryReportAndNeverThrows)
{
    // Stands before the parse so that the report made during prog() is captured.
    test::LogCapture log;
    S1Listener listener;
    antlr4::ANTLRInputStream input("{1 ==}");
    S1Lexer lexer(&input);
    lexer.removeErrorListeners();
    lexer.addErrorListener(&listener);
    antlr4::CommonTokenStream tokens(&lexer);
    S1Parser parser(&tokens);
    parser.removeErrorListeners();
    parser.addErrorListener(&listener);
    ASSERT_NO_THROW(parser.prog());
    EXPECT_TRUE(log.Text().starts_with("Error: ")) << log.Text();
    EXPECT_EQ(log.Text().find("line"), std::string::npos) << "position is not added: " << log.Text();

    // Prediction reports, called directly: each is one warning line.
    const antlr4::dfa::DFA& dfa = parser.getInterpreter<antlr4::atn::ParserATNSimulator>()->decisionToDFA[0];
    // The expected warnings hold no positions or alternatives, so an empty set, zeros and null
    // pointers serve as arguments. The order of the three calls matters, because their lines are
    // searched for as one block.
    const antlrcpp::BitSet alternatives;
    listener.reportAmbiguity(&parser, dfa, 0, 0, true, alternatives, nullptr);
    listener.reportAttemptingFullContext(&parser, dfa, 0, 0, alternatives, nullptr);
    listener.reportContextSensitivity(&parser, dfa, 0, 0, 0, nullptr);
    EXPECT_TRUE(log.Contains("Warning: ambiguity\nWarning: attempting full context\nWarning: context sensitivity\n"))
        << log.Text();
}

} // namespace
} // namespace qel
