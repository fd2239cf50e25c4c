#include "GUI/Dialogs/MainFrame.h"

namespace qel {

// Under a window manager that tells a window's border widths on request, the
// toolkit shows the first frame only once it has them, and GTK lays the frame
// out meanwhile at the 2 x 1 pixels it holds until then: the menu bar, given
// less than its items' width, made GTK log a critical at every start. The
// frame opens maximised, where the border widths change nothing, and GTK lays
// it out at its own size from the start.
void MainFrame::ShowWithoutWaitingForBorders()
{
    m_deferShow = false;
}

} // namespace qel
