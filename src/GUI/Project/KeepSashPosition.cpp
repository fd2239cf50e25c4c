#include "GUI/Project/KeepSashPosition.h"

#include <memory>

#include <wx/splitter.h>

namespace qel {

void KeepSashPosition(wxSplitterWindow& splitter, int position)
{
    struct Kept
    {
        int position = 0;
        bool dragging = false;
    };
    auto kept = std::make_shared<Kept>(Kept{position});
    splitter.SetSashPosition(position);
    // Runs before the splitter's own size handler, which then lays the panes
    // out: a position that does not fit yet is held back to the room there
    // is, and comes back once the room is there.
    splitter.Bind(wxEVT_SIZE, [&splitter, kept](wxSizeEvent& event) {
        event.Skip();
        if (splitter.GetSashPosition() != kept->position)
            splitter.SetSashPosition(kept->position, false);
    });
    // Splitters inside the panes send theirs through this one: only its own
    // sash counts. Only a drag sends the changing event; the changed event
    // also comes when the toolkit moves the sash itself.
    splitter.Bind(wxEVT_SPLITTER_SASH_POS_CHANGING, [&splitter, kept](wxSplitterEvent& event) {
        event.Skip();
        if (event.GetEventObject() == &splitter)
            kept->dragging = true;
    });
    // A drag that loses the pointer (a box opened meanwhile takes it) ends
    // without its changed event: it keeps nothing, or the next change the
    // toolkit makes itself, as the window narrows, would be taken for the
    // user's.
    // The splitter, which holds the pointer only while its sash is pressed,
    // then takes its tracker line off the screen by drawing it inverted once
    // more: that draws a line instead wherever a pane was painted over the
    // old one meanwhile (the scan list, as a running scan's row changes), and
    // with the panes where they were, nothing would paint over it again. The
    // panes are painted afresh.
    splitter.Bind(wxEVT_MOUSE_CAPTURE_LOST, [&splitter, kept](wxMouseCaptureLostEvent& event) {
        event.Skip();
        kept->dragging = false;
        splitter.Refresh();
    });
    splitter.Bind(wxEVT_SPLITTER_SASH_POS_CHANGED, [&splitter, kept](wxSplitterEvent& event) {
        event.Skip();
        if (event.GetEventObject() != &splitter || !kept->dragging)
            return;
        kept->dragging = false;
        kept->position = event.GetSashPosition();
    });
}

} // namespace qel
