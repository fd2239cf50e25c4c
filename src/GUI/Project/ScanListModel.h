#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <wx/dataview.h>

#include "App/Project/ScanListRows.h"

namespace qel {

// The rows of a project page's scan list, in ascending id order, for the
// toolkit's native list view. A new id is inserted at its place rather than
// appended and the rows sorted afterwards: the native list keeps its
// selection, cursor and Shift anchor on the rows themselves, so rows that
// never move keep all three without help.
class ScanListModel final : public wxDataViewIndexListModel
{
public:
    enum Column : unsigned
    {
        IdColumn,
        DescriptionColumn,
        TimeColumn,
        ColumnCount
    };

    std::size_t GetRowCount() const noexcept { return m_rows.size(); }
    std::uint64_t GetId(std::size_t row) const { return m_rows.at(row).id; }
    std::optional<std::size_t> FindRow(std::uint64_t id) const;
    // The row of a list item; none for an item whose row is gone.
    std::optional<std::size_t> RowOf(const wxDataViewItem& item) const;
    wxDataViewItem ItemOf(std::size_t row) const { return GetItem(static_cast<unsigned>(row)); }
    // The row's status colour; a dark list draws it lighter
    // (ReadableRowColour).
    wxColour GetColour(std::size_t row) const;

    // Inserts a row for the id at its place; the row it went to. An id
    // already shown keeps its row.
    std::size_t Insert(std::uint64_t id);
    // Removes one row; the list hears of it at once.
    void Remove(std::size_t row);
    // Sets a row's texts (none: they stay) and colour; the list redraws the
    // row only when something changed.
    void Update(std::size_t row, const ScanRowText& text);

    // wxDataViewListModel
    unsigned GetColumnCount() const override { return ColumnCount; }
    wxString GetColumnType(unsigned) const override { return "string"; }
    void GetValueByRow(wxVariant& variant, unsigned row, unsigned column) const override;
    bool SetValueByRow(const wxVariant&, unsigned, unsigned) override { return false; }
    bool GetAttrByRow(unsigned row, unsigned column, wxDataViewItemAttr& attr) const override;

private:
    struct Row
    {
        std::uint64_t id = 0;
        wxString description;
        wxString time;
        RowColour colour{0, 0, 0};
    };

    // The list asks for rows while it takes in a removal, by an item whose
    // row is already gone (row -1): such a row reads as empty.
    const Row* Find(unsigned row) const { return row < m_rows.size() ? &m_rows[row] : nullptr; }

    std::vector<Row> m_rows;
};

} // namespace qel
