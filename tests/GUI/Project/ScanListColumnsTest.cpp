// The scan list's columns, at the normal text size and (DPI150) at large
// text.
#include <gtest/gtest.h>

#include <string>

#include <wx/dataview.h>
#include <wx/dcclient.h>

#include "ProjectPanelFixture.h"

namespace qel {
namespace {

// At large text (GDK_DPI_SCALE=1.5) the columns kept the widths they have
// at the normal size: the titles read "Descripti" and the dates
// "2026-12-17 09:0". Measured in the list's own font (its titles in bold),
// every column shows its title whole and its rows' labels and times whole,
// and the page's left pane shows the columns side by side.
TEST_F(ProjectPanelTest, TheScanListShowsItsTitlesLabelsAndTimesWhole)
{
    auto node = AddSpatialNode();
    panel->SelectItem(ItemOf(node));
    Pump();
    // Two-figure ids.
    for (int i = 0; i < 12; ++i)
        node->MakeTask();
    panel->RefreshScanList();
    ASSERT_EQ(RowCount(), 12);
    wxDataViewCtrl* list = panel->GetScanList();
    // GTK lays the columns out again on its next frame.
    const auto laidOut = [&] {
        for (unsigned c = 0; c < list->GetColumnCount(); ++c)
            if (list->GetColumn(c)->GetWidth() < std::max(1, list->GetColumn(c)->GetMinWidth()))
                return false;
        return list->IsShownOnScreen();
    };
    ASSERT_TRUE(PumpUntil(laidOut));

    wxClientDC dc(list);
    const auto extent = [&](const wxFont& font, const wxString& text) {
        dc.SetFont(font);
        return dc.GetTextExtent(text).x;
    };
    const wxFont font = list->GetFont();
    const wxFont title = font.Bold();
    // The least GTK puts around a title (its header's side padding) and a
    // cell's text (the cell's padding and the space between columns).
    const int titleMargin = 12;
    const int cellMargin = 8;
    const int client = list->GetClientSize().x;
    int left = 0;
    for (unsigned c = 0; c < list->GetColumnCount(); ++c)
    {
        const wxDataViewColumn* column = list->GetColumn(c);
        const int width = column->GetWidth();
        const std::string name = column->GetTitle().utf8_string();
        const int titleNeeds = extent(title, column->GetTitle()) + titleMargin;
        EXPECT_GE(width, titleNeeds) << "the title " << name;
        EXPECT_GE(client, left + titleNeeds) << "the left pane cuts the title " << name;
        left += width;
        if (column->GetModelColumn() == ScanListModel::DescriptionColumn)
            continue;
        std::string widest;
        int widestExtent = 0;
        for (long row = 0; row < RowCount(); ++row)
        {
            const std::string shown = RowText(row, static_cast<int>(column->GetModelColumn()));
            ASSERT_FALSE(shown.empty()) << name << " of row " << row;
            if (const int x = extent(font, wxString::FromUTF8(shown)); x > widestExtent)
            {
                widest = shown;
                widestExtent = x;
            }
        }
        EXPECT_GE(width, widestExtent + cellMargin) << name << " \"" << widest << "\"";
        EXPECT_GE(client, left - width + widestExtent + cellMargin) << "the left pane cuts " << widest;
    }
    SaveScreenshot(frame, "scan_list_large_text");
}

} // namespace
} // namespace qel
