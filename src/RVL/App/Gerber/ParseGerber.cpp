#include "RVL/App/Gerber/ParseGerber.h"

#include "RVL/App/Gerber/GerberInterpreter.h"
#include "RVL/App/Gerber/GerberTessellation.h"
#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"

#include <GerberLexer.h>

#include <numbers>
#include <optional>
#include <string>

namespace qel {

namespace gerber_impl {

namespace {

// The coordinates of a D01, D02 or D03 in millimetres, mesh orientation
// (y negated). INTEGER tokens come in the order X, Y, I, J, each present only
// with its letter.
struct DCoordinates
{
    std::optional<float> x;
    std::optional<float> y;
    std::size_t next = 0; // index of the next INTEGER token
};

template <class Context>
DCoordinates ReadXY(const GerberProcessState& state, Context* context)
{
    DCoordinates result;
    if (context->X())
        result.x = DCoordToNumber(state, context->INTEGER(result.next++), CoordAxis::X);
    if (context->Y())
        result.y = -DCoordToNumber(state, context->INTEGER(result.next++), CoordAxis::Y);
    return result;
}

void MoveTo(GerberProcessState& state, const DCoordinates& coordinates)
{
    if (coordinates.x)
        state.currentPoint.x = *coordinates.x;
    if (coordinates.y)
        state.currentPoint.y = *coordinates.y;
}

void ProcessComMO(GerberProcessState& state, GerberParser::ComMOContext* command)
{
    const std::string text = command->MO()->getText();
    const std::string unit = text.size() >= 5 ? text.substr(3, 2) : std::string();
    if (unit == "MM")
    {
        state.unit = GerberUnit::Millimeters;
        LogSuccess("gerber: using length unit MM (millimeters)");
    }
    else if (unit == "IN")
    {
        state.unit = GerberUnit::Inches;
        LogSuccess("gerber: using length unit IN (inches)");
    }
}

// Rectangles and obrounds share their parameters: x size, y size, hole.
template <class Aperture, class Context>
void StoreBox(GerberProcessState& state, Context* definition, std::string_view sizeMessage)
{
    const std::int32_t number = ParseInteger(definition->DCODE());
    const float x = ParseLength(state, definition->DECIMAL(0), 0.0f);
    const float y = ParseLength(state, definition->DECIMAL(1), 0.0f);
    const float hole = ParseLength(state, definition->DECIMAL(2), 0.0f);
    Assert(x > 0.0f && y > 0.0f, sizeMessage);
    Assert(hole >= 0.0f, "Assertion failed: circular hole diameter must be positive.");
    state.apertures[number] = Aperture{x, y, hole};
}

} // namespace

void DepthGuard::enterEveryRule(antlr4::ParserRuleContext* context)
{
    // gerb, com, am, macro_line and the outermost expr stand around the
    // nested part of an expression.
    constexpr int kOuterRules = 5;
    if (context->depth() > kMaxNesting + kOuterRules)
        throw Error(fmt::format("Gerber file nests blocks or expressions more than {} deep", kMaxNesting));
}

void ProcessComFS(GerberProcessState& state, GerberParser::ComFSContext* command)
{
    // The grammar fixes the statement's form, so the four digit counts stand
    // at known places: "%FSLAX26Y26*%".
    const std::string text = command->FS()->getText();
    if (text.size() < 11)
        throw Error("encountered invalid numeric format");
    state.xIntegerDigits = text[6] - '0';
    state.xDecimalDigits = text[7] - '0';
    state.yIntegerDigits = text[9] - '0';
    state.yDecimalDigits = text[10] - '0';
    LogSuccess("gerber: fs digit counts x[{}.{}] y[{}.{}]", state.xIntegerDigits, state.xDecimalDigits,
               state.yIntegerDigits, state.yDecimalDigits);
}

void ProcessAdC(GerberProcessState& state, GerberParser::AdCContext* definition)
{
    const std::int32_t number = ParseInteger(definition->DCODE());
    const float diameter = ParseLength(state, definition->DECIMAL(0), 0.0f);
    const float hole = ParseLength(state, definition->DECIMAL(1), 0.0f);
    Assert(diameter >= 0.0f, "Assertion failed: circle diameter must be non-negative.");
    Assert(hole >= 0.0f, "Assertion failed: circular hole diameter must be non-negative.");
    state.apertures[number] = ApertureCircle{diameter, hole};
}

void ProcessAdR(GerberProcessState& state, GerberParser::AdRContext* definition)
{
    StoreBox<ApertureRectangle>(state, definition, "Assertion failed: rectangle size must be > 0.");
}

void ProcessAdO(GerberProcessState& state, GerberParser::AdOContext* definition)
{
    StoreBox<ApertureObround>(state, definition, "Assertion failed: round oblong size must be > 0.");
}

void ProcessAdP(GerberProcessState& state, GerberParser::AdPContext* definition)
{
    const std::int32_t number = ParseInteger(definition->DCODE());
    const float diameter = ParseLength(state, definition->DECIMAL(0), 0.0f);
    auto* countToken = definition->DECIMAL(1);
    auto* rotationToken = definition->DECIMAL(2);
    const std::int32_t vertexCount = countToken ? DecimalToNum<std::int32_t>(countToken->getText()) : 0;
    const std::int32_t degrees = rotationToken ? DecimalToNum<std::int32_t>(rotationToken->getText()) : 0;
    const float hole = ParseLength(state, definition->DECIMAL(3), 0.0f);

    Assert(diameter > 0.0f, "Assertion failed: polygon size must be > 0.");
    Assert(vertexCount >= 3, "Assertion failed: polygon vertex count must be >= 3.");
    Assert(hole >= 0.0f, "Assertion failed: circular hole diameter must be non-negative.");
    if (vertexCount > kMaxPolygonVertices)
        throw Error("encountered invalid numeric format");
    if (vertexCount > 12)
        LogWarning("gerber: non-standard polygon vertex count > 12 was accepted");

    // Mesh y is negated, so a counterclockwise rotation in the file turns
    // clockwise here.
    const float rotation = -static_cast<float>(degrees) * (std::numbers::pi_v<float> / 180.0f);
    state.apertures[number] = AperturePolygon{diameter, vertexCount, rotation, hole};
}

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
        LogWarning("GERBER: ignored aperture macro during load, unsupported");
}

void ProcessComD01(GerberProcessState& state, GerberParser::D01Context* draw)
{
    // Converted first, so that a draw before the format or the unit fails
    // even where it would draw nothing.
    DCoordinates coordinates = ReadXY(state, draw);
    const GerberPoint start = state.currentPoint;
    const float x1 = coordinates.x.value_or(start.x);
    const float y1 = coordinates.y.value_or(start.y);

    switch (state.interpolation)
    {
    case InterpolationMode::Linear:
        PlotLine(state, start.x, start.y, x1, y1);
        break;
    case InterpolationMode::Clockwise:
    case InterpolationMode::CounterClockwise:
    {
        if (!draw->I())
            throw Error("D03 instruction must contain arc center information in circular mode");
        const float i = DCoordToNumber(state, draw->INTEGER(coordinates.next++), CoordAxis::X);
        const float j = DCoordToNumber(state, draw->INTEGER(coordinates.next++), CoordAxis::Y);
        if (i == 0.0f && j == 0.0f)
            throw Error("encountered illegal zero value as a center offset for arc");
        // The offset is signed and used as it stands, whatever the quadrant mode.
        PlotArc(state, start.x, start.y, x1, y1, start.x + i, start.y - j);
        break;
    }
    case InterpolationMode::None:
        break;
    }
}

void ProcessCommand(GerberProcessState& state, GerberParser::ComContext* command)
{
    using P = GerberParser;
    if (!command)
        return;
    if (auto* comment = dynamic_cast<P::ComG04Context*>(command))
    {
        const std::string text = comment->G04()->getText();
        LogInfo("#{}", text.size() >= 4 ? text.substr(3, text.size() - 4) : std::string());
    }
    else if (auto* unit = dynamic_cast<P::ComMOContext*>(command))
        ProcessComMO(state, unit);
    else if (auto* format = dynamic_cast<P::ComFSContext*>(command))
        ProcessComFS(state, format);
    else if (auto* polarity = dynamic_cast<P::ComLPContext*>(command))
    {
        // Polarity is reported only: clear objects are still added as drawn.
        const std::string text = polarity->LP()->getText();
        if (text.size() > 3 && text[3] == 'D')
            LogSuccess("gerber: switched to dark polarity");
        else
            LogSuccess("gerber: switched to clear polarity");
    }
    else if (auto* definition = dynamic_cast<P::ComADContext*>(command))
        ProcessAd(state, definition->ad());
    else if (auto* select = dynamic_cast<P::ComDNNContext*>(command))
        state.currentAperture = ParseInteger(select->dnn()->DCODE());
    else if (auto* draw = dynamic_cast<P::ComD01Context*>(command))
        ProcessComD01(state, draw->d01());
    else if (auto* move = dynamic_cast<P::ComD02Context*>(command))
        MoveTo(state, ReadXY(state, move->d02()));
    else if (auto* flash = dynamic_cast<P::ComD03Context*>(command))
    {
        MoveTo(state, ReadXY(state, flash->d03()));
        Flash(state);
    }
    else if (dynamic_cast<P::ComG01Context*>(command))
        state.interpolation = InterpolationMode::Linear;
    else if (dynamic_cast<P::ComG02Context*>(command))
        state.interpolation = InterpolationMode::Clockwise;
    else if (dynamic_cast<P::ComG03Context*>(command))
        state.interpolation = InterpolationMode::CounterClockwise;
    else
    {
        const antlr4::Token* first = command->getStart();
        LogWarning("ignored unimplemented cmd {}", first ? first->getText() : std::string("(?)"));
    }
}

} // namespace gerber_impl

void ParseGerber(GerberMesh& mesh, std::string_view text)
{
    antlr4::ANTLRInputStream input(text.data(), text.size());
    GerberLexer lexer(&input);
    antlr4::CommonTokenStream tokens(&lexer);
    gerber_impl::DepthGuard depthGuard;
    GerberParser parser(&tokens);
    parser.addParseListener(&depthGuard);
    GerberProcessState state(mesh);

    GerberParser::GerbContext* tree = parser.gerb();
    LogInfo("Processing Gerber file...\n");
    // All top-level commands in file order, collected in one pass: asking
    // for the i-th command walks the children each time.
    for (GerberParser::ComContext* command : tree->com())
        gerber_impl::ProcessCommand(state, command);
}

} // namespace qel
