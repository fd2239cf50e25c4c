/*
 * Enlarges the top-level window around a control by what the control lacks, as far as the screen
 * allows, and never shrinks it.
 */
#include "GUI/GrowToShow.h"

#include <algorithm>

#include <wx/display.h>
#include <wx/toplevel.h>
#include <wx/window.h>

namespace qel {

void GrowToShow(wxWindow& content, const wxSize& needed)
{
    wxWindow* top = wxGetTopLevelParent(&content);
    if (top == nullptr)
        return;
    const wxSize lacking = needed - content.GetSize();
    const wxSize size = top->GetSize();
    wxSize grown(size.x + std::max(0, lacking.x), size.y + std::max(0, lacking.y));
    const wxRect screen = wxDisplay(top).GetClientArea();
    // On a screen 1000 wide, a window of 800 lacking 400 stops at 1000, while one already 1200
    // wide keeps its width.
    grown.DecTo(wxSize(std::max(size.x, screen.width), std::max(size.y, screen.height)));
    if (grown == size)
        return;
    top->SetSize(grown);
    top->Layout();
    // A window on the screen stays whole on it; one not shown yet is placed
    // when it is.
    const wxRect placed = top->GetRect();
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow; a window larger than the screen goes to its left or top edge.
    if (top->IsShown() && !screen.Contains(placed))
        top->Move(std::clamp(placed.x, screen.x, std::max(screen.x, screen.GetRight() + 1 - placed.width)),
                  std::clamp(placed.y, screen.y, std::max(screen.y, screen.GetBottom() + 1 - placed.height)));
}

void GrowToShow(wxWindow& content)
{
    // The toolkit caches the best size, so a change inside the control could go unnoticed without
    // this.
    content.InvalidateBestSize();
    GrowToShow(content, content.GetBestSize());
}

} // namespace qel
