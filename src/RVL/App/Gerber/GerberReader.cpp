#include "RVL/App/Gerber/GerberReader.h"

#include "RVL/App/Gerber/GerberCharStream.h"
#include "RVL/App/Gerber/GerberCommands.h"
#include "RVL/App/Gerber/GerberDrawList.h"
#include "RVL/App/Gerber/GerberInterpreter.h"
#include "RVL/App/Gerber/GerberScanner.h"
#include "RVL/App/Gerber/GerberTokenizer.h"
#include "RVL/App/Gerber/GerberUtf8.h"
#include "RVL/Base/Log.h"

#include <GerberLexer.h>

#include <algorithm>
#include <iostream>
#include <deque>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// How the reader is put together
//
// Read walks the layer from its start, one top-level statement at a time,
// and takes the first of these that applies at each place:
//
// 1. A run of coordinate blocks without an operation ("X100Y200*"), whose
//    reports and commands are always the same: RunOperationlessBlocks makes
//    them without a parser.
// 2. A statement that GerberScanner::ReadStatement vouches for: well-formed
//    in every token, so the generated lexer and parser would read it without
//    a report. The scanner runs it through the same command handlers
//    (GerberCommands) as the parse tree would, allocating nothing.
// 3. Otherwise a stretch (ReadStretch): the generated parser, fed with the
//    generated lexer's tokens and reports by the hand-written tokenizer
//    (StretchTokens), reads on from here. StretchRunner runs each top-level
//    command as soon as the parser has read it whole, and ends the stretch
//    (Handover) at the next place where the scanner takes a few statements
//    again, or after kMaxStretchCommands. What prediction and recovery learn
//    is kept in StretchMemory for the next stretch.
// 4. Inside a top-level step-and-repeat block that runs to the end of the
//    layer, nothing is run, only reported: ReadInBlock cuts the block into
//    segments between its commands, has each new kind of segment read by a
//    short stretch that records its reports (BlockSegment, ParserReport), and
//    makes those reports again (BlockReplay) for every later segment of the
//    same token types, without parsing it.
//
// Why this gives what a parse of the whole text gives: the parser's course
// from a place depends only on the tokens from there on, the rules it stands
// in, its error strategy and the lexer's mode. Stretches, segments and the
// scanner start and stop only where the whole parse stands between two
// commands (of the layer, or of a top-level block), with no error pending,
// the lexer in its base mode, and the token before matched as it stood.
// There a stretch stands where the whole parse stood: a stand-in command
// (kStandIn, kBlockStandIn) puts its parser into the same rules as a later
// command of the whole parse, and its error strategy starts from the states
// the whole parse would have recovered in so far (StretchMemory::errorStates;
// the runtime keeps them for a whole parse). Prediction then picks the same
// alternatives and recovery skips the same tokens, so the tree, the reports
// and the commands are the same from there on, and reports name their place
// in the whole text. The scanner takes only statements the parser would
// match without an error, and runs them as the tree would. A replayed
// segment's reports depend only on its token types and on those states, and
// a segment is kept only if it added no state to them. Lexer reports are
// made when the parser's stream fetches the token they come before, as the
// generated lexer makes them, so they interleave with the parser's as in the
// whole parse. The one intended difference: a command that throws ends the
// reading there, so a refused layer's reports stop at about its failing
// command, where the whole parse would go on to report the rest.

namespace qel::gerber_impl {

namespace {

// A stretch read by the generated parser is ended after this many top-level
// commands, at the next place where it can be: the runtime keeps every node
// and token of a parse until the parser is destroyed.
constexpr std::size_t kMaxStretchCommands = 512;

// A stretch is handed back to the scanner where it takes at least this many
// statements in a row: starting a stretch costs more than the parser takes
// for a few statements.
constexpr int kScannerRun = 4;

// Inside a block, after this many segments in a row that were not seen
// before, a longer stretch is read.
constexpr std::size_t kMissesBeforeLongStretch = 8;
constexpr std::size_t kLongStretchCommands = 32;

// A stretch that enters a top-level block hands it on to segments after
// this many of its commands, a segment (whose first command of the block's
// loop is where it starts) at the next place it can.
constexpr std::size_t kBlockEntryCommands = 16;
constexpr std::size_t kSegmentCommands = 2;

// While the scanner refuses, it is asked again after at most this many
// top-level commands.
constexpr std::size_t kLongestTryInterval = 32;

// Where the reader stands in the text: byte offset, code point (counted
// from where the runtime starts, after any byte order mark), and the line
// and column the generated lexer counts (a new line at each '\n').
class TextCursor
{
public:
    TextCursor(std::string_view text, std::size_t start) : m_text(text), m_byte(start) {}

    void ToByte(std::size_t byte)
    {
        while (m_byte < byte)
            Step();
    }
    void ToCodePoint(std::size_t codePoint)
    {
        while (m_codePoint < codePoint)
            Step();
    }
    std::size_t Byte() const { return m_byte; }
    std::size_t CodePoint() const { return m_codePoint; }
    std::size_t Line() const { return m_line; }
    std::size_t Column() const { return m_column; }

private:
    void Step()
    {
        // The text is well-formed UTF-8: the lead byte gives the length.
        const auto lead = static_cast<unsigned char>(m_text[m_byte]);
        m_byte += lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
        ++m_codePoint;
        if (lead == '\n')
        {
            ++m_line;
            m_column = 0;
        }
        else
            ++m_column;
    }

    std::string_view m_text;
    std::size_t m_byte = 0;
    std::size_t m_codePoint = 0;
    std::size_t m_line = 1;
    std::size_t m_column = 0;
};

std::u32string DecodeUtf8(std::string_view text)
{
    std::u32string codePoints;
    codePoints.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();)
    {
        const unsigned char lead = bytes[i];
        if (lead < 0x80)
        {
            codePoints += lead;
            ++i;
            continue;
        }
        const std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
        char32_t c = lead & (0x7f >> length);
        for (std::size_t k = 1; k < length; ++k)
            c = (c << 6) | (bytes[i + k] & 0x3f);
        codePoints += c;
        i += length;
    }
    return codePoints;
}

// A report of the lexer or the parser, as the runtime's console listener
// writes it, in one write: real CAD output can make one per character.
void MakeReport(std::size_t line, std::size_t column, const std::string& message)
{
    if (!std::cerr.rdbuf())
        return; // the error stream is shut: nothing is written
    std::string text = "line " + std::to_string(line) + ":" + std::to_string(column) + " ";
    text += message;
    text += '\n';
    std::cerr.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cerr.flush();
}

// A coordinate block without an operation, "X100Y200*": older CAD output
// writes these where the previous operation repeats. The grammar has no
// command for them, and what the parser makes of a run of them is always
// the same, so the reader does it without the parser where the statement
// after the run is one the scanner takes: the first block of the run is
// reported (the parser finds no command there), and each block yields four
// top-level commands that are not run, two for each coordinate, as the
// parser's recovery first stops at each coordinate letter and then skips
// it. No further block is reported, the parser staying in recovery, and
// the next statement the scanner takes ends the recovery at its first token,
// as the parser's own match does.
struct OperationlessBlock
{
    std::size_t start = 0;    // its first character, after any line breaks
    std::size_t asterisk = 0; // the closing '*'
    bool x = false;
    bool y = false;
};

std::optional<OperationlessBlock> ReadOperationlessBlock(std::string_view text, std::size_t pos)
{
    while (pos < text.size() && (text[pos] == '\n' || text[pos] == '\r'))
        ++pos;
    OperationlessBlock block;
    block.start = pos;
    // A letter and SIGN? DIGIT+, all on one line; false when the letter is
    // absent, nothing when it stands with anything else after it.
    auto coordinate = [&](char letter) -> std::optional<bool> {
        if (pos >= text.size() || text[pos] != letter)
            return false;
        std::size_t p = pos + 1;
        if (p < text.size() && (text[p] == '+' || text[p] == '-'))
            ++p;
        const std::size_t digits = p;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9')
            ++p;
        if (p == digits)
            return std::nullopt;
        pos = p;
        return true;
    };
    const std::optional<bool> x = coordinate('X');
    if (!x)
        return std::nullopt;
    const std::optional<bool> y = coordinate('Y');
    if (!y || !(*x || *y) || pos >= text.size() || text[pos] != '*')
        return std::nullopt;
    block.x = *x;
    block.y = *y;
    block.asterisk = pos;
    return block;
}

// Where the run of operationless blocks at pos ends, when there is one and
// the scanner takes the statement after it.
std::optional<std::size_t> OperationlessRunEnd(std::string_view text, std::size_t pos)
{
    std::size_t end = pos;
    while (const std::optional<OperationlessBlock> block = ReadOperationlessBlock(text, end))
        end = block->asterisk + 1;
    if (end == pos || !GerberScanner::ReadStatement(nullptr, text, end).taken)
        return std::nullopt;
    return end;
}

// The state the parser stands in where it predicts a top-level command: the
// one its recovery from an operationless block is made in.
std::size_t CommandDecisionState()
{
    static const std::size_t state = [] {
        antlr4::ANTLRInputStream input;
        GerberLexer lexer(&input);
        antlr4::CommonTokenStream tokens(&lexer);
        GerberParser parser(&tokens);
        return parser.getATN().ruleToStartState[GerberParser::RuleCom]->transitions[0]->target->stateNumber;
    }();
    return state;
}

void RunOperationlessBlocks(std::string_view text, std::size_t pos, std::size_t end, TextCursor& cursor,
                            antlr4::misc::IntervalSet& errorStates)
{
    for (bool first = true; pos < end; first = false)
    {
        const OperationlessBlock block = *ReadOperationlessBlock(text, pos);
        if (first)
        {
            errorStates.add(static_cast<ssize_t>(CommandDecisionState()));
            cursor.ToByte(block.asterisk);
            MakeReport(cursor.Line(), cursor.Column(),
                "no viable alternative at input '" +
                    std::string(text.substr(block.start, block.asterisk + 1 - block.start)) + "'");
        }
        for (const auto& [present, letter] : {std::pair{block.x, "X"}, std::pair{block.y, "Y"}})
        {
            if (!present)
                continue;
            ReportUnimplemented(letter);
            ReportUnimplemented(letter);
        }
        pos = block.asterisk + 1;
    }
}

// The parser's error recovery differs between its first top-level command
// and the later ones, so a stretch that does not start the layer starts
// with a command that stands for the ones before it, read but not run.
constexpr std::string_view kStandIn = "G04*";

// A stretch that starts inside a step-and-repeat block opens one and reads
// a command in it first, so that the parser stands in the block's loop as
// the whole parse does there; the block is then run (not at all: blocks
// are only checked) as the one it stands for.
constexpr std::string_view kBlockStandIn = "G04*%SRX0Y0I0J0*%G04*";

// Where a stretch starts: the layer's first command, between top-level
// commands, or between the commands of a step-and-repeat block that is
// itself a top-level command.
enum class StretchStart
{
    Layer,
    TopLevel,
    InBlock,
};

// Thrown out of the parser where the stretch it reads ends; start is the
// code point, within the stretch, where the next statement starts.
struct Handover
{
    std::size_t start;
    bool inBlock = false;
    std::size_t token = 0;   // the stream index of the next statement's first token
    std::size_t fetched = 0; // tokens the stream had fetched
};

// Where the next stretch or the scanner goes on; inside a block, also how
// many tokens the parser had read from there on (their lexer reports made).
struct Resume
{
    std::size_t byte;
    bool inBlock;
    std::size_t fetchedAhead = 0;
};


// What the parser's prediction and its recovery learn about a layer's
// text, kept over all the stretches of one reading: each stretch has a
// parser of its own, which would otherwise learn it all again, at a cost
// that real CAD output pays for every stretch.
struct StretchMemory
{
    // Every state the parser has recovered in so far. The runtime keeps
    // them for the rest of a parse (leaving recovery forgets only the token
    // it last recovered at), and a second recovery at the same token in one
    // of them first consumes that token, so each stretch starts with them.
    antlr4::misc::IntervalSet errorStates;
    std::vector<bool> failedDecisions;
    std::map<std::vector<std::size_t>, std::vector<std::vector<std::size_t>>> predictionFailures;
    std::vector<std::pair<antlr4::misc::IntervalSet, std::string>> spelled;
    std::map<std::vector<std::size_t>, antlr4::misc::IntervalSet> followers;
};

// The tokenizer as the token source of a stretch's parser: the lexer's
// reports are made as the parser's stream fetches the token they come
// before, as the generated lexer makes them, and the tokens are the
// generated lexer's. Notes, for every token, whether the lexer stood in its
// base mode with no mode pushed when it began it: only there can another
// lexer start afresh.
class StretchTokens final : public antlr4::TokenSource
{
public:
    StretchTokens(GerberCharStream& input, std::size_t line, std::size_t column)
        : m_input(input), m_tokenizer(input, line, column)
    {
    }

    std::unique_ptr<antlr4::Token> nextToken() override
    {
        const bool betweenCommands = m_tokenizer.InBaseMode();
        m_reports.clear();
        const GerberToken token = m_tokenizer.Next(m_reports);
        for (const GerberLexerReport& report : m_reports)
            MakeReport(report.line, report.column,
                                                               report.message);
        m_betweenCommands.push_back(betweenCommands);
        auto made = std::make_unique<antlr4::CommonToken>(std::make_pair(this, &m_input), token.type,
                                                          antlr4::Token::DEFAULT_CHANNEL, token.start, token.stop);
        made->setLine(token.line);
        made->setCharPositionInLine(token.column);
        return made;
    }
    std::size_t getLine() const override { return m_tokenizer.Line(); }
    std::size_t getCharPositionInLine() override { return m_tokenizer.Column(); }
    antlr4::CharStream* getInputStream() override { return &m_input; }
    std::string getSourceName() override { return m_input.getSourceName(); }
    antlr4::TokenFactory<antlr4::CommonToken>* getTokenFactory() override
    {
        return antlr4::CommonTokenFactory::DEFAULT.get();
    }

    // Token indices count every token the stream fetched, from 0.
    bool BeginsBetweenCommands(std::size_t tokenIndex) const
    {
        return tokenIndex < m_betweenCommands.size() && m_betweenCommands[tokenIndex];
    }

private:
    GerberCharStream& m_input;
    GerberTokenizer m_tokenizer;
    std::vector<GerberLexerReport> m_reports;
    std::vector<bool> m_betweenCommands;
};

// The generated parser's prediction, except that a run of tokens it has
// found no alternative for before, at the same decision, rule nesting and
// precedence, is refused at once with the runtime's own exception, without
// the simulation and the unwinding through it: real CAD output can fail a
// prediction at nearly every statement, the same few ways over and over.
// The grammar has no predicates but precedence, so those fix the outcome;
// the tokens are compared one by one, so no token is read that the runtime
// would not have read.
class RefusingParserSimulator final : public antlr4::atn::ParserATNSimulator
{
public:
    RefusingParserSimulator(antlr4::Parser* parser, const antlr4::atn::ParserATNSimulator& generated,
                            StretchMemory& memory)
        : ParserATNSimulator(parser, generated.atn, generated.decisionToDFA, ContextCache()), m_parser(*parser),
          m_failedDecisions(memory.failedDecisions), m_failures(memory.predictionFailures)
    {
    }

    std::size_t adaptivePredict(antlr4::TokenStream* input, std::size_t decision,
                                antlr4::ParserRuleContext* outerContext) override
    {
        const bool failedBefore = decision < m_failedDecisions.size() && m_failedDecisions[decision];
        std::vector<std::size_t> key;
        if (failedBefore)
        {
            key = Key(decision, outerContext);
            if (const auto found = m_failures.find(key); found != m_failures.end())
            {
                // Token types ahead, read once for all failures.
                m_ahead.clear();
                const auto ahead = [&](std::size_t i) {
                    while (m_ahead.size() <= i)
                        m_ahead.push_back(input->LA(static_cast<ssize_t>(m_ahead.size() + 1)));
                    return m_ahead[i];
                };
                for (const std::vector<std::size_t>& tokens : found->second)
                {
                    std::size_t i = 0;
                    while (i < tokens.size() && ahead(i) == tokens[i])
                        ++i;
                    if (i == tokens.size())
                        throw antlr4::NoViableAltException(&m_parser, input, input->get(input->index()),
                                                           input->LT(static_cast<ssize_t>(tokens.size())), nullptr,
                                                           outerContext, false);
                }
            }
        }
        try
        {
            return ParserATNSimulator::adaptivePredict(input, decision, outerContext);
        }
        catch (const antlr4::NoViableAltException& e)
        {
            Remember(input, decision, failedBefore ? std::move(key) : Key(decision, outerContext), e);
            throw;
        }
    }

private:
    static constexpr std::size_t kMaxFailureTokens = 32; // a failure over more tokens is not kept
    static constexpr std::size_t kPerKey = 8;   // failures kept per decision, nesting and precedence

    // The contexts of new DFA states are shared through this cache instead
    // of the generated parser's, which is out of reach: they are equal in
    // value either way, and the runtime fills either only under its one
    // lock for DFA states.
    static antlr4::atn::PredictionContextCache& ContextCache()
    {
        static antlr4::atn::PredictionContextCache cache;
        return cache;
    }

    std::vector<std::size_t> Key(std::size_t decision, const antlr4::ParserRuleContext* outerContext) const
    {
        std::vector<std::size_t> key{decision, static_cast<std::size_t>(m_parser.getPrecedence())};
        for (const antlr4::RuleContext* context = outerContext; context && context->parent;
             context = static_cast<const antlr4::RuleContext*>(context->parent))
            key.push_back(context->invokingState);
        return key;
    }

    // Called where the runtime has refused: the stream is back where the
    // prediction started, the tokens up to the offending one read.
    void Remember(antlr4::TokenStream* input, std::size_t decision, std::vector<std::size_t> key,
                  const antlr4::NoViableAltException& e)
    {
        const antlr4::Token* start = e.getStartToken();
        const antlr4::Token* offending = e.getOffendingToken();
        if (!start || !offending || start->getTokenIndex() != input->index() ||
            offending->getType() == antlr4::Token::EOF)
            return;
        std::vector<std::size_t> tokens;
        for (ssize_t i = 1; tokens.size() < kMaxFailureTokens; ++i)
        {
            const antlr4::Token* token = input->LT(i);
            tokens.push_back(token->getType());
            if (token == offending)
                break;
            if (token->getType() == antlr4::Token::EOF)
                return;
        }
        if (input->LT(static_cast<ssize_t>(tokens.size())) != offending)
            return;
        std::vector<std::vector<std::size_t>>& failures = m_failures[std::move(key)];
        if (failures.size() >= kPerKey)
            return;
        failures.push_back(std::move(tokens));
        if (m_failedDecisions.size() <= decision)
            m_failedDecisions.resize(decision + 1);
        m_failedDecisions[decision] = true;
    }

    antlr4::Parser& m_parser;
    std::vector<bool>& m_failedDecisions;
    std::vector<std::size_t> m_ahead;
    std::map<std::vector<std::size_t>, std::vector<std::vector<std::size_t>>>& m_failures;
};

// One report of the parser, by the tokens it names (indices in the
// parser's token stream), so that it can be made again for other tokens.
struct ParserReport
{
    enum class Kind
    {
        NoViableAlternative, // the tokens from start to offending
        Mismatched,
        Extraneous,
        Missing,
    };
    Kind kind;
    std::string expected; // the expected tokens, as spelled
    std::size_t offending;
    std::size_t start;
    std::size_t fetched; // tokens the stream had fetched when it was made
};

// As the runtime shows a token, or the text of several, in a report.
std::string QuotedForReport(const std::string& text)
{
    std::string quoted = "'";
    AppendEscaped(quoted, text);
    return quoted + "'";
}

template <class Token>
std::string TokenForReport(const Token& token)
{
    std::string text = token.getText();
    if (text.empty())
        return token.getType() == antlr4::Token::EOF ? "<EOF>" : "<" + std::to_string(token.getType()) + ">";
    return QuotedForReport(text);
}

// The message of a report, the runtime's words for each kind; tokenAt gives
// the token of a stream index.
template <class TokenAt>
std::string ReportMessage(const ParserReport& report, TokenAt&& tokenAt)
{
    switch (report.kind)
    {
    case ParserReport::Kind::NoViableAlternative:
    {
        std::string input;
        if (tokenAt(report.start).getType() == antlr4::Token::EOF)
            input = "<EOF>";
        else
        {
            for (std::size_t i = report.start; i <= report.offending; ++i)
            {
                const auto& token = tokenAt(i);
                if (token.getType() == antlr4::Token::EOF)
                    break;
                input += token.getText();
            }
        }
        return "no viable alternative at input " + QuotedForReport(input);
    }
    case ParserReport::Kind::Mismatched:
        return "mismatched input " + TokenForReport(tokenAt(report.offending)) + " expecting " + report.expected;
    case ParserReport::Kind::Extraneous:
        return "extraneous input " + TokenForReport(tokenAt(report.offending)) + " expecting " + report.expected;
    case ParserReport::Kind::Missing:
        return "missing " + report.expected + " at " + TokenForReport(tokenAt(report.offending));
    }
    return {};
}

// What a stretch read between two places inside a block, by the stream
// indices of its tokens counted from the first place, kept where the parser
// made its reports only through its error strategy.
struct BlockSegment
{
    std::vector<ParserReport> reports;
    std::size_t listened = 0;     // reports the parser made in all
    std::size_t consumed = 0;     // tokens up to the second place
    std::size_t fetched = 0;      // tokens read in all
    std::vector<std::size_t> types; // of the tokens read
};

// The runtime's recovery, word for word, with the list of expected tokens
// each report names spelled once per set: spelling one costs more than the
// rest of the recovery, and a file the parser recovers in at nearly every
// statement expects the same few sets again and again. Its reports can be
// kept as they are made.
class StretchErrorStrategy final : public antlr4::DefaultErrorStrategy
{
public:
    explicit StretchErrorStrategy(StretchMemory& memory)
        : m_errorStates(memory.errorStates), m_spelled(memory.spelled), m_followers(memory.followers)
    {
        lastErrorStates = m_errorStates;
    }
    void KeepReports(std::vector<ParserReport>* reports) { m_kept = reports; }

    void recover(antlr4::Parser* recognizer, std::exception_ptr e) override
    {
        m_errorStates.add(static_cast<ssize_t>(recognizer->getState()));
        antlr4::DefaultErrorStrategy::recover(recognizer, e);
    }

protected:
    void reportNoViableAlternative(antlr4::Parser* recognizer, const antlr4::NoViableAltException& e) override
    {
        Keep(recognizer, ParserReport::Kind::NoViableAlternative, {}, e.getOffendingToken(), e.getStartToken());
        antlr4::DefaultErrorStrategy::reportNoViableAlternative(recognizer, e);
    }
    void reportInputMismatch(antlr4::Parser* recognizer, const antlr4::InputMismatchException& e) override
    {
        const std::string& expected = Spelled(recognizer, e.getExpectedTokens());
        Keep(recognizer, ParserReport::Kind::Mismatched, expected, e.getOffendingToken(), nullptr);
        const std::string msg =
            "mismatched input " + getTokenErrorDisplay(e.getOffendingToken()) + " expecting " + expected;
        recognizer->notifyErrorListeners(e.getOffendingToken(), msg, std::make_exception_ptr(e));
    }
    void reportUnwantedToken(antlr4::Parser* recognizer) override
    {
        if (inErrorRecoveryMode(recognizer))
            return;
        beginErrorCondition(recognizer);
        antlr4::Token* t = recognizer->getCurrentToken();
        const std::string tokenName = getTokenErrorDisplay(t);
        const std::string& expected = Spelled(recognizer, getExpectedTokens(recognizer));
        Keep(recognizer, ParserReport::Kind::Extraneous, expected, t, nullptr);
        const std::string msg = "extraneous input " + tokenName + " expecting " + expected;
        recognizer->notifyErrorListeners(t, msg, nullptr);
    }
    void reportMissingToken(antlr4::Parser* recognizer) override
    {
        if (inErrorRecoveryMode(recognizer))
            return;
        beginErrorCondition(recognizer);
        antlr4::Token* t = recognizer->getCurrentToken();
        const std::string expectedText = Spelled(recognizer, getExpectedTokens(recognizer));
        Keep(recognizer, ParserReport::Kind::Missing, expectedText, t, nullptr);
        const std::string msg = "missing " + expectedText + " at " + getTokenErrorDisplay(t);
        recognizer->notifyErrorListeners(t, msg, nullptr);
    }
    // What may follow the missing token depends on the state after it and
    // on the rules the parser stands in, by where each was entered, so it
    // is looked up once for each of those.
    bool singleTokenInsertion(antlr4::Parser* recognizer) override
    {
        const ssize_t currentSymbolType = recognizer->getInputStream()->LA(1);
        const antlr4::atn::ATN& atn = recognizer->getInterpreter<antlr4::atn::ATNSimulator>()->atn;
        const antlr4::atn::ATNState* currentState = atn.states[recognizer->getState()];
        antlr4::atn::ATNState* next = currentState->transitions[0]->target;
        std::vector<std::size_t> key{next->stateNumber};
        for (const antlr4::RuleContext* context = recognizer->getContext(); context && context->parent;
             context = static_cast<const antlr4::RuleContext*>(context->parent))
            key.push_back(context->invokingState);
        auto found = m_followers.find(key);
        if (found == m_followers.end())
            found = m_followers.emplace(std::move(key), atn.nextTokens(next, recognizer->getContext())).first;
        if (found->second.contains(currentSymbolType))
        {
            reportMissingToken(recognizer);
            return true;
        }
        return false;
    }

private:
    void Keep(antlr4::Parser* recognizer, ParserReport::Kind kind, const std::string& expected,
              const antlr4::Token* offending, const antlr4::Token* start)
    {
        if (!m_kept)
            return;
        m_kept->push_back(ParserReport{kind, expected, offending ? offending->getTokenIndex() : 0,
                                       start ? start->getTokenIndex() : 0,
                                       recognizer->getTokenStream()->size()});
    }

    const std::string& Spelled(antlr4::Parser* recognizer, const antlr4::misc::IntervalSet& tokens)
    {
        for (const auto& [set, text] : m_spelled)
        {
            if (set == tokens)
                return text;
        }
        return m_spelled.emplace_back(tokens, tokens.toString(recognizer->getVocabulary())).second;
    }

    antlr4::misc::IntervalSet& m_errorStates;
    std::vector<std::pair<antlr4::misc::IntervalSet, std::string>>& m_spelled;
    std::map<std::vector<std::size_t>, antlr4::misc::IntervalSet>& m_followers;
    std::vector<ParserReport>* m_kept = nullptr;
};

// Runs each top-level command as soon as the parser has read it whole (when
// it begins the next one), and ends the stretch where the next command can
// be read afresh: the parser stands between top-level commands, the last
// token was matched as it stood (so its error strategy holds nothing from
// an earlier error), and the lexer began the next token in its base mode.
class StretchRunner final : public antlr4::tree::ParseTreeListener
{
public:
    StretchRunner(GerberProcessState& state, GerberParser& parser, const StretchTokens& lexer, std::string_view text,
                  TextCursor& cursor, bool ascii, std::size_t standIn, std::size_t blockCommands)
        : m_state(state), m_parser(parser), m_lexer(lexer), m_text(text), m_cursor(cursor),
          m_firstCodePoint(cursor.CodePoint()), m_firstByte(cursor.Byte()), m_ascii(ascii), m_standIn(standIn),
          m_next(standIn > 0 ? 1 : 0), m_maxBlockCommands(blockCommands)
    {
    }

    void enterEveryRule(antlr4::ParserRuleContext* context) override
    {
        if (context->getRuleIndex() == GerberParser::RuleGerb)
        {
            m_root = context;
            return;
        }
        if (context->getRuleIndex() != GerberParser::RuleCom)
            return;
        if (context->parent != m_root)
        {
            EnterBlockCommand(context);
            return;
        }
        if (m_next > m_root->children.size() - 1 || m_parser.getCurrentToken()->getStartIndex() < m_standIn)
            return; // read from the stand-in
        RunUpTo(context);
        if (m_parser.getErrorHandler()->inErrorRecoveryMode(&m_parser))
            return;
        const antlr4::Token* next = m_parser.getCurrentToken();
        if (!m_lexer.BeginsBetweenCommands(next->getTokenIndex()))
            return;
        const std::size_t start = next->getStartIndex();
        const std::size_t byte = ByteOf(start);
        if (byte == m_firstByte)
            return; // where the scanner gave up
        if (m_run < kMaxStretchCommands && !TryScanner(byte))
            return;
        throw Handover{start};
    }
    void exitEveryRule(antlr4::ParserRuleContext*) override {}
    void visitTerminal(antlr4::tree::TerminalNode*) override {}
    void visitErrorNode(antlr4::tree::ErrorNode*) override {}

    // Runs the top-level commands read so far, up to (without) stop.
    void RunUpTo(const antlr4::tree::ParseTree* stop)
    {
        if (!m_root)
            return;
        const auto& children = m_root->children;
        for (; m_next < children.size() && children[m_next] != stop; ++m_next)
        {
            if (auto* command = dynamic_cast<GerberParser::ComContext*>(children[m_next]))
            {
                ProcessCommand(m_state, command);
                ++m_run;
            }
        }
    }

    // A step-and-repeat block that is never closed holds the rest of the
    // layer, so the stretch is also ended between the block's commands,
    // where a stretch that opens a block of its own goes on as this one
    // would; the first command of the block's loop in a stretch is left, as
    // the parser's recovery differs there.
    void EnterBlockCommand(antlr4::ParserRuleContext* context)
    {
        auto* block = dynamic_cast<GerberParser::ComSRContext*>(context->parent);
        if (!block || block->parent != m_root)
            return;
        if (block != m_block)
        {
            m_block = block;
            m_blockCommands = 0;
            return;
        }
        if (++m_blockCommands < m_maxBlockCommands ||
            m_parser.getErrorHandler()->inErrorRecoveryMode(&m_parser))
            return;
        const antlr4::Token* next = m_parser.getCurrentToken();
        if (!m_lexer.BeginsBetweenCommands(next->getTokenIndex()))
            return;
        RunUpTo(block);
        throw Handover{next->getStartIndex(), true, next->getTokenIndex(), m_parser.getTokenStream()->size()};
    }

    // Asks the scanner less and less often while it keeps refusing: where
    // the parser recovers at nearly every statement, asking at each would
    // cost more than the parse (the scanner refuses by throwing), and the
    // stretch may end at any command.
    bool TryScanner(std::size_t byte)
    {
        if (m_commandsUntilTry > 0)
        {
            --m_commandsUntilTry;
            return false;
        }
        if (ScannerGoesOn(byte))
            return true;
        m_commandsUntilTry = m_tryInterval;
        m_tryInterval = std::min<std::size_t>(m_tryInterval * 2 + 1, kLongestTryInterval);
        return false;
    }

    // Whether the scanner takes the statements from byte on, enough of them
    // to be worth a new stretch when it gives up again: in real files, bad
    // statements come in runs with a good one or two between them.
    bool ScannerGoesOn(std::size_t byte) const
    {
        for (int i = 0; i < kScannerRun; ++i)
        {
            const GerberScanner::Statement statement = GerberScanner::ReadStatement(nullptr, m_text, byte);
            if (!statement.taken)
            {
                const std::optional<std::size_t> runEnd = OperationlessRunEnd(m_text, byte);
                if (!runEnd)
                    return false;
                byte = *runEnd;
                continue;
            }
            if (statement.last)
                return true;
            byte = statement.end;
        }
        return true;
    }

    // The byte offset of a code point of the stretch.
    std::size_t ByteOf(std::size_t start)
    {
        start -= m_standIn;
        if (m_ascii)
            return m_firstByte + start;
        m_cursor.ToCodePoint(m_firstCodePoint + start);
        return m_cursor.Byte();
    }

private:
    GerberProcessState& m_state;
    GerberParser& m_parser;
    const StretchTokens& m_lexer;
    std::string_view m_text;
    TextCursor& m_cursor;
    std::size_t m_firstCodePoint;
    std::size_t m_firstByte;
    bool m_ascii;
    std::size_t m_standIn; // code points read before the stretch
    antlr4::ParserRuleContext* m_root = nullptr;
    std::size_t m_next;
    std::size_t m_run = 0;
    std::size_t m_maxBlockCommands; // ends the stretch inside a block after as many of its commands
    const antlr4::ParserRuleContext* m_block = nullptr; // the block whose commands are counted
    std::size_t m_blockCommands = 0;
    std::size_t m_commandsUntilTry = 0;
    std::size_t m_tryInterval = 0;
};

// Counts the reports the parser makes, whatever makes them.
class CountingErrorListener final : public antlr4::BaseErrorListener
{
public:
    void syntaxError(antlr4::Recognizer*, antlr4::Token*, std::size_t, std::size_t, const std::string&,
                     std::exception_ptr) override
    {
        ++count;
    }
    std::size_t count = 0;
};

// Reads from the cursor with the generated lexer and parser; where the
// scanner or the next stretch goes on, or nothing when the stretch ran to
// the end. A stretch that starts inside a block and is given a segment to
// fill ends at the first place inside the block where it can, and fills it.
std::optional<Resume> ReadStretch(GerberProcessState& state, StretchMemory& memory, std::string_view text,
                                  TextCursor& cursor, const std::u32string& codePoints, bool ascii, StretchStart where,
                                  std::size_t blockCommands, BlockSegment* segment = nullptr)
{
    const std::string_view standIn = where == StretchStart::Layer      ? std::string_view()
                                     : where == StretchStart::TopLevel ? kStandIn
                                                                       : kBlockStandIn;
    GerberCharStream input =
        ascii ? GerberCharStream(standIn, text.substr(cursor.Byte()))
              : GerberCharStream(standIn, std::u32string_view(codePoints).substr(cursor.CodePoint()));
    // Reports name the place in the whole text; the stand-in (no line
    // break) ends where the stretch begins. The column wraps around and
    // back, as it is unsigned.
    StretchTokens lexer(input, cursor.Line(), cursor.Column() - standIn.size());
    antlr4::CommonTokenStream tokens(&lexer);
    GerberParser parser(&tokens);
    // Replaces (and deletes) the generated parser's simulator.
    parser.setInterpreter(
        new RefusingParserSimulator(&parser, *parser.getInterpreter<antlr4::atn::ParserATNSimulator>(), memory));
    auto strategy = std::make_shared<StretchErrorStrategy>(memory);
    parser.setErrorHandler(strategy);
    CountingErrorListener counter;
    if (segment)
    {
        strategy->KeepReports(&segment->reports);
        parser.addErrorListener(&counter);
    }
    DepthGuard depthGuard;
    parser.addParseListener(&depthGuard);
    StretchRunner runner(state, parser, lexer, text, cursor, ascii, standIn.size(), blockCommands);
    parser.addParseListener(&runner);
    try
    {
        GerberParser::GerbContext* tree = parser.gerb();
        runner.RunUpTo(nullptr);
        (void)tree;
        return std::nullopt;
    }
    catch (const Handover& handover)
    {
        if (segment && handover.inBlock)
        {
            // The stand-in's tokens are the ones that start before the
            // stretch's own text.
            std::size_t first = 0;
            while (tokens.get(first)->getStartIndex() < standIn.size())
                ++first;
            segment->listened = counter.count;
            segment->consumed = handover.token - first;
            segment->fetched = handover.fetched - first;
            for (std::size_t i = first; i < handover.fetched; ++i)
                segment->types.push_back(tokens.get(i)->getType());
            for (ParserReport& report : segment->reports)
            {
                report.offending -= first;
                report.start = report.kind == ParserReport::Kind::NoViableAlternative ? report.start - first : 0;
                report.fetched -= first;
            }
        }
        return Resume{runner.ByteOf(handover.start), handover.inBlock, handover.fetched - handover.token};
    }
    catch (...)
    {
        // A parse of the whole text would have refused it before running
        // anything, so nothing of it is drawn.
        if (depthGuard.Tripped())
            state.drawings->Refuse();
        throw;
    }
}


// A segment of a block seen before: the types of the tokens the parser read,
// how many of them it consumed, and its reports.
struct KnownSegment
{
    std::vector<std::size_t> types;
    std::size_t consumed;
    std::vector<ParserReport> reports;
};

// Reads the rest of a block ahead with a lexer of its own, for the token
// types that tell whether the parser would read a segment as one seen
// before, and makes the lexer's reports only once the parser would have
// read the token they come before.
class BlockReplay
{
public:
    // From the cursor, where a stretch has read ahead the given number of
    // tokens (so their lexer reports are made).
    BlockReplay(std::string_view text, const TextCursor& cursor, const std::u32string& codePoints, bool ascii,
                std::size_t readAhead)
        : m_input(ascii ? GerberCharStream({}, text.substr(cursor.Byte()))
                        : GerberCharStream({}, std::u32string_view(codePoints).substr(cursor.CodePoint()))),
          m_tokenizer(m_input, cursor.Line(), cursor.Column()), m_firstCodePoint(cursor.CodePoint())
    {
        Pass(readAhead);
    }

    // The type of the token i places from the segment's start.
    std::size_t Peek(std::size_t i) { return TokenAt(m_start + i).getType(); }

    // Where the segment starts in the text, counted in code points.
    std::size_t StartCodePoint() { return m_firstCodePoint + TokenAt(m_start).start; }

    void Replay(const KnownSegment& segment)
    {
        const auto tokenAt = [this](std::size_t i) -> const GerberToken& { return TokenAt(m_start + i); };
        for (const ParserReport& report : segment.reports)
        {
            Deliver(m_start + report.fetched);
            const GerberToken& offending = tokenAt(report.offending);
            MakeReport(offending.line, offending.column,
                                                               ReportMessage(report, tokenAt));
        }
        Deliver(m_start + segment.types.size());
        Advance(segment.consumed);
    }

    // After a stretch has read the segment: whether it read the tokens this
    // reader sees (it always should), then on past it.
    bool Read(const BlockSegment& segment)
    {
        bool same = true;
        for (std::size_t i = 0; i < segment.types.size(); ++i)
            same = same && Peek(i) == segment.types[i];
        Pass(m_start + segment.fetched);
        Advance(segment.consumed);
        return same;
    }

private:
    // A lexer report, with the index of the token it comes before.
    struct Held
    {
        std::size_t before;
        std::size_t line;
        std::size_t column;
        std::string message;
    };

    const GerberToken& TokenAt(std::size_t index)
    {
        while (m_dropped + m_tokens.size() <= index)
        {
            if (!m_tokens.empty() && m_tokens.back().type == antlr4::Token::EOF)
                return m_tokens.back();
            m_lexed.clear();
            GerberToken token = m_tokenizer.Next(m_lexed);
            for (GerberLexerReport& report : m_lexed)
                m_reports.push_back(
                    Held{m_dropped + m_tokens.size(), report.line, report.column, std::move(report.message)});
            m_tokens.push_back(std::move(token));
        }
        return m_tokens[index - m_dropped];
    }

    // The parser has read the tokens before index: the lexer reports that
    // come before them are made, once.
    void Deliver(std::size_t index)
    {
        if (index > 0)
            TokenAt(index - 1);
        for (; m_nextReport < m_reports.size() && m_reports[m_nextReport].before < index; ++m_nextReport)
        {
            const Held& held = m_reports[m_nextReport];
            MakeReport(held.line, held.column, held.message);
        }
    }
    // As Deliver, where a stretch has read them and made the reports.
    void Pass(std::size_t index)
    {
        if (index > 0)
            TokenAt(index - 1);
        while (m_nextReport < m_reports.size() && m_reports[m_nextReport].before < index)
            ++m_nextReport;
    }
    // The next segment starts the given number of tokens on; the tokens
    // before it are no longer needed.
    void Advance(std::size_t consumed)
    {
        m_start += consumed;
        while (m_dropped < m_start && m_tokens.size() > 1)
        {
            m_tokens.pop_front();
            ++m_dropped;
        }
        if (m_nextReport == m_reports.size())
        {
            m_reports.clear();
            m_nextReport = 0;
        }
    }

    GerberCharStream m_input;
    GerberTokenizer m_tokenizer;
    std::vector<GerberLexerReport> m_lexed;
    std::size_t m_firstCodePoint;
    std::deque<GerberToken> m_tokens;
    std::size_t m_dropped = 0; // tokens before the first one kept
    std::size_t m_start = 0;   // the segment's first token
    std::vector<Held> m_reports;
    std::size_t m_nextReport = 0;
};

// The segments of blocks read so far, by the type of their first token.
class KnownSegments
{
public:
    const KnownSegment* Find(BlockReplay& replay) const
    {
        const std::size_t first = replay.Peek(0);
        if (first >= m_byFirst.size())
            return nullptr;
        for (const KnownSegment& segment : m_byFirst[first])
        {
            std::size_t i = 1;
            while (i < segment.types.size() && replay.Peek(i) == segment.types[i])
                ++i;
            if (i == segment.types.size())
                return &segment;
        }
        return nullptr;
    }

    // Keeps a segment that holds only reports it can make again.
    void Add(BlockSegment&& segment)
    {
        if (segment.types.empty() || segment.types.size() > kMaxSegmentTokens ||
            segment.listened != segment.reports.size() ||
            segment.types[0] == antlr4::Token::EOF)
            return;
        for (const ParserReport& report : segment.reports)
        {
            if (report.offending >= segment.types.size() || report.fetched > segment.types.size() ||
                report.start > report.offending)
                return;
        }
        const std::size_t first = segment.types[0];
        if (m_byFirst.size() <= first)
            m_byFirst.resize(first + 1);
        if (m_byFirst[first].size() < kPerFirst)
            m_byFirst[first].push_back(KnownSegment{std::move(segment.types), segment.consumed,
                                                    std::move(segment.reports)});
    }

private:
    static constexpr std::size_t kMaxSegmentTokens = 1024; // a longer segment is not kept
    static constexpr std::size_t kPerFirst = 32;           // segments kept per first token type

    std::vector<std::vector<KnownSegment>> m_byFirst;
};

// Reads on inside a top-level block from where a stretch ended in it. Real
// CAD output that never closes its step-and-repeat block holds the rest of
// the layer in it, where the parser is only checking (nothing in a block is
// run), over and over the same few ways: a segment between two places
// where the parser stands between the block's commands with no error
// pending is read by the parser once, and its reports are made again for
// each later segment of the same token types, from the place the parser
// started it in; the parser's course depends on those alone.
std::optional<Resume> ReadInBlock(GerberProcessState& state, StretchMemory& memory, std::string_view text,
                                  TextCursor& cursor, const std::u32string& codePoints, bool ascii,
                                  KnownSegments& known, Resume from)
{
    cursor.ToByte(from.byte);
    BlockReplay replay(text, cursor, codePoints, ascii, from.fetchedAhead);
    std::size_t misses = 0;
    while (true)
    {
        if (const KnownSegment* segment = known.Find(replay))
        {
            replay.Replay(*segment);
            misses = 0;
            continue;
        }
        cursor.ToCodePoint(replay.StartCodePoint());
        // Where segments keep differing, a long stretch costs less than
        // reading each as a stretch of its own.
        if (misses >= kMissesBeforeLongStretch)
            return ReadStretch(state, memory, text, cursor, codePoints, ascii, StretchStart::InBlock,
                               kLongStretchCommands);
        BlockSegment segment;
        const std::size_t errorStates = memory.errorStates.size();
        std::optional<Resume> next = ReadStretch(state, memory, text, cursor, codePoints, ascii, StretchStart::InBlock,
                                                 kSegmentCommands, &segment);
        if (!next || !next->inBlock)
            return next;
        ++misses;
        // A segment whose recoveries all were at states recovered in before
        // reads the same way again, whatever states are added later (a
        // recovery only asks whether its own state is among them); one that
        // added a state would not.
        if (replay.Read(segment) && memory.errorStates.size() == errorStates)
            known.Add(std::move(segment));
    }
}

} // namespace

void GerberReader::Read(GerberProcessState& state, std::string_view text)
{
    RequireUtf8(text);
    LogInfo("Processing Gerber file...\n");
    // The runtime drops a leading byte order mark before it lexes.
    const std::size_t start = text.starts_with("\xef\xbb\xbf") ? 3 : 0;
    const bool ascii = IsAscii(text);
    const std::u32string codePoints = ascii ? std::u32string() : DecodeUtf8(text.substr(start));
    TextCursor cursor(text, start);
    std::size_t position = start;
    StretchMemory memory;
    KnownSegments known;
    while (true)
    {
        // Looked for first: the scanner refuses these blocks by throwing,
        // and files that have them have thousands.
        if (const std::optional<std::size_t> runEnd = OperationlessRunEnd(text, position))
        {
            RunOperationlessBlocks(text, position, *runEnd, cursor, memory.errorStates);
            position = *runEnd;
            continue;
        }
        const GerberScanner::Statement statement = GerberScanner::ReadStatement(&state, text, position);
        if (statement.taken)
        {
            if (statement.last)
                return;
            position = statement.end;
            continue;
        }
        cursor.ToByte(position);
        std::optional<Resume> next =
            ReadStretch(state, memory, text, cursor, codePoints, ascii,
                        position == start ? StretchStart::Layer : StretchStart::TopLevel, kBlockEntryCommands);
        while (next && next->inBlock)
            next = ReadInBlock(state, memory, text, cursor, codePoints, ascii, known, *next);
        if (!next)
            return;
        position = next->byte;
    }
}

} // namespace qel::gerber_impl
