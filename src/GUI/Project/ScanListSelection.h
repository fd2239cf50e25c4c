#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <wx/defs.h>
#include <wx/listbase.h>

class wxKeyEvent;
class wxListView;
class wxMouseEvent;

namespace qel {

// The scan list's selection, its current row and the anchor of Shift ranges,
// kept as one. The toolkit's generic list keeps them apart: a row the program
// selects is neither current nor the anchor, so the arrow keys moved from
// another row and Shift ranges reached from a stale anchor (past the end of
// a shortened list, which its range code does not check). Shift presses and
// the movement keys are therefore handled here; plain, Ctrl and right presses
// stay the list's own, so that its double clicks and context menus work as
// they always have.
class ScanListSelection
{
public:
    // `chosen` shows the row a Shift range ends on, once the range is made;
    // the list's own selection events are to be ignored meanwhile
    // (IsChanging), or a range of n rows would show n scans in turn.
    ScanListSelection(wxListView& list, std::function<void(long row)> chosen);

    // Selects the row alone and makes it current and the anchor, without
    // scrolling: the user's own press goes on to the row under the pointer.
    void SelectOnly(long row);
    // The same, and scrolls the row into view.
    void Show(long row);
    // Removes the row, deselecting it first: the list does not count a
    // selected row it deletes out of its selection, and later clicks then
    // worked on rows that no longer exist.
    void DeleteRow(long row);
    void DeleteAll();
    // Sorts the rows, keeping which rows are selected and current: the list
    // itself drops both when it sorts.
    void Sort(wxListCtrlCompare compare);

    bool IsChanging() const noexcept { return m_changing; }
    std::vector<long> GetSelectedRows() const;

private:
    void OnPress(wxMouseEvent& event);
    void OnKey(wxKeyEvent& event);
    // Selects exactly the rows from the anchor to `row`, both included, and
    // makes `row` current.
    void SelectRange(long row);
    void SetCurrent(long row);
    void SetAnchor(long row);
    // The anchor's row; the current row when the anchor's row is gone.
    long AnchorRow() const;

    wxListView& m_list;
    std::function<void(long)> m_chosen;
    // The anchor by its row's data, which stays with the row when rows
    // before it go or the rows are sorted.
    std::optional<wxUIntPtr> m_anchor;
    bool m_changing = false;
};

} // namespace qel
