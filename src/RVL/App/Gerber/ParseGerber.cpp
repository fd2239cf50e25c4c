/*
 * Turns the text of a Gerber layer into mesh geometry. ReadLayer runs a reader over the text with
 * one process state and one draw list, then draws the list into the mesh. A reader that returns
 * false hands over to ReadWithRuntime, which parses the whole text with ANTLR and gives the
 * top-level commands to ProcessCommand in file order. The handlers there pull token texts out of
 * the parse tree and pass them on with the state. That state carries the current aperture and
 * interpolation from one command to the next, so the order of commands matters.
 */
#include "RVL/App/Gerber/ParseGerber.h"

#include "RVL/App/Gerber/GerberCommands.h"
#include "RVL/App/Gerber/GerberDrawList.h"
#include "RVL/App/Gerber/GerberInterpreter.h"
#include "RVL/App/Gerber/GerberReader.h"
#include "RVL/App/Gerber/GerberScanner.h"
#include "RVL/App/Gerber/GerberTessellation.h"
#include "RVL/App/Gerber/GerberUtf8.h"
#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"

#include <GerberLexer.h>

#include <optional>
#include <string>
#include <string_view>

namespace qel {

namespace gerber_impl {

namespace {

// Texts of the tokens a command handler passes on; the views point here.
struct TokenTexts
{
    // Five slots cover the largest user, an aperture definition with its D-code and four decimals.
    // A slot is not reused, so earlier views stay valid, but only while this object lives and
    // stays in place.
    std::string text[5];
    std::size_t used = 0;

    std::optional<std::string_view> Keep(antlr4::tree::TerminalNode* token)
    {
        if (!token)
            return std::nullopt;
        text[used] = token->getText();
        return std::string_view(text[used++]);
    }
};

// INTEGER tokens come in the order X, Y, I, J, each present only with its
// letter, so the n-th present letter takes the n-th number.
template <class Context>
DOperands ReadOperands(Context* context, TokenTexts& texts, bool withCentre)
{
    DOperands operands;
    std::size_t next = 0;
    auto take = [&](DOperand& operand, bool present) {
        operand.present = present;
        if (present)
            operand.number = texts.Keep(context->INTEGER(next++));
    };
    take(operands.x, context->X() != nullptr);
    take(operands.y, context->Y() != nullptr);
    // Contexts without an I() method drop this branch at compile time, so one template serves
    // several commands.
    if constexpr (requires { context->I(); })
    {
        if (withCentre && context->I())
        {
            take(operands.i, true);
            take(operands.j, true);
        }
    }
    return operands;
}

template <class Context>
ApertureParameters ReadParameters(Context* definition, TokenTexts& texts)
{
    ApertureParameters parameters;
    parameters.dcode = texts.Keep(definition->DCODE());
    // A definition with fewer than four decimals leaves the remaining entries empty, since the
    // tree gives null for an index it does not have.
    for (std::size_t i = 0; i < 4; ++i)
        parameters.decimals[i] = texts.Keep(definition->DECIMAL(i));
    return parameters;
}

template <class Context>
void Define(GerberProcessState& state, Context* definition,
            void (*define)(GerberProcessState&, const ApertureParameters&))
{
    // Must outlive the call of define, because parameters holds only views into these strings.
    TokenTexts texts;
    const ApertureParameters parameters = ReadParameters(definition, texts);
    define(state, parameters);
}

} // namespace

void DepthGuard::enterEveryRule(antlr4::ParserRuleContext* context)
{
    // gerb, com, am, macro_line and the outermost expr stand around the
    // nested part of an expression.
    constexpr int kOuterRules = 5;
    // As a parse listener this runs whenever the parser enters a rule, so input nested too deeply
    // stops during parsing and not after a full tree is built. Depth kMaxNesting + 5 still passes;
    // one more throws.
    if (context->depth() > kMaxNesting + kOuterRules)
    {
        m_tripped = true;
        throw Error(fmt::format("Gerber file nests blocks or expressions more than {} deep", kMaxNesting));
    }
}

void ProcessComFS(GerberProcessState& state, GerberParser::ComFSContext* command)
{
    SetFormat(state, command->FS()->getText());
}

void ProcessAdC(GerberProcessState& state, GerberParser::AdCContext* definition)
{
    Define(state, definition, DefineCircle);
}

void ProcessAdR(GerberProcessState& state, GerberParser::AdRContext* definition)
{
    Define(state, definition, DefineRectangle);
}

void ProcessAdO(GerberProcessState& state, GerberParser::AdOContext* definition)
{
    Define(state, definition, DefineObround);
}

void ProcessAdP(GerberProcessState& state, GerberParser::AdPContext* definition)
{
    Define(state, definition, DefinePolygon);
}

// Each alternative of the rule has its own context type, and the cast finds it. A null definition,
// or one of another type, fails each cast and defines nothing.
void ProcessAd(GerberProcessState& state, GerberParser::AdContext* definition)
{
    if (auto* circle = dynamic_cast<GerberParser::AdCContext*>(definition))
        ProcessAdC(state, circle);
    else if (auto* rectangle = dynamic_cast<GerberParser::AdRContext*>(definition))
        ProcessAdR(state, rectangle);
    else if (auto* obround = dynamic_cast<GerberParser::AdOContext*>(definition))
        ProcessAdO(state, obround);
    else if (auto* polygon = dynamic_cast<GerberParser::AdPContext*>(definition))
        ProcessAdP(state, polygon);
    else if (dynamic_cast<GerberParser::AdNamedContext*>(definition))
        DefineMacroAperture();
}

void ProcessComD01(GerberProcessState& state, GerberParser::D01Context* draw)
{
    TokenTexts texts;
    RunD01(state, ReadOperands(draw, texts, true));
}

void ProcessCommand(GerberProcessState& state, GerberParser::ComContext* command)
{
    using P = GerberParser;
    if (!command)
        return;
    if (auto* comment = dynamic_cast<P::ComG04Context*>(command))
        LogComment(comment->G04()->getText());
    else if (auto* unit = dynamic_cast<P::ComMOContext*>(command))
        SetUnit(state, unit->MO()->getText());
    else if (auto* format = dynamic_cast<P::ComFSContext*>(command))
        ProcessComFS(state, format);
    else if (auto* polarity = dynamic_cast<P::ComLPContext*>(command))
        ReportPolarity(polarity->LP()->getText());
    else if (auto* definition = dynamic_cast<P::ComADContext*>(command))
        ProcessAd(state, definition->ad());
    else if (auto* select = dynamic_cast<P::ComDNNContext*>(command))
        state.currentAperture = ParseInteger(select->dnn()->DCODE());
    else if (auto* draw = dynamic_cast<P::ComD01Context*>(command))
        ProcessComD01(state, draw->d01());
    else if (auto* move = dynamic_cast<P::ComD02Context*>(command))
    {
        TokenTexts texts;
        RunD02(state, ReadOperands(move->d02(), texts, false));
    }
    else if (auto* flash = dynamic_cast<P::ComD03Context*>(command))
    {
        TokenTexts texts;
        RunD03(state, ReadOperands(flash->d03(), texts, false));
    }
    else if (dynamic_cast<P::ComG01Context*>(command))
        state.interpolation = InterpolationMode::Linear;
    else if (dynamic_cast<P::ComG02Context*>(command))
        state.interpolation = InterpolationMode::Clockwise;
    else if (dynamic_cast<P::ComG03Context*>(command))
        state.interpolation = InterpolationMode::CounterClockwise;
    else
    {
        // A command with no branch above is named by its first token, or by "(?)" when the tree
        // holds none.
        const antlr4::Token* first = command->getStart();
        ReportUnimplemented(first ? first->getText() : std::string("(?)"));
    }
}

void ReadWithRuntime(GerberProcessState& state, std::string_view text)
{
    // The runtime's own refusal names no place and reads as a library's.
    RequireUtf8(text);
    // Each of these objects keeps a pointer to an earlier one, and the tree belongs to the parser,
    // so the order of declaration matters and all must live until the last command has run.
    antlr4::ANTLRInputStream input(text.data(), text.size());
    GerberLexer lexer(&input);
    antlr4::CommonTokenStream tokens(&lexer);
    DepthGuard depthGuard;
    GerberParser parser(&tokens);
    parser.addParseListener(&depthGuard);

    // The whole text is parsed before the first command runs, so when the depth guard throws,
    // nothing has been drawn yet.
    GerberParser::GerbContext* tree = parser.gerb();
    LogInfo("Processing Gerber file...\n");
    // All top-level commands in file order, collected in one pass: asking
    // for the i-th command walks the children each time.
    for (GerberParser::ComContext* command : tree->com())
        ProcessCommand(state, command);
}

void ReadLayer(GerberMesh& mesh, std::string_view text, bool (*read)(GerberProcessState&, std::string_view))
{
    GerberDrawList drawings;
    GerberProcessState state(mesh);
    state.drawings = &drawings;
    try
    {
        // ReadWithRuntime starts again from the first command with the same state, so a reader may
        // return false only while it has left that state unchanged.
        if (!read(state, text))
            ReadWithRuntime(state, text);
    }
    catch (...)
    {
        // What the commands before the failure drew stays, unless the
        // layer was refused for its size.
        if (!drawings.Refused())
            drawings.DrawInto(mesh);
        throw;
    }
    drawings.DrawInto(mesh);
}

void ReadCommands(GerberProcessState& state, std::string_view text)
{
    GerberReader::Read(state, text);
}

// Gives the reader the signature ReadLayer expects. The result is always true, so ReadLayer does
// not go on to ReadWithRuntime afterwards; failures leave as exceptions.
bool ReadStatementwise(GerberProcessState& state, std::string_view text)
{
    GerberReader::Read(state, text);
    return true;
}

} // namespace gerber_impl

void ParseGerber(GerberMesh& mesh, std::string_view text)
{
    gerber_impl::ReadLayer(mesh, text, gerber_impl::ReadStatementwise);
}

} // namespace qel
