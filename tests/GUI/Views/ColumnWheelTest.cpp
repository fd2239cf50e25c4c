// The wheel over a scrolled column's controls, for what real wheel mice
// cannot send through the test's X server: the small steps of smooth
// scrolling, a turn back and sideways turns. Real notches over the scan
// view's column are sent in the main frame's tests.
#include "GUI/Views/ColumnWheel.h"

#include "GUI/Graphics/GlWindowTest.h"

#include <gtest/gtest.h>

#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/slider.h>

#include <memory>
#include <vector>

namespace qel {
namespace {

class ColumnWheelTest : public test::GlWindowTest
{
protected:
    // A column of sliders, much taller than its window, that scrolls by
    // lines of 12 pixels.
    void MakeColumn()
    {
        if (frame)
            frame->Destroy();
        Frame(300, 200);
        column = new wxScrolledWindow(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL);
        column->SetScrollRate(0, 12);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        for (int i = 0; i < 20; ++i)
            sizer->Add(new wxSlider(column, wxID_ANY, 50, 0, 100), 0, wxEXPAND | wxBOTTOM, 20);
        column->SetSizer(sizer);
        auto* outer = new wxBoxSizer(wxVERTICAL);
        outer->Add(column, 1, wxEXPAND);
        frame->SetSizer(outer);
        frame->Show();
        frame->Layout();
        column->FitInside();
        Pump();
        ColumnWheel::Route(*column);
    }

    wxSlider* SliderAt(int i) const { return static_cast<wxSlider*>(column->GetChildren()[i]); }

    wxScrolledWindow* column = nullptr;
};

// Also over the slider with the keyboard focus, as the one just dragged
// has it: the turn is the column's all the same.
TEST_F(ColumnWheelTest, TurnsOverAControlScrollTheColumnByTheToolkitsLinesPerNotchWhateverHasTheFocus)
{
    struct Case
    {
        const char* what;
        int start;
        std::vector<int> rotations;
        int lines;
        wxMouseWheelAxis axis = wxMOUSE_WHEEL_VERTICAL;
        bool focused = false;
    };
    const Case cases[] = {
        {"one notch down", 6, {-120}, 9},
        {"one notch up", 6, {120}, 3},
        // A touchpad's tenths of a notch each scroll less than a line.
        {"tenths of a notch add up", 6, std::vector<int>(10, -12), 9},
        {"a turn back starts afresh", 6, {-12, -12, -12, 40}, 5},
        {"up from two lines stops at the top", 2, {120}, 0},
        {"sideways", 6, {-120, 120}, 6, wxMOUSE_WHEEL_HORIZONTAL},
        {"one notch down with the focus", 6, {-120}, 9, wxMOUSE_WHEEL_VERTICAL, true},
        {"tenths of a notch up with the focus", 6, std::vector<int>(10, 12), 3, wxMOUSE_WHEEL_VERTICAL, true},
    };
    for (const Case& c : cases)
    {
        MakeColumn();
        ASSERT_GT(column->GetVirtualSize().y, column->GetClientSize().y + 20 * 12) << c.what;
        wxSlider* slider = SliderAt(1);
        // Before the column is placed: the column brings a control that
        // takes the focus into view. The toolkit says at once that the
        // slider has the focus, but the window system gives it later, and
        // only then is the slider brought into view.
        if (c.focused)
        {
            auto focusEvents = std::make_shared<int>(0);
            slider->Bind(wxEVT_SET_FOCUS, [focusEvents](wxFocusEvent& event) {
                ++*focusEvents;
                event.Skip();
            });
            slider->SetFocus();
            ASSERT_TRUE(PumpUntil([&] { return *focusEvents > 0 && slider->HasFocus(); })) << c.what;
        }
        column->Scroll(0, c.start);
        Pump();
        ASSERT_EQ(column->GetViewStart().y, c.start) << c.what;
        for (const int rotation : c.rotations)
        {
            wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
            wheel.SetEventObject(slider);
            wheel.m_wheelAxis = c.axis;
            wheel.m_wheelRotation = rotation;
            wheel.m_wheelDelta = 120;
            wheel.m_linesPerAction = 3;
            EXPECT_TRUE(slider->ProcessWindowEvent(wheel)) << c.what << ": the turn was left to the slider";
        }
        Pump();
        EXPECT_EQ(column->GetViewStart().y, c.lines) << c.what;
        EXPECT_EQ(slider->GetValue(), 50) << c.what;
    }
}

} // namespace
} // namespace qel
