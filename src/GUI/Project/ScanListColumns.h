#pragma once

class wxDataViewCtrl;

namespace qel {

class ScanListModel;

// Keeps each of the scan list's columns at least as wide as what it shows
// in the list's own font: its title whole, the label of the newest row, and
// a date and time as the rows write them. The widths the columns were given
// stay where they are wider, and so does a width the user drags to. Call it
// again as rows come.
void FitScanListColumns(wxDataViewCtrl& list, const ScanListModel& rows);

// The width that shows the list's columns side by side, with room for its
// border and vertical scroll bar.
int ScanListWidth(const wxDataViewCtrl& list);

} // namespace qel
