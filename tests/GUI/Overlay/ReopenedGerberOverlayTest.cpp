// A real Gerber layer imported into a project, resized over the grid, saved
// to a project file and opened again: whichever window draws it first after
// Open (the node's cell grid, its overlay editor, the spatial map flat or in
// three dimensions),
// it draws the very pixels it drew right after the import, when the
// overlay list drew it first. RVL_SAVE_PICTURES=<folder> keeps screenshots
// of the windows and their pictures.
#include "OverlayWindowTest.h"

#include "App/Node/RootNode.h"
#include "App/Overlay/GerberOverlay.h"
#include "App/Project/Project.h"
#include "App/Project/ProjectUi.h"
#include "GUI/Graphics/InteractiveWindow.h"
#include "GUI/Graphics/SharedGLContext.h"
#include "GUI/Overlay/OverlayImport.h"
#include "GUI/Overlay/OverlayListPainter.h"
#include "GUI/Overlay/ScannerOverlayDesignWindow.h"
#include "GUI/Positioner/LinkoraParametersCanvas.h"
#include "GUI/Positioner/LinkoraParametersPanel.h"
#include "GUI/Views/SpatialView.h"
#include "GUI/Views/ViewTestSupport.h"
#include "RVL/Graphics/Canvas.h"
#include "RVL/Graphics/CanvasDrawingScope.h"
#include "support/AtSourceRoot.h"
#include "support/Display.h"
#include "support/GerberExampleFiles.h"
#include "support/SavePicture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <wx/sizer.h>

#include <cstring>
#include <fstream>
#include <string>

// Xlib's macros clash with names of the toolkit and the tests: it comes last.
#include "support/XScreenGrab.h"
#undef Status
#undef None
#undef Bool

namespace qel::test {
namespace {

// The top copper of a real board, wider than it is high.
constexpr const char* kLayer = "dan/top.gbx";

// Answers the save dialog with the test's file.
class FileNameUi final : public ProjectUi
{
public:
    void ShowMessage(std::string_view text, std::string_view, MessageIcon) override { messages.emplace_back(text); }
    SaveChangesAnswer AskSaveChanges(std::string_view, std::string_view) override { return SaveChangesAnswer::No; }
    std::optional<std::string> AskSaveFileName(std::string_view, std::string_view, std::string_view) override
    {
        return fileName;
    }
    std::string fileName;
    std::vector<std::string> messages;
};

class ReopenedGerberOverlayTest : public OverlayWindowTest
{
protected:
    void SetUp() override
    {
        OverlayWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SetProjectUi(&ui);
        std::optional<std::string> text;
        for (const GerberExampleFile& file : GerberExampleFiles())
            if (file.name == kLayer)
                text = ReadGerberExample(file);
        if (!text) {
            if (GerberExamplesRequired())
                GTEST_FAIL() << GerberExamplesAbsent();
            GTEST_SKIP() << GerberExamplesAbsent();
        }
        const std::string path = dir / "top.gbr";
        std::ofstream(path, std::ios::binary) << *text;
        ASSERT_TRUE(context->MakeCurrentOnHost());

        // Imported as the overlay dialog does, whose list then paints it.
        imported = std::dynamic_pointer_cast<GerberOverlay>(ImportOverlayFile(path, 16384));
        ASSERT_NE(imported, nullptr);
        Project project;
        project.AddOverlay(imported);
        const OverlayList list{imported};
        const auto canvas = std::make_shared<Canvas>(Vector<int, 2>{400, 600}, 4, PixelFormat::UInt8);
        {
            const CanvasDrawingScope scope(canvas);
            Graphics::SetOrtho2D({400, 600});
            PaintOverlayList({400, 600}, list, nullptr, 0, {0.94f, 0.94f, 0.94f, 1.0f});
            Graphics::Flush();
        }
        const auto board = imported->GetBoardSize();
        ASSERT_GT(board[0], board[1]);
        ASSERT_NE(imported->GetSize(), (std::array<float, 2>{32, 32}));
        // Then the user stretches it over the node's grid and saves.
        placement = {{0.015f, 0.0225f, 0.0f}, {board[0] * 1.6f, board[1] * 0.9f, 0.0f}, 0.0f};
        auto& defaults = project.GetRoot()->scannerDefaults[0];
        defaults.overlay = imported;
        defaults.placement = placement;
        ui.fileName = dir / "board.rvl";
        ASSERT_TRUE(project.SaveAs());
    }

    void TearDown() override
    {
        OverlayWindowTest::TearDown();
        SetProjectUi(nullptr);
    }

    // The project as Open reads it: its layer is text until drawn.
    std::shared_ptr<GerberOverlay> Reopen()
    {
        EXPECT_TRUE(reopened.Load(dir / "board.rvl"));
        EXPECT_EQ(reopened.overlays.size(), 1u);
        auto layer = reopened.overlays.empty() ? nullptr
                                                : std::dynamic_pointer_cast<GerberOverlay>(reopened.overlays[0]);
        EXPECT_NE(layer, nullptr);
        EXPECT_EQ(reopened.GetRoot()->scannerDefaults[0].overlay, layer);
        if (layer) {
            EXPECT_EQ(layer->GetSize(), (std::array<float, 2>{32, 32})) << "rendered before any window drew it";
        }
        return layer;
    }

    // The overlay alone, drawn turned and stretched into a clean canvas.
    static Image Alone(Overlay& overlay)
    {
        const auto canvas = std::make_shared<Canvas>(Vector<int, 2>{640, 400}, 4, PixelFormat::UInt8);
        {
            const CanvasDrawingScope scope(canvas);
            Graphics::SetOrtho2D({640, 400});
            Graphics::Clear(0, 0, 0, 255);
            overlay.Draw({20.0f, 30.0f}, 0.1f, {600.0f, 340.0f});
            Graphics::Flush();
        }
        return canvas->GetImage();
    }

    static void ExpectSamePixels(const Image& actual, const Image& expected, const std::string& what)
    {
        ASSERT_EQ(actual.GetWidth(), expected.GetWidth()) << what;
        ASSERT_EQ(actual.GetHeight(), expected.GetHeight()) << what;
        ASSERT_EQ(actual.GetChannels(), expected.GetChannels()) << what;
        std::size_t differing = 0;
        const std::size_t bytes = expected.GetByteSize();
        for (std::size_t i = 0; i < bytes; ++i)
            differing += actual.GetData()[i] != expected.GetData()[i];
        EXPECT_EQ(differing, 0u) << what << ": " << differing << " of " << bytes << " bytes differ";
    }

    // What the screen shows of the window, when pictures are asked for.
    static void SaveScreenshotIfAsked(wxWindow& window, const std::string& name)
    {
        const char* folder = std::getenv("RVL_SAVE_PICTURES");
        if (folder == nullptr || *folder == '\0')
            return;
        const wxRect rect = window.GetScreenRect();
        SavePictureIfAsked("RVL_SAVE_PICTURES", GrabScreenArea(rect.x, rect.y, rect.width, rect.height), name);
    }

    // After the window drew the reopened layer first: the layer alone, and
    // the window's whole picture, are those of the layer as imported.
    template <class WindowPicture, class ShowImported>
    void ExpectAsImported(GerberOverlay& layer, WindowPicture&& picture, ShowImported&& showImported,
                          const std::string& name)
    {
        ExpectSamePixels(Alone(layer), Alone(*imported), name + ": the layer alone");
        const Image drawnFirst = picture();
        showImported();
        const Image asImported = picture();
        SavePictureIfAsked("RVL_SAVE_PICTURES", drawnFirst, name + "_reopened");
        SavePictureIfAsked("RVL_SAVE_PICTURES", asImported, name + "_as_imported");
        ExpectSamePixels(drawnFirst, asImported, name + ": the window");
    }

    AtSourceRoot root;
    TempDir dir;
    FileNameUi ui;
    std::shared_ptr<GerberOverlay> imported;
    OverlayPlacement placement;
    Project reopened;
};

// The grid scissors the overlay to its cells and draws it in window
// pixels: rendered there, the layer kept only the scissored corner and
// the rest stayed blank, for the rest of the session.
TEST_F(ReopenedGerberOverlayTest, TheNodesGridDrawingItFirstDrawsItAsImported)
{
    const auto layer = Reopen();
    ASSERT_NE(layer, nullptr);
    ScannerNodeProperties& properties = reopened.GetRoot()->scannerDefaults[0];
    EXPECT_EQ(properties.placement.size, placement.size);
    auto* panel = new LinkoraParametersPanel(Frame(1280, 720), &reopened, &properties, nullptr);
    LinkoraParametersCanvas* canvas = panel->GetCanvas();
    canvas->SetPointerSource([] { return wxPoint(-100, -100); });
    frame->Show();
    ASSERT_TRUE(PumpUntil([&] { return layer->GetSize() != std::array<float, 2>{32, 32}; }))
        << "the grid never drew the layer";
    Pump();
    SaveScreenshotIfAsked(*frame, "reopened_gerber_grid_screen");

    const auto picture = [&] {
        SharedGLContext::Get()->MakeCurrent(*canvas);
        const wxSize client = canvas->GetClientSize();
        const auto target = std::make_shared<Canvas>(Vector<int, 2>{client.x, client.y}, 3, PixelFormat::UInt8);
        {
            const CanvasDrawingScope scope(target);
            const Vector<float, 2> size{static_cast<float>(client.x), static_cast<float>(client.y)};
            Graphics::SetOrtho2D(size);
            canvas->Render(size);
            Graphics::Flush();
        }
        return target->GetImage();
    };
    ExpectAsImported(*layer, picture, [&] { properties.overlay = imported; }, "reopened_gerber_grid");
}

// The overlay editor of the node draws the layer dimmed over the whole
// window, then clipped to the cells.
TEST_F(ReopenedGerberOverlayTest, TheOverlayEditorDrawingItFirstDrawsItAsImported)
{
    const auto layer = Reopen();
    ASSERT_NE(layer, nullptr);
    const ScannerNodeProperties& properties = reopened.GetRoot()->scannerDefaults[0];
    std::shared_ptr<Overlay> selected = layer;
    OverlayPlacement working = properties.placement;
    auto* editor = new ScannerOverlayDesignWindow(Frame(1280, 720), &selected, &working,
                                                  properties.scannerParameters.get(), nullptr);
    frame->Show();
    ASSERT_TRUE(PumpUntil([&] { return layer->GetSize() != std::array<float, 2>{32, 32}; }))
        << "the editor never drew the layer";
    Pump();
    SaveScreenshotIfAsked(*frame, "reopened_gerber_editor_screen");
    ExpectAsImported(*layer, [&] { return editor->RenderToImage(); }, [&] { selected = imported; },
                     "reopened_gerber_editor");
}

class ReopenedOnTheMapTest : public ReopenedGerberOverlayTest
{
protected:
    // The spatial view of a scan on the node's grid, showing the layer
    // where the node placed it, flat or in three dimensions.
    void DrawOnTheMapFirst(bool view3D, const std::string& name)
    {
        const auto layer = Reopen();
        ASSERT_NE(layer, nullptr);
        auto options = BoardOptions();
        options->overlay = layer;
        options->overlayPlacement = reopened.GetRoot()->scannerDefaults[0].placement;
        options->overlayOpacity = 1.0f;
        options->view3D = view3D ? 1 : 0;
        auto data = std::make_shared<SpatialScanData>();
        WriteCells(*data, 0, kRows);
        Frame(1280, 720);
        auto* view = new SpatialView(frame);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(view, 1, wxEXPAND);
        frame->SetSizer(sizer);
        frame->Show();
        frame->Layout();
        view->SetData(data);
        view->SetViewOptions(options);
        view->WaitForDataAndUpdate();
        ASSERT_TRUE(PumpUntil([&] { return !view->IsUpdatePending(); }));
        ASSERT_TRUE(PumpUntil([&] { return layer->GetSize() != std::array<float, 2>{32, 32}; }))
            << "the map never drew the layer";
        Pump();
        SaveScreenshotIfAsked(*frame, name + "_screen");

        const auto picture = [&] { return view->RenderToImage({1200, 680}, 1); };
        ExpectAsImported(*layer, picture,
                         [&] {
                             options->overlay = imported;
                             options->ISpatialDataViewOptions::changeSignal();
                         },
                         name);
    }
};

// The flat map scissors the overlay to the grid's area, too.
TEST_F(ReopenedOnTheMapTest, TheSpatialMapDrawingItFirstDrawsItAsImported)
{
    DrawOnTheMapFirst(false, "reopened_gerber_map");
}

// The map in three dimensions draws under a perspective with the depth
// test, which the layer's rendering used to switch off for it.
TEST_F(ReopenedOnTheMapTest, TheThreeDimensionalMapDrawingItFirstDrawsItAsImported)
{
    DrawOnTheMapFirst(true, "reopened_gerber_map_3d");
}

} // namespace
} // namespace qel::test
