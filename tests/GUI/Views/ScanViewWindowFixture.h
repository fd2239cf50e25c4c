#pragma once

#include "GUI/Graphics/GlWindowTest.h"
#include "GUI/Views/ScanViewWindow.h"

namespace qel::test {

// A scan view window over the whole of a shown frame, as a project page
// holds one.
class ScanViewWindowFixture : public GlWindowTest
{
protected:
    void TearDown() override
    {
        // The views' processors read the scans: they go first.
        if (window)
            window->ClearView();
        GlWindowTest::TearDown();
    }

    // The window over the whole of the test's frame, shown.
    void ShowScanViewWindow()
    {
        window = new ScanViewWindow(frame, nullptr);
        ShowFilling(*window);
    }

    ScanViewWindow* window = nullptr;
};

} // namespace qel::test
