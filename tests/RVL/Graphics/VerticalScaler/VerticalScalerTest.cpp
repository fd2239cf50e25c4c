// The colour scale drawn on the headless context: its layout, labels,
// handles and the rules by which the displayed range follows the data.
#include "RVL/Graphics/VerticalScaler/VerticalScaler.h"

#include "RVL/Filesystem/Locations.h"
#include "RVL/Graphics/DrawingTarget.h"
#include "RVL/Graphics/Font.h"
#include "RVL/Graphics/Mesh.h"
#include "RVL/Graphics/Text.h"
#include "support/AtSourceRoot.h"
#include "support/LogCapture.h"
#include "support/SavePicture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qel {
namespace {

using test::PixelNear;

// A bar whose inner rectangle is 300 pixels high: U = 44, L = 264.
class VerticalScalerTest : public test::DrawingTest
{
protected:
    void SetUp() override
    {
        test::DrawingTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Fresh();
    }

    void Fresh()
    {
        scaler = std::make_unique<VerticalScaler>();
        scaler->SetPosition({0, 0});
        scaler->SetSize({48, 308});
        changed = scaler->Changed.connect([this] { ++changes; });
        moved = scaler->RangeChanged.connect([this] { ++rangeChanges; });
    }

    Image Draw()
    {
        Begin(48, 308);
        scaler->Draw();
        return Finish();
    }

    // Grabs a handle at its middle and drags it so that its line lands on
    // `y` (fractional pixels allowed), then lets go.
    void DragLineTo(int handle, float y)
    {
        const auto r = handle == VerticalScaler::MaximumHandle ? scaler->GetMaximumHandleRect()
                                                               : scaler->GetMinimumHandleRect();
        const Vector<float, 2> grab{r.x + r.w / 2, r.y + r.h / 2};
        scaler->OnMouseMove(grab);
        scaler->OnMouseDown(0);
        ASSERT_EQ(scaler->GetGrabbedHandle(), handle);
        const float line = handle == VerticalScaler::MaximumHandle ? scaler->GetUpperLine() : scaler->GetLowerLine();
        scaler->OnMouseMove({grab.x, grab.y + (y - line)});
        scaler->OnMouseUp(0);
        Draw();
    }

    // Data (-80, -20) shown as (-60, -30), held by hand.
    void HandSetRange()
    {
        scaler->SetDataRange(-80, -20);
        Draw();
        const float u = scaler->GetUpperLimit(), l = scaler->GetLowerLimit();
        DragLineTo(VerticalScaler::MaximumHandle, u + (l - u) * (10.0f / 60.0f));
        DragLineTo(VerticalScaler::MinimumHandle, u + (l - u) * (40.0f / 60.0f));
    }

    test::AtSourceRoot root;
    std::unique_ptr<VerticalScaler> scaler;
    int changes = 0;
    int rangeChanges = 0;
    boost::signals2::scoped_connection changed;
    boost::signals2::scoped_connection moved;
};

TEST_F(VerticalScalerTest, NewScalerShowsZeroToHundredWithGradientBetweenTheHandles)
{
    const Image image = Draw();
    test::SavePictureIfAsked("RVL_SCALER_PICTURES", image, "scale_with_labels");
    EXPECT_EQ(scaler->GetRange(), (std::pair{0.0f, 100.0f}));
    EXPECT_EQ(scaler->GetLabels()[0], "100.0");
    EXPECT_EQ(scaler->GetLabels()[1], "0.0");
    // With the full range the handles fill the top and bottom 40 pixels.
    EXPECT_FLOAT_EQ(scaler->GetMaximumHandleRect().y, 4);
    EXPECT_FLOAT_EQ(scaler->GetMinimumHandleRect().y, 264);
    EXPECT_EQ(scaler->GetBarMesh()->GetDrawCount(), 102u);
    EXPECT_EQ(scaler->GetFrameMesh()->GetDrawCount(), 24u);
    // The frame is white; the gradient runs from pink under the upper line
    // to blue above the lower one.
    EXPECT_TRUE(PixelNear(image, 2, 150, {255, 255, 255, 255}));
    EXPECT_TRUE(PixelNear(image, 24, 45, {255, 0, 128, 255}, 12));
    EXPECT_TRUE(PixelNear(image, 24, 262, {0, 0, 255, 255}, 12));
}

// On a screen of twice the pixels each way (a display scale of 2) the
// window gives the scale twice the pixels and the scale itself: frame,
// handles and labels take twice the pixels, so it looks as at 100 %.
TEST_F(VerticalScalerTest, AtTwiceTheScaleFrameHandlesAndLabelsAreTwiceAsLarge)
{
    scaler->SetDataRange(-80, -20);
    Draw();
    const auto oneHandle = scaler->GetMaximumHandleRect();
    const auto oneInner = scaler->GetInnerRect();
    ASSERT_TRUE(scaler->GetLabelText());
    const float oneFont = scaler->GetLabelText()->GetFont()->GetPixelSize();

    Fresh();
    scaler->SetDpiScale(2);
    scaler->SetSize({96, 616});
    scaler->SetDataRange(-80, -20);
    Begin(96, 616);
    scaler->Draw();
    const Image image = Finish();
    test::SavePictureIfAsked("RVL_SCALER_PICTURES", image, "scale_at_twice_the_scale");
    const auto handle = scaler->GetMaximumHandleRect();
    const auto inner = scaler->GetInnerRect();
    EXPECT_EQ(inner.x, 2 * oneInner.x);
    EXPECT_EQ(inner.w, 2 * oneInner.w);
    EXPECT_EQ(inner.h, 2 * oneInner.h);
    EXPECT_EQ(handle.y, 2 * oneHandle.y);
    EXPECT_EQ(handle.h, 2 * oneHandle.h);
    EXPECT_EQ(scaler->GetLowerLimit() - scaler->GetUpperLimit(), 2 * (308 - 8 - 80));
    ASSERT_TRUE(scaler->GetLabelText());
    EXPECT_EQ(scaler->GetLabelText()->GetFont()->GetPixelSize(), 2 * oneFont);
    // The frame is four pixels wide, four in from the edge.
    EXPECT_TRUE(PixelNear(image, 1, 300, {0, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(image, 4, 300, {255, 255, 255, 255}));
    EXPECT_TRUE(PixelNear(image, 7, 300, {255, 255, 255, 255}));
    EXPECT_TRUE(PixelNear(image, 88, 300, {255, 255, 255, 255}));
    EXPECT_TRUE(PixelNear(image, 91, 300, {255, 255, 255, 255}));
    EXPECT_TRUE(PixelNear(image, 92, 300, {0, 0, 0, 255}));
    EXPECT_FALSE(PixelNear(image, 8, 300, {255, 255, 255, 255}));
}

TEST_F(VerticalScalerTest, WithoutALoadableFontTheScaleIsDrawnWithoutLabelsAndSaysSoOnce)
{
    if (!FindFontFile(GetFontsDirectory(), "ARIAL").empty())
        GTEST_SKIP() << "this user's fonts folder has the label font";
    // A working folder without "assets/fonts" leaves no font to load.
    struct InFolder
    {
        std::filesystem::path previous = std::filesystem::current_path();
        explicit InFolder(const std::string& folder) { std::filesystem::current_path(folder); }
        ~InFolder() { std::filesystem::current_path(previous); }
    };
    test::TempDir empty;
    test::LogCapture log;
    Image image;
    {
        InFolder in(empty.Path());
        ASSERT_NO_THROW(image = Draw());
        scaler->SetDataRange(-50, 10);
        ASSERT_NO_THROW(Draw());
        ASSERT_NO_THROW(Draw());
    }
    // Setting RVL_SCALER_PICTURES to a folder keeps the picture.
    test::SavePictureIfAsked("RVL_SCALER_PICTURES", image, "scale_without_label_font");
    EXPECT_EQ(log.Count("\"ARIAL\""), 1u) << log.Text();
    EXPECT_EQ(scaler->GetLabels()[0], "10.0");
    // The frame and the gradient are there all the same.
    EXPECT_TRUE(PixelNear(image, 2, 150, {255, 255, 255, 255}));
    EXPECT_TRUE(PixelNear(image, 24, 45, {255, 0, 128, 255}, 12));
    EXPECT_TRUE(PixelNear(image, 24, 262, {0, 0, 255, 255}, 12));
}

TEST_F(VerticalScalerTest, HandSetRangePutsLinesAtFractionalPositions)
{
    HandSetRange();
    const float u = scaler->GetUpperLimit();
    EXPECT_FLOAT_EQ(u, 44);
    EXPECT_FLOAT_EQ(scaler->GetLowerLimit(), 264);
    EXPECT_NEAR(scaler->GetRange().first, -60, 1e-3);
    EXPECT_NEAR(scaler->GetRange().second, -30, 1e-3);
    EXPECT_NEAR(scaler->GetUpperLine() - u, 36.67, 0.01);
    EXPECT_NEAR(scaler->GetLowerLine() - u, 146.67, 0.01);
    EXPECT_EQ(scaler->GetLabels()[0], "-30.0");
    EXPECT_EQ(scaler->GetLabels()[1], "-60.0");
    EXPECT_TRUE(scaler->IsRangeManual());
}

TEST_F(VerticalScalerTest, DragsStopAtTheOtherLineAndAtTheDataBounds)
{
    HandSetRange();
    struct Case
    {
        int handle;
        float y;
        std::pair<float, float> range;
    };
    const Case cases[] = {
        {VerticalScaler::MaximumHandle, 1000, {-60, -60}}, // below the lower line
        {VerticalScaler::MaximumHandle, -1000, {-60, -20}}, // above the bar
        {VerticalScaler::MinimumHandle, -1000, {-20, -20}}, // above the upper line
        {VerticalScaler::MinimumHandle, 1000, {-80, -20}},  // below the bar
    };
    for (const Case& c : cases)
    {
        DragLineTo(c.handle, c.y);
        EXPECT_NEAR(scaler->GetRange().first, c.range.first, 1e-3) << c.handle << " to " << c.y;
        EXPECT_NEAR(scaler->GetRange().second, c.range.second, 1e-3) << c.handle << " to " << c.y;
    }
}

TEST_F(VerticalScalerTest, DataRangeAfterDragKeepsFollowsOrPushesTheBounds)
{
    struct Case
    {
        const char* what;
        std::pair<float, float> data;
        std::pair<float, float> shown;
        int rangeSignals;
    };
    const Case cases[] = {
        {"wider range keeps a hand-set range inside it", {-100, 0}, {-60, -30}, 0},
        {"both bounds pushed into a narrower range", {-50, -40}, {-50, -40}, 1},
        {"range above the shown one pushes both to its minimum", {0, 10}, {0, 0}, 1},
    };
    for (const Case& c : cases)
    {
        Fresh();
        HandSetRange();
        changes = rangeChanges = 0;
        scaler->SetDataRange(c.data.first, c.data.second);
        EXPECT_NEAR(scaler->GetRange().first, c.shown.first, 1e-3) << c.what;
        EXPECT_NEAR(scaler->GetRange().second, c.shown.second, 1e-3) << c.what;
        EXPECT_EQ(rangeChanges, c.rangeSignals) << c.what;
        EXPECT_EQ(changes, 1) << c.what;
        Draw();
        EXPECT_NEAR(scaler->GetRange().first, c.shown.first, 1e-3) << c.what << " after drawing";
    }

    // A bound that sat on the old data bound follows the new one.
    Fresh();
    HandSetRange();
    DragLineTo(VerticalScaler::MinimumHandle, 10000);
    ASSERT_NEAR(scaler->GetRange().first, -80, 1e-3);
    scaler->SetDataRange(-90, -20);
    EXPECT_EQ(scaler->GetRange(), (std::pair{-90.0f, scaler->GetRange().second}));
    EXPECT_NEAR(scaler->GetRange().second, -30, 1e-3);
}

TEST_F(VerticalScalerTest, SameOrUnusableDataRangeChangesNothing)
{
    scaler->SetDataRange(0, 100);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    scaler->SetDataRange(inf, inf);
    scaler->SetDataRange(nan, 5);
    scaler->SetDataRange(-3, -3);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(scaler->GetDataRange(), (std::pair{0.0f, 100.0f}));
}

TEST_F(VerticalScalerTest, HoverInWithinAndOutSignalsEachStepAndNothingWhenNoneWasHovered)
{
    Draw();
    const auto r = scaler->GetMaximumHandleRect();
    scaler->OnMouseMove({24, 150}); // over the gradient: nothing hovered before
    EXPECT_EQ(changes, 0);
    scaler->OnMouseMove({r.x + 5, r.y + 5});
    EXPECT_EQ(scaler->GetHoveredHandle(), VerticalScaler::MaximumHandle);
    EXPECT_EQ(changes, 1);
    scaler->OnMouseMove({r.x + 6, r.y + 20});
    EXPECT_EQ(changes, 2);
    scaler->OnMouseMove({24, 150});
    EXPECT_EQ(scaler->GetHoveredHandle(), VerticalScaler::NoHandle);
    EXPECT_EQ(changes, 3);
    scaler->OnMouseMove({24, 151});
    EXPECT_EQ(changes, 3);
    const auto m = scaler->GetMinimumHandleRect();
    scaler->OnMouseMove({m.x + 1, m.y + 1});
    EXPECT_EQ(scaler->GetHoveredHandle(), VerticalScaler::MinimumHandle);
    // Releasing with nothing grabbed is no change.
    scaler->OnMouseUp(0);
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(rangeChanges, 0);
}

} // namespace
} // namespace qel
