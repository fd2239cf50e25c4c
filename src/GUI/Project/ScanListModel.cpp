/*
 * Keeps the scan rows in one vector sorted by id and tells the native list of each change. Insert
 * and FindRow reach a row by binary search, so the order and the ids must not change by another
 * way. Insert, Remove and Update alter the vector first and notify afterwards, because the list
 * may read the rows back while it takes the notice in.
 */
#include "GUI/Project/ScanListModel.h"

#include <algorithm>

#include <wx/settings.h>

#include "GUI/WxUtf8.h"

namespace qel {

// Gives none for an id that is not shown: with ids 3, 7 and 9, 7 gives row 1, while 8 lands on 9
// and is refused.
std::optional<std::size_t> ScanListModel::FindRow(std::uint64_t id) const
{
    const auto found = std::ranges::lower_bound(m_rows, id, {}, &Row::id);
    if (found == m_rows.end() || found->id != id)
        return std::nullopt;
    return static_cast<std::size_t>(found - m_rows.begin());
}

std::optional<std::size_t> ScanListModel::RowOf(const wxDataViewItem& item) const
{
    if (!item.IsOk())
        return std::nullopt;
    // The row of an item that is gone, -1, turns into the largest unsigned number here, so the
    // bound below catches it too.
    const unsigned row = GetRow(item);
    if (row >= m_rows.size())
        return std::nullopt;
    return row;
}

wxColour ScanListModel::GetColour(std::size_t row) const
{
    const RowColour& colour = m_rows.at(row).colour;
    return wxColour(colour[0], colour[1], colour[2]);
}

std::size_t ScanListModel::Insert(std::uint64_t id)
{
    const auto at = std::ranges::lower_bound(m_rows, id, {}, &Row::id);
    const auto row = static_cast<std::size_t>(at - m_rows.begin());
    if (at != m_rows.end() && at->id == id)
        return row;
    // The new row has no texts and a black colour until Update fills it.
    m_rows.insert(at, Row{id, {}, {}, {0, 0, 0}});
    RowInserted(static_cast<unsigned>(row));
    return row;
}

void ScanListModel::Remove(std::size_t row)
{
    if (row >= m_rows.size())
        return;
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(row));
    RowDeleted(static_cast<unsigned>(row));
}

void ScanListModel::Update(std::size_t row, const ScanRowText& text)
{
    if (row >= m_rows.size())
        return;
    Row& shown = m_rows[row];
    bool changed = false;
    // Without texts the old ones stay, but the colour is still compared below.
    if (text.hasTexts)
    {
        const wxString description = FromUtf8(text.description);
        const wxString time = FromUtf8(text.time);
        if (shown.description != description)
        {
            shown.description = description;
            changed = true;
        }
        if (shown.time != time)
        {
            shown.time = time;
            changed = true;
        }
    }
    if (shown.colour != text.colour)
    {
        shown.colour = text.colour;
        changed = true;
    }
    if (changed)
        RowChanged(static_cast<unsigned>(row));
}

void ScanListModel::GetValueByRow(wxVariant& variant, unsigned row, unsigned column) const
{
    const Row* shown = Find(row);
    if (shown == nullptr)
    {
        variant = wxString();
        return;
    }
    switch (column)
    {
    case IdColumn: variant = FromUtf8(ScanRowLabel(shown->id)); break;
    case DescriptionColumn: variant = shown->description; break;
    case TimeColumn: variant = shown->time; break;
    default: variant = wxString(); break;
    }
}

bool ScanListModel::GetAttrByRow(unsigned row, unsigned, wxDataViewItemAttr& attr) const
{
    if (Find(row) == nullptr)
        return false;
    // A dark theme's list would swallow colours chosen for a light one.
    const auto rgb = [](const wxColour& colour) {
        return RowColour{colour.Red(), colour.Green(), colour.Blue()};
    };
    // The system colours are read at each call and the adapted colour is not stored, so GetColour
    // still gives the row's own.
    const RowColour drawn = ReadableRowColour(m_rows[row].colour,
                                              rgb(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX)),
                                              rgb(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT)));
    attr.SetColour(wxColour(drawn[0], drawn[1], drawn[2]));
    return true;
}

} // namespace qel
