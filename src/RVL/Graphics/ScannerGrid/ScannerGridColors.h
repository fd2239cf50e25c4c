#pragma once

#include "RVL/Device/ScannerCellState.h"
#include "RVL/Graphics/Vector.h"

namespace qel {

// How a cell state shows: the fill with which the state layer paints the
// cell, and the label and text colour of the configuration panels' hover
// box. The label ends in a line break so that a caller can append a second
// line.
struct CellStateInfo
{
    const char* label = "";
    Vector<float, 4> fillColor;
    Vector<float, 4> textColor;
};

// Values beyond the five known states read as "Unknown\n" in white on a
// clear fill.
CellStateInfo GetCellStateInfo(ScannerCellState state);

// The fill of the state layer: the fill colour of states 0 to 4; any other
// byte is painted as Unselected, so that a stray value in a stored map never
// shows as something the user could take for a state.
Vector<float, 4> CellStateFillColor(ScannerCellState state);

// The height ramp with alpha 0.6: blue, cyan, green, yellow, red, magenta
// and blue again over every 50 units, so that heights repeat their colours.
// Below 0 the ramp continues the same way (floor modulo), which keeps the
// colours continuous through 0. A height that is not a number reads as 0.
Vector<float, 4> HeightToColor(float height);

} // namespace qel
