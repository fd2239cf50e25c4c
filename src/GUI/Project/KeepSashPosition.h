#pragma once

class wxSplitterWindow;

namespace qel {

// Puts the sash of a split splitter at `position` and brings it back there
// whenever the splitter, laid out too small for it, has room for it again;
// once the user drags the sash, the position dragged to is kept instead. A
// drag that loses the pointer before its release keeps nothing, and leaves
// nothing drawn on the panes.
// The toolkit moves a sash into a splitter too small for it and keeps it
// there when the splitter grows again: a page laid out before its window had
// its size kept the narrow pane of that moment.
void KeepSashPosition(wxSplitterWindow& splitter, int position);

} // namespace qel
