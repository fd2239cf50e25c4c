#include "GUI/Project/ScanListSelection.h"

#include <algorithm>
#include <utility>

#include <wx/listctrl.h>

namespace qel {

namespace {

bool IsMovementKey(int key)
{
    switch (key)
    {
    case WXK_UP:
    case WXK_DOWN:
    case WXK_HOME:
    case WXK_END:
    case WXK_PAGEUP:
    case WXK_PAGEDOWN: return true;
    default: return false;
    }
}

} // namespace

ScanListSelection::ScanListSelection(wxListView& list, std::function<void(long row)> chosen)
    : m_list(list), m_chosen(std::move(chosen))
{
    // The presses and keys reach the list before its own handling does.
    m_list.Bind(wxEVT_LEFT_DOWN, &ScanListSelection::OnPress, this);
    m_list.Bind(wxEVT_LEFT_DCLICK, &ScanListSelection::OnPress, this);
    m_list.Bind(wxEVT_RIGHT_DOWN, &ScanListSelection::OnPress, this);
    m_list.Bind(wxEVT_KEY_DOWN, &ScanListSelection::OnKey, this);
}

void ScanListSelection::SelectOnly(long row)
{
    if (row < 0 || row >= m_list.GetItemCount())
        return;
    for (long selected = m_list.GetFirstSelected(); selected != -1; selected = m_list.GetNextSelected(selected))
        if (selected != row)
            m_list.Select(selected, false);
    SetCurrent(row);
    SetAnchor(row);
    if (!m_list.IsSelected(row))
        m_list.Select(row);
}

void ScanListSelection::Show(long row)
{
    if (row < 0 || row >= m_list.GetItemCount())
        return;
    SelectOnly(row);
    m_list.EnsureVisible(row);
}

void ScanListSelection::DeleteRow(long row)
{
    if (m_list.IsSelected(row))
        m_list.Select(row, false);
    m_list.DeleteItem(row);
}

void ScanListSelection::DeleteAll()
{
    m_list.DeleteAllItems();
    m_anchor.reset();
}

void ScanListSelection::Sort(wxListCtrlCompare compare)
{
    std::vector<wxUIntPtr> selected;
    for (long row = m_list.GetFirstSelected(); row != -1; row = m_list.GetNextSelected(row))
        selected.push_back(m_list.GetItemData(row));
    const long current = m_list.GetFocusedItem();
    const wxUIntPtr currentData = current != -1 ? m_list.GetItemData(current) : 0;
    // The same scans stay selected and shown: their selection events would
    // only show them again.
    m_changing = true;
    m_list.SortItems(compare, 0);
    for (const wxUIntPtr data : selected)
        if (const long row = m_list.FindItem(-1, data); row != wxNOT_FOUND)
            m_list.Select(row);
    if (current != -1)
        SetCurrent(m_list.FindItem(-1, currentData));
    m_changing = false;
}

std::vector<long> ScanListSelection::GetSelectedRows() const
{
    std::vector<long> rows;
    for (long row = m_list.GetFirstSelected(); row != -1; row = m_list.GetNextSelected(row))
        rows.push_back(row);
    return rows;
}

void ScanListSelection::OnPress(wxMouseEvent& event)
{
    const long count = m_list.GetItemCount();
    int flags = 0;
    const long pressed = count > 0 ? m_list.HitTest(event.GetPosition(), flags) : wxNOT_FOUND;
    const bool onRow = pressed != wxNOT_FOUND && (flags & wxLIST_HITTEST_ONITEM) != 0;
    const bool left = event.LeftDown() || event.LeftDClick();
    if (onRow && left && event.ShiftDown() && !event.ControlDown())
    {
        // Not passed on: the list would extend the range again, from an
        // anchor of its own.
        m_list.SetFocus();
        SelectRange(pressed);
        return;
    }
    event.Skip();
    if (count == 0 || event.LeftDClick())
        return;

    // The list deselects only its current row when a plain press selects
    // another, taking it for the one selected row; a lone selected row that
    // is not current (should anything leave one) is made current first, as
    // a click on it would have. Only the row's state changes: the list works
    // out the row under the pointer after this, and scrolling here would put
    // another row there.
    //
    // A right press on a list without a current row brings a context menu
    // event of the list's own, then the usual one as well: two menus for one
    // click. With a current row the list sends one, wherever the press lands.
    const long selected = m_list.GetFirstSelected();
    const long current = m_list.GetFocusedItem();
    long row = -1;
    if (onRow && !event.ControlDown() && !event.ShiftDown() && selected != -1 && selected != current &&
        selected != pressed && m_list.GetNextSelected(selected) == -1)
        row = selected;
    if (row == -1 && current == -1 && event.RightDown())
        row = std::max(selected, 0L);
    if (row != -1)
        SetCurrent(row);

    // Plain and Ctrl presses start the next Shift range at the pressed row,
    // as does a right press that selects its row.
    if (onRow && (event.LeftDown() || !m_list.IsSelected(pressed)))
        SetAnchor(pressed);
}

void ScanListSelection::OnKey(wxKeyEvent& event)
{
    const long count = m_list.GetItemCount();
    const int key = event.GetKeyCode();
    // Ctrl alone moves the current row without selecting, which the list
    // does well; with Shift it would extend from its own anchor.
    if (count == 0 || !IsMovementKey(key) || event.AltDown() || (event.ControlDown() && !event.ShiftDown()))
    {
        event.Skip();
        return;
    }
    long from = m_list.GetFocusedItem();
    if (from == -1)
        from = AnchorRow();
    const long page = std::max(m_list.GetCountPerPage() - 1, 1);
    long to = 0;
    switch (key)
    {
    case WXK_UP: to = from == -1 ? 0 : from - 1; break;
    case WXK_DOWN: to = from + 1; break;
    case WXK_HOME: to = 0; break;
    case WXK_END: to = count - 1; break;
    case WXK_PAGEUP: to = from == -1 ? 0 : from - page; break;
    case WXK_PAGEDOWN: to = std::max(from, 0L) + page; break;
    default: break;
    }
    to = std::clamp(to, 0L, count - 1);
    if (event.ShiftDown())
        SelectRange(to);
    else
        SelectOnly(to);
    m_list.EnsureVisible(to);
}

void ScanListSelection::SelectRange(long row)
{
    long anchor = AnchorRow();
    if (anchor == -1)
        anchor = row;
    SetAnchor(anchor);
    const auto [low, high] = std::minmax(anchor, row);
    const bool newlySelected = !m_list.IsSelected(row);
    m_changing = true;
    for (long r = 0, count = m_list.GetItemCount(); r < count; ++r)
        if (const bool inside = r >= low && r <= high; m_list.IsSelected(r) != inside)
            m_list.Select(r, inside);
    SetCurrent(row);
    m_changing = false;
    if (newlySelected && m_chosen)
        m_chosen(row);
}

void ScanListSelection::SetCurrent(long row)
{
    if (row >= 0 && row < m_list.GetItemCount())
        m_list.SetItemState(row, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
}

void ScanListSelection::SetAnchor(long row)
{
    if (row < 0 || row >= m_list.GetItemCount())
        return;
    m_anchor = m_list.GetItemData(row);
}

long ScanListSelection::AnchorRow() const
{
    if (m_anchor)
        if (const long row = m_list.FindItem(-1, *m_anchor); row != wxNOT_FOUND)
            return row;
    return m_list.GetFocusedItem();
}

} // namespace qel
