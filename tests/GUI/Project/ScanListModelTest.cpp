// The scan list's rows as the list draws them.
#include <gtest/gtest.h>

#include <wx/settings.h>

#include <cmath>
#include <iterator>
#include <optional>
#include <string>

#include "App/Project/ScanListRows.h"
#include "GUI/Project/ScanListModel.h"
#include "support/DarkTheme.h"
#include "support/WxTest.h"

namespace qel {
namespace {

double Luminance(const wxColour& colour)
{
    return (0.2126 * colour.Red() + 0.7152 * colour.Green() + 0.0722 * colour.Blue()) / 255.0;
}

std::string Text(const wxColour& colour)
{
    return colour.GetAsString(wxC2S_CSS_SYNTAX).utf8_string();
}

class ScanListModelTest : public test::WxTest
{
protected:
    // The colour the list draws the row's texts in.
    wxColour Drawn(unsigned row) const
    {
        wxDataViewItemAttr attr;
        EXPECT_TRUE(rows->GetAttrByRow(row, ScanListModel::DescriptionColumn, attr));
        return attr.HasColour() ? attr.GetColour() : wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT);
    }

    wxObjectDataPtr<ScanListModel> rows{new ScanListModel};
};

// The status colours were chosen for a light list: complete scans, drawn in
// black, could not be read on a dark theme's list. Such a row takes the
// theme's text colour, light or dark; a scan in progress, a failed one and
// one without a status keep their colours.
TEST_F(ScanListModelTest, CompleteScansStayReadableOnADarkThemesList)
{
    const RowColour complete = ScanStatusColour(2);
    ASSERT_EQ(complete, (RowColour{0, 0, 0}));
    const RowColour others[] = {ScanStatusColour(0), ScanStatusColour(1), ScanStatusColour(4)};
    rows->Insert(1);
    rows->Update(0, ScanRowText{true, "complete", "2026-12-17 09:00:00", complete});
    for (unsigned i = 0; i < std::size(others); ++i)
    {
        rows->Insert(2 + i);
        rows->Update(1 + i, ScanRowText{true, "other", "2026-12-17 09:00:00", others[i]});
    }

    for (const bool dark : {false, true})
    {
        SCOPED_TRACE(dark ? "dark theme" : "light theme");
        std::optional<test::DarkTheme> theme;
        if (dark)
        {
            theme.emplace();
            ASSERT_TRUE(theme->Applied()) << "GTK's settings are out of reach";
        }
        Pump();
        const wxColour background = wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX);
        ASSERT_EQ(Luminance(background) < 0.5, dark) << "the list's background is " << Text(background);
        const wxColour text = Drawn(0);
        EXPECT_GT(std::abs(Luminance(text) - Luminance(background)), 0.5)
            << Text(text) << " on " << Text(background);
        EXPECT_EQ(Text(text), Text(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT)));
        for (unsigned i = 0; i < std::size(others); ++i)
            EXPECT_EQ(Text(Drawn(1 + i)), Text(wxColour(others[i][0], others[i][1], others[i][2]))) << "row " << 1 + i;
    }
}

} // namespace
} // namespace qel
