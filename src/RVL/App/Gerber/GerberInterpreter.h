#pragma once

// The command handlers behind ParseGerber. They work on the generated parse
// tree, so only code that already uses the generated parser includes this.

#include "RVL/App/Gerber/GerberProcessState.h"

#include <GerberParser.h>

#include <string_view>

namespace qel::gerber_impl {

// Polygon apertures with more vertices than this are refused as malformed:
// each flash costs memory in proportion to the count, and the format's own
// polygons stop at 12.
inline constexpr std::int32_t kMaxPolygonVertices = 1024;

// Deepest nesting of aperture and step-and-repeat blocks, and of
// parentheses and prefix signs in macro expressions, that ParseGerber
// accepts.
inline constexpr int kMaxNesting = 256;

// The parser descends once per nesting level, so a file nested far deeper
// than any real one would run it out of stack. Listening to the parser, this
// stops the descent with Error once the rules nest deeper than kMaxNesting
// (plus the rules that always stand around a block or expression).
class DepthGuard final : public antlr4::tree::ParseTreeListener
{
public:
    void enterEveryRule(antlr4::ParserRuleContext* context) override;
    void exitEveryRule(antlr4::ParserRuleContext*) override {}
    void visitTerminal(antlr4::tree::TerminalNode*) override {}
    void visitErrorNode(antlr4::tree::ErrorNode*) override {}

    // Whether it stopped the parse.
    bool Tripped() const { return m_tripped; }

private:
    bool m_tripped = false;
};

void ProcessCommand(GerberProcessState& state, GerberParser::ComContext* command);
void ProcessComFS(GerberProcessState& state, GerberParser::ComFSContext* command);
void ProcessAd(GerberProcessState& state, GerberParser::AdContext* definition);
void ProcessAdC(GerberProcessState& state, GerberParser::AdCContext* definition);
void ProcessAdR(GerberProcessState& state, GerberParser::AdRContext* definition);
void ProcessAdO(GerberProcessState& state, GerberParser::AdOContext* definition);
void ProcessAdP(GerberProcessState& state, GerberParser::AdPContext* definition);
void ProcessComD01(GerberProcessState& state, GerberParser::D01Context* draw);

// A coordinate or centre offset in millimetres (before the y negation).
float DCoordToNumber(const GerberProcessState& state, antlr4::tree::TerminalNode* token, CoordAxis axis);
// The token's decimal value in millimetres, or fallback when it is absent.
float ParseLength(const GerberProcessState& state, antlr4::tree::TerminalNode* token, float fallback);
// The number written after the token's first character ("D10" gives 10).
std::int32_t ParseInteger(antlr4::tree::TerminalNode* token);

// Whole-text number parsing; anything else than a plain decimal number in
// range throws Error "encountered invalid numeric format".
template <class T>
T DecimalToNum(std::string_view text);
template <>
std::int32_t DecimalToNum<std::int32_t>(std::string_view text);
template <>
float DecimalToNum<float>(std::string_view text);

template <class T>
T ValueToMM(const GerberProcessState& state, T value);
template <>
float ValueToMM<float>(const GerberProcessState& state, float value);

} // namespace qel::gerber_impl
