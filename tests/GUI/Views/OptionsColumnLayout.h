#pragma once

// Where the option controls of a scan view lie, for tests that the column
// lets no control cover another and leaves none out of reach, whatever the
// window's size.
#include "GUI/NativeHeight.h"
#include "GUI/Views/ScanViewWindow.h"

#include <fmt/format.h>

#include <wx/scrolwin.h>
#include <wx/toplevel.h>

#include <string>
#include <utility>
#include <vector>

namespace qel::test {

inline std::string Describe(const wxWindow& control)
{
    const std::string kind = wxString(control.GetClassInfo()->GetClassName()).utf8_string();
    return fmt::format("{} \"{}\"", kind, control.GetLabel().utf8_string().substr(0, 30));
}

inline std::string Describe(const wxRect& r)
{
    return fmt::format("({}, {}, {} x {})", r.x, r.y, r.width, r.height);
}

// Empty when the options panel of `window` is shown inside every window
// that holds it (so no status bar or window edge cuts it), every shown
// control of its column lies within the panel's width and within the area
// it scrolls over, overlaps no other and is as high as the platform's widget
// draws it (a text field lower than that is cut), and scrolling to the end
// brings the lowest control into view; otherwise what is wrong. Leaves the
// panel scrolled to its top.
inline std::string OptionsColumnFault(const ScanViewWindow& window)
{
    wxScrolledWindow* panel = window.GetOptionsPanel();
    if (panel == nullptr || !panel->IsShownOnScreen())
        return "the options panel is not shown";
    std::string fault;
    const wxRect onScreen = panel->GetScreenRect();
    for (const wxWindow* holder = panel->GetParent(); holder != nullptr; holder = holder->GetParent())
    {
        const wxRect client(holder->ClientToScreen(wxPoint(0, 0)), holder->GetClientSize());
        if (!client.Contains(onScreen))
            fault += fmt::format("the panel {} reaches out of {} {}; ", Describe(onScreen), Describe(*holder),
                                 Describe(client));
        if (holder->IsTopLevel())
            break;
    }

    panel->Scroll(0, 0);
    const wxSize client = panel->GetClientSize();
    const wxSize area = panel->GetVirtualSize();
    std::vector<std::pair<const wxWindow*, wxRect>> controls;
    for (const wxWindow* child : panel->GetChildren())
    {
        if (!child->IsShown())
            continue;
        wxRect r = child->GetRect();
        r.SetPosition(panel->CalcUnscrolledPosition(r.GetPosition()));
        controls.emplace_back(child, r);
        if (r.x < 0 || r.GetRight() >= client.x)
            fault += fmt::format("{} {} is cut at the sides of {} px; ", Describe(*child), Describe(r), client.x);
        if (const int drawn = NativeMinimumHeight(*child); r.height < drawn)
            fault += fmt::format("{} {} is cut to {} of its {} px high; ", Describe(*child), Describe(r), r.height,
                                 drawn);
        if (r.y < 0 || r.GetBottom() >= area.y)
            fault += fmt::format("{} {} lies beyond the scrolled height {}; ", Describe(*child), Describe(r), area.y);
    }
    for (std::size_t i = 0; i < controls.size(); ++i)
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            if (controls[i].second.Intersects(controls[j].second))
                fault += fmt::format("{} {} overlaps {} {}; ", Describe(*controls[i].first),
                                     Describe(controls[i].second), Describe(*controls[j].first),
                                     Describe(controls[j].second));

    // The lowest control comes into view at the end of the scroll range.
    const std::pair<const wxWindow*, wxRect>* lowest = nullptr;
    for (const auto& control : controls)
        if (lowest == nullptr || control.second.GetBottom() > lowest->second.GetBottom())
            lowest = &control;
    if (lowest != nullptr)
    {
        panel->Scroll(0, 1000000);
        const wxRect shown = lowest->first->GetRect();
        if (shown.y < 0 || shown.GetBottom() >= client.y)
            fault += fmt::format("scrolled to the end, {} lies at {} outside {} px; ", Describe(*lowest->first),
                                 Describe(shown), client.y);
        panel->Scroll(0, 0);
    }
    return fault;
}

} // namespace qel::test
