#pragma once

class wxComboBox;

namespace qel {

// A combo box's arrow button takes the wheel, and GTK changes the choice
// before the toolkit hears of it: the toolkit listens on the text field
// only. Hands such a turn to the combo box as the toolkit's wheel event
// first, so that its wheel handlers decide whether GTK may go on.
void HearArrowButtonWheel(wxComboBox& control);

} // namespace qel
