/*
 * Drives the live tracking page and the camera snapshot dialog with synthetic cameras, so that no
 * hardware is needed. The base fixture supplies windows, an OpenGL context and scripted message
 * boxes: a test sets `answer` beforehand and reads `questions` or `informed` afterwards. Tests
 * change controls or call handlers directly, then check the parameters, the camera or the pixels
 * drawn. Frames arrive asynchronously, so a test that needs a picture pumps events until the
 * camera has delivered one.
 */
#include "PositionerTest.h"

#include <opencv2/core.hpp>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/slider.h>

#include "App/Node/Spatial/SpatialNode.h"
#include "GUI/Graphics/GraphicsWindow.h"
#include "GUI/Positioner/CameraImportDialog.h"
#include "GUI/Positioner/LiveTrackingParametersPanel.h"
#include "GUI/Positioner/NodePropertiesLiveTrackingPanel.h"
#include "RVL/Device/Camera/Camera.h"
#include "RVL/Device/Camera/CameraProbeDetector.h"
#include "RVL/Device/Camera/SyntheticCamera.h"
#include "RVL/Device/Scanner/LiveTracking/LiveTrackingParameters.h"
#include "RVL/Graphics/ImageTexture.h"
#include "support/WxEvents.h"
#include "support/AtSourceRoot.h"
#include "support/SavePicture.h"

namespace qel {
namespace {

// Setting a wxSlider's value from code sends no event, so the handlers would miss the change. The
// event is therefore built by hand and processed at once: its effects are in place when the call
// returns.
void Slide(wxSlider* slider, int value)
{
    slider->SetValue(value);
    wxCommandEvent event(wxEVT_SLIDER, slider->GetId());
    event.SetEventObject(slider);
    event.SetInt(value);
    slider->GetEventHandler()->ProcessEvent(event);
}

// A blue picture with a white square in its middle.
cv::Mat TestFrame()
{
    // OpenCV takes rows before columns and stores blue first, so this is 640 wide and 480 high,
    // with blue 200, green 60 and red 20.
    cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(200, 60, 20));
    frame(cv::Rect(280, 200, 80, 80)).setTo(cv::Scalar(255, 255, 255));
    return frame;
}

// Offers two cameras with equal pictures, so tests tell them apart by key, name or identity, not
// by pixels. The node starts without scanner parameters.
class LiveTracking : public test::PositionerTest
{
protected:
    void SetUp() override
    {
        PositionerTest::SetUp();
        cameras.cameras->Add("/dev/test-camera", "Bench camera", TestFrame());
        cameras.cameras->Add("/dev/test-other", "Other camera", TestFrame());
    }

    // Pumps until the camera has delivered a frame.
    static bool WaitForFrame(const std::shared_ptr<Camera>& camera)
    {
        // A null camera fails at once instead of pumping until the time runs out; a frame time of
        // 0 counts as no frame yet.
        return camera && PumpUntil([&] { return camera->GetFrameTime() != 0; });
    }

    test::AtSourceRoot atRoot;
    test::SyntheticCameraFixture cameras;
    std::shared_ptr<SpatialNode> node = std::make_shared<SpatialNode>();
};

// Slider positions count up from an exposure of -10: position 0 is -10, 3 is -7 and 7 is -3.
TEST_F(LiveTracking, ExposureSliderShowsAndStoresTheOffsetValue)
{
    // The parent window owns the page and deletes it, hence the bare `new` here and in the other
    // tests.
    auto* page = new NodePropertiesLiveTrackingPanel(Frame(900, 600), *node);
    wxSlider* slider = page->GetParametersPanel()->GetExposureSlider();
    EXPECT_EQ(slider->GetValue(), 3);
    Slide(slider, 0);
    EXPECT_FLOAT_EQ(page->GetParameters().exposure, -10.0f);
    Slide(slider, 7);
    EXPECT_FLOAT_EQ(page->GetParameters().exposure, -3.0f);
    EXPECT_EQ(node->scannerParameters, nullptr) << "the node changes only when the dialog applies";

    auto stored = std::make_unique<LiveTrackingParameters>();
    stored->exposure = -5.5f;
    stored->alternateProbe = true;
    node->scannerParameters = std::move(stored);
    auto* reopened = new NodePropertiesLiveTrackingPanel(frame, *node);
    // -5.5 lies 4.5 steps above -10; the slider holds whole numbers only and shows 4.
    EXPECT_EQ(reopened->GetParametersPanel()->GetExposureSlider()->GetValue(), 4);
    EXPECT_EQ(reopened->GetParametersPanel()->GetProbeModel()->GetSelection(), 1);
}

TEST_F(LiveTracking, PagesOnOneCameraShareItsDetectorAndNoneBlanksThePreview)
{
    // Kind and key must be on the node before the pages are built, since the pages take their
    // camera from it.
    node->scannerKind = ScannerKind::LiveTracking;
    node->scannerKey = "/dev/test-camera";
    wxFrame* window = Frame(900, 600);
    auto* first = new NodePropertiesLiveTrackingPanel(window, *node);
    auto* second = new NodePropertiesLiveTrackingPanel(window, *node);
    const auto detector = first->GetParametersPanel()->GetDetector();
    ASSERT_NE(detector, nullptr);
    EXPECT_EQ(second->GetParametersPanel()->GetDetector(), detector);
    EXPECT_EQ(first->GetCameraChoice()->GetValue(), "Bench camera");
    // The slider's value reaches the camera as soon as the detector is set.
    EXPECT_FLOAT_EQ(detector->GetCamera()->GetExposure(), -7.0f);
    Slide(first->GetParametersPanel()->GetExposureSlider(), 5);
    EXPECT_FLOAT_EQ(detector->GetCamera()->GetExposure(), -5.0f);

    LiveTrackingParametersPanel* preview = first->GetParametersPanel();
    // The preview can make its texture only from a delivered frame, so the wait comes before the
    // drawing.
    ASSERT_TRUE(WaitForFrame(detector->GetCamera()));
    const Image picture =
        RenderPicture(*preview->GetPreview(), {400, 300}, [&] { preview->DrawPreview(400, 300); });
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", picture, "live_tracking_preview");
    ASSERT_NE(preview->GetFrameTexture(), nullptr);
    // Letter-boxed: 400 x 300 holds the 640 x 480 frame exactly.
    const std::uint8_t* middle = picture.GetData() + (150 * 400 + 200) * 3;
    // Three bytes per pixel, row times width plus column. The frame shrinks by 400/640 = 0.625,
    // which puts the white square at columns 175 to 225 and rows 125 to 175: (200, 150) falls
    // inside it and (20, 20) on the blue.
    const std::uint8_t* blue = picture.GetData() + (20 * 400 + 20) * 3;
    EXPECT_GT(middle[0], 240);
    // The picture is red first, unlike the camera's frame, so blue is at index 2.
    EXPECT_GT(blue[2], 150);
    EXPECT_LT(blue[0], 60);

    // Entry 0 of the page's list means no camera, whereas in the snapshot dialog it is already the
    // first camera.
    test::Choose(first->GetCameraChoice(), 0);
    EXPECT_EQ(first->GetCameraKey(), "");
    EXPECT_EQ(preview->GetDetector(), nullptr);
    EXPECT_EQ(preview->GetFrameTexture(), nullptr);
    EXPECT_EQ(second->GetParametersPanel()->GetDetector(), detector) << "the other page keeps its preview";

    first->ApplyToNode();
    // Applying without a camera clears the key but keeps the kind.
    EXPECT_EQ(node->scannerKind, ScannerKind::LiveTracking);
    EXPECT_EQ(node->scannerKey, "");
}

TEST_F(LiveTracking, HelpShowsTheAdvice)
{
    auto* page = new NodePropertiesLiveTrackingPanel(Frame(900, 600), *node);
    wxCommandEvent click;
    page->GetParametersPanel()->OnHelp(click);
    ASSERT_EQ(informed.size(), 1u);
    // The scripted box records the caption, a bar, then the text.
    EXPECT_TRUE(informed[0].StartsWith("Live Tracking Help|Live Tracking\n\n"));
}

TEST_F(LiveTracking, LiveTrackingPageOnScreen)
{
    node->scannerKind = ScannerKind::LiveTracking;
    node->scannerKey = "/dev/test-camera";
    wxFrame* window = Frame(900, 560);
    auto* page = new NodePropertiesLiveTrackingPanel(window, *node);
    // The page must be given a frame before it is shown, or the paints counted next could pass
    // without a texture.
    ASSERT_TRUE(WaitForFrame(page->GetParametersPanel()->GetDetector()->GetCamera()));
    ASSERT_TRUE(ShowAndWaitForPaints(*window, *page->GetParametersPanel()->GetPreview()));
    EXPECT_NE(page->GetParametersPanel()->GetFrameTexture(), nullptr);
    SaveScreenshotIfAsked(*window, "live_tracking_page");
}

// Calls the dialog's handler directly, without a modal loop; the confirmation goes to the scripted
// prompt, which returns `answer`.
class Snapshot : public LiveTracking
{
protected:
    void ClickTake(CameraImportDialog& dialog)
    {
        wxCommandEvent click;
        dialog.TakeSnapshot(click);
    }
};

TEST_F(Snapshot, YesReturnsTheFrameAndNoResumesThePreview)
{
    CameraImportDialog dialog(nullptr);
    ClickTake(dialog);
    EXPECT_TRUE(questions.empty()) << "nothing to take before a camera is chosen";

    test::Choose(dialog.GetCameraChoice(), 0);
    ASSERT_TRUE(WaitForFrame(dialog.GetCamera()));
    answer = false;
    ClickTake(dialog);
    // Exactly one question also proves that the earlier click, without a camera, asked nothing.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].caption, "Confirm snapshot");
    EXPECT_EQ(questions[0].text, "Would you like to import this snapshot?");
    EXPECT_FALSE(dialog.IsFrozen());
    EXPECT_EQ(dialog.GetSnapshot(), nullptr);

    answer = true;
    ClickTake(dialog);
    ASSERT_NE(dialog.GetSnapshot(), nullptr);
    // The snapshot has the camera's full frame size, whatever the size of the preview.
    EXPECT_EQ(dialog.GetSnapshot()->GetWidth(), 640);
    EXPECT_EQ(dialog.GetSnapshot()->GetHeight(), 480);
    EXPECT_EQ(dialog.GetReturnCode(), wxID_OK);
}

TEST_F(Snapshot, TwoDialogsOnOneCameraShareItAndTheChoiceSwitchesIt)
{
    CameraImportDialog first(nullptr);
    CameraImportDialog second(nullptr);
    test::Choose(first.GetCameraChoice(), 0);
    test::Choose(second.GetCameraChoice(), 0);
    ASSERT_NE(first.GetCamera(), nullptr);
    EXPECT_EQ(first.GetCamera(), second.GetCamera());
    test::Choose(second.GetCameraChoice(), 1);
    EXPECT_NE(second.GetCamera(), first.GetCamera());
    // The list follows the order of the camera names, so entry 1 must open the second of them.
    EXPECT_EQ(second.GetCamera()->GetName(), Camera::GetCameraNames()[1].first);
}

TEST_F(Snapshot, PreviewOnScreen)
{
    CameraImportDialog dialog(nullptr);
    test::Choose(dialog.GetCameraChoice(), 0);
    ASSERT_TRUE(WaitForFrame(dialog.GetCamera()));
    ASSERT_TRUE(ShowAndWaitForPaints(dialog, *dialog.GetPreview()));
    EXPECT_NE(dialog.GetPreviewTexture(), nullptr);
    SaveScreenshotIfAsked(dialog, "camera_snapshot_dialog");
    dialog.Hide();
}

} // namespace
} // namespace qel
