// The scan list's rows as the list draws them.
#include <gtest/gtest.h>

#include <wx/settings.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>

#include "App/Node/ComparisonNode.h"
#include "App/Project/ScanListRows.h"
#include "GUI/Project/ScanListModel.h"
#include "support/ContrastRatio.h"
#include "support/DarkTheme.h"
#include "support/WxTest.h"

namespace qel {
namespace {

// The hue in degrees; none for a grey.
std::optional<double> Hue(const wxColour& colour)
{
    const int r = colour.Red();
    const int g = colour.Green();
    const int b = colour.Blue();
    const int high = std::max({r, g, b});
    const int chroma = high - std::min({r, g, b});
    if (chroma == 0)
        return std::nullopt;
    double sixths = high == r ? std::fmod(double(g - b) / chroma + 6.0, 6.0)
                  : high == g ? double(b - r) / chroma + 2.0
                              : double(r - g) / chroma + 4.0;
    return sixths * 60.0;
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

// The status colours were chosen for a light list. On a dark theme's list
// complete scans, drawn in black, could not be read at all, comparisons read
// at 1.3:1 and failed scans at 2.3:1. There every colour a row takes is
// drawn at 4.5:1 at least against the list's background, in its own hue
// (black in the theme's text colour); a light theme's list draws them all as
// they are.
TEST_F(ScanListModelTest, EveryRowColourReadsOnADarkThemesListInItsHue)
{
    ComparisonNode comparisons;
    struct Case
    {
        const char* row;
        RowColour colour;
    };
    const Case cases[] = {
        {"no status", ScanStatusColour(0)},
        {"scanning", ScanStatusColour(1)},
        {"complete", ScanStatusColour(2)},
        {"status 3", ScanStatusColour(3)},
        {"failed", ScanStatusColour(4)},
        {"status 5", ScanStatusColour(5)},
        {"unknown status", ScanStatusColour(9)},
        {"scan gone", ScanRowText{}.colour},
        {"comparison", MakeScanRowText(comparisons, 1).colour},
    };
    ASSERT_EQ(cases[2].colour, (RowColour{0, 0, 0}));
    ASSERT_EQ(cases[8].colour, (RowColour{0, 64, 128}));
    for (unsigned row = 0; row < std::size(cases); ++row)
    {
        rows->Insert(row + 1);
        rows->Update(row, ScanRowText{true, cases[row].row, "2026-12-17 09:00:00", cases[row].colour});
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
        ASSERT_EQ(test::ContrastRatio(background, *wxWHITE) > test::ContrastRatio(background, *wxBLACK), dark)
            << "the list's background is " << Text(background);
        for (unsigned row = 0; row < std::size(cases); ++row)
        {
            const Case& c = cases[row];
            SCOPED_TRACE(c.row);
            const wxColour given(c.colour[0], c.colour[1], c.colour[2]);
            EXPECT_EQ(Text(rows->GetColour(row)), Text(given)) << "the row's own colour changed";
            const wxColour drawn = Drawn(row);
            if (!dark)
            {
                EXPECT_EQ(Text(drawn), Text(given));
                continue;
            }
            EXPECT_GE(test::ContrastRatio(drawn, background), 4.5) << Text(drawn) << " on " << Text(background);
            if (c.colour == RowColour{0, 0, 0})
            {
                EXPECT_EQ(Text(drawn), Text(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT)));
                continue;
            }
            const auto hue = Hue(given);
            const auto drawnHue = Hue(drawn);
            ASSERT_EQ(hue.has_value(), drawnHue.has_value()) << Text(drawn) << " for " << Text(given);
            if (hue)
            {
                EXPECT_NEAR(std::remainder(*drawnHue - *hue, 360.0), 0.0, 2.0)
                    << Text(drawn) << " for " << Text(given);
            }
            // Lightened no further than reading asks: a colour that reads
            // stays as it is.
            if (test::ContrastRatio(given, background) >= 4.5)
            {
                EXPECT_EQ(Text(drawn), Text(given));
            }
            else
            {
                EXPECT_LT(test::ContrastRatio(drawn, background), 5.0) << Text(drawn);
            }
        }
    }
}

} // namespace
} // namespace qel
