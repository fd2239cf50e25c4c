#pragma once

// What each Gerber command does, on the text of its tokens. Both readers of
// a layer run their commands through these, so they agree to the byte.

#include "RVL/App/Gerber/GerberProcessState.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace qel::gerber_impl {

// A coordinate letter of a D01, D02 or D03 and the number after it. number
// is empty when the letter is there but error recovery left the number out.
struct DOperand
{
    bool present = false;
    std::optional<std::string_view> number;
};

struct DOperands
{
    DOperand x;
    DOperand y;
    DOperand i; // I and J come as a pair
    DOperand j;
};

// Parameters of an aperture definition; a parameter that is not there is
// empty. dcode is empty when error recovery left it out.
struct ApertureParameters
{
    std::optional<std::string_view> dcode;
    std::optional<std::string_view> decimals[4];
};

// A coordinate or centre offset in millimetres (before the y negation).
float CoordinateToMM(const GerberProcessState& state, std::string_view text, CoordAxis axis);
// A decimal length in millimetres.
float LengthToMM(const GerberProcessState& state, std::string_view text);
// The number written after the first character ("D10" gives 10).
std::int32_t ApertureNumber(std::string_view text);
[[noreturn]] void ThrowInvalidNumber();

void LogComment(std::string_view g04Text);
void SetUnit(GerberProcessState& state, std::string_view moText);
void SetFormat(GerberProcessState& state, std::string_view fsText);
void ReportPolarity(std::string_view lpText);
void ReportUnimplemented(std::string_view firstTokenText);
void SelectAperture(GerberProcessState& state, std::string_view dcodeText);

void DefineCircle(GerberProcessState& state, const ApertureParameters& parameters);
void DefineRectangle(GerberProcessState& state, const ApertureParameters& parameters);
void DefineObround(GerberProcessState& state, const ApertureParameters& parameters);
void DefinePolygon(GerberProcessState& state, const ApertureParameters& parameters);
void DefineMacroAperture();

// The three operations. Draws and flashes go to state.drawings.
void RunD01(GerberProcessState& state, const DOperands& operands);
void RunD02(GerberProcessState& state, const DOperands& operands);
void RunD03(GerberProcessState& state, const DOperands& operands);

// Reads a layer with the generated lexer and parser and runs its top-level
// commands (what ParseGerber does with text the scanner leaves to it).
void ReadWithRuntime(GerberProcessState& state, std::string_view text);
// Runs every command of a layer into state.drawings: the scanner reads the
// well-formed statements and the generated parser the rest (GerberReader).
void ReadCommands(GerberProcessState& state, std::string_view text);
// ReadCommands as a first reader for ReadLayer: it reads everything.
bool ReadStatementwise(GerberProcessState& state, std::string_view text);
// ParseGerber with a chosen first reader: read returns false to leave the
// text to the generated parser. Tests hold the two readers against each
// other with it.
void ReadLayer(GerberMesh& mesh, std::string_view text, bool (*read)(GerberProcessState&, std::string_view));

} // namespace qel::gerber_impl
