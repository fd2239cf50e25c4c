/*
 * Writes the shown rows and some rectangles of the project panel's scan list to standard error
 * after right clicks and scrolls, for reading by eye.
 */
#include <gtest/gtest.h>
#include "ProjectPanelFixture.h"
#include <iostream>
namespace qel {
namespace {
TEST_F(ProjectPanelTest, Scratch)
{
    auto node = AddSpatialNode("n");
    MakeScans(node, 40);
    auto dump = [&](const char* what) {
        std::cerr << what << ": shown";
        for (long r : ShownRows()) std::cerr << " " << r;
        const wxRect a = test::DataViewRows(*panel->GetScanList()).Area();
        const wxRect r0 = test::DataViewRows(*panel->GetScanList()).Row(0);
        // Rows count from 0, so 39 is the last of the 40 scans.
        const wxRect r39 = test::DataViewRows(*panel->GetScanList()).Row(39);
        std::cerr << " area " << a.x << "," << a.y << " " << a.width << "x" << a.height << " row0 " << r0.x << "," << r0.y << " " << r0.width << "x" << r0.height
                  << " row39 " << r39.x << "," << r39.y << " " << r39.width << "x" << r39.height << "\n";
    };
    // The handler does nothing, so a right click brings up no menu that would wait for the user.
    ProjectPanel::SetMenuPopup([](wxWindow&, wxMenu&) {});
    dump("start");
    RealRightClick(RowPoint(35));
    dump("right clicked 35");
    RealRightClick(RowPoint(35) + wxPoint(0, 100));
    dump("right clicked below");
    ScrollToRow(0);
    dump("scrolled to 0");
    ScrollToRow(20);
    dump("scrolled to 20");
}
}
}
