#include "GUI/Project/ScanListColumns.h"

#include <algorithm>

#include <wx/dataview.h>
#include <wx/settings.h>

#include "GUI/Dips.h"
#include "GUI/Project/NativeListView.h"
#include "GUI/Project/ScanListModel.h"
#include "GUI/WxUtf8.h"

namespace qel {
namespace {

// Room around a cell's text: the cell's own padding and the space between
// columns.
constexpr int kCellMargin = 12;
// The list's frame.
constexpr int kBorder = 4;

// The widest date and time the rows write ("{:%F %T}"): figures are equally
// wide in the fonts the desktop uses.
constexpr const char* kWidestTime = "0000-00-00 00:00:00";

void Widen(wxDataViewColumn& column, int width)
{
    if (column.GetMinWidth() < width)
        column.SetMinWidth(width);
}

} // namespace

void FitScanListColumns(wxDataViewCtrl& list, const ScanListModel& rows)
{
    const auto cell = [&](const wxString& text) { return list.GetTextExtent(text).x + Dips(list, kCellMargin); };
    for (unsigned i = 0; i < list.GetColumnCount(); ++i)
    {
        wxDataViewColumn* column = list.GetColumn(i);
        int width = HeaderWidth(*column);
        switch (column->GetModelColumn())
        {
        case ScanListModel::IdColumn:
            // Ids grow with the rows; the newest, last, is the longest.
            if (rows.GetRowCount() > 0)
                width = std::max(width, cell(FromUtf8(ScanRowLabel(rows.GetId(rows.GetRowCount() - 1)))));
            break;
        case ScanListModel::TimeColumn: width = std::max(width, cell(kWidestTime)); break;
        default: break;
        }
        Widen(*column, width);
    }
}

int ScanListWidth(const wxDataViewCtrl& list)
{
    int width = Dips(list, kBorder) + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, &list);
    for (unsigned i = 0; i < list.GetColumnCount(); ++i)
    {
        const wxDataViewColumn* column = list.GetColumn(i);
        width += std::max(column->GetWidth(), column->GetMinWidth());
    }
    return width;
}

} // namespace qel
