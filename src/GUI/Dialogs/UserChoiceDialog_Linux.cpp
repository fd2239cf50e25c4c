#include "GUI/Dialogs/UserChoiceDialog.h"

namespace qel {

// Under a window manager that tells a window's border widths on request, the
// toolkit shows a dialog only once it has them. It creates the dialog's
// window meanwhile, unmapped, at the screen's corner and two pixels by one,
// and the window manager's answer, which tells that place and size as real
// ones do, was taken for where the dialog lies: the question opened at the
// screen's top-left corner, over the main window's toolbar, laid out first at
// 2 x 1 pixels, its text empty unless something laid it out again. Shown at
// once, GTK lays it out at the size it asks for and maps it where it was
// placed; border widths told later only add to its outer size.
void UserChoiceDialog::ShowAtOnce()
{
    m_deferShow = false;
}

} // namespace qel
