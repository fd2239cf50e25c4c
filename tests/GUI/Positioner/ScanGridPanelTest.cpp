#include "PositionerTest.h"

#include <array>
#include <chrono>
#include <fstream>

#include <fmt/format.h>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "App/Node/RootNode.h"
#include "App/Node/ScannerNodeProperties.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/Project.h"
#include "GUI/Positioner/AnyScannerParametersPanel.h"
#include "GUI/Positioner/LinkoraParametersCanvas.h"
#include "GUI/Positioner/LinkoraParametersPanel.h"
#include "GUI/Positioner/NodePropertiesScannerPanel.h"
#include "GUI/Positioner/ScanGridRules.h"
#include "GUI/Properties/NodePropertiesDialog.h"
#include "GUI/StandardNodePropertiesPages.h"
#include "GUI/StandardPagesTestSupport.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2Parameters.h"
#include "RVL/Device/Scanner/NullScannerParameters.h"
#include "support/AtSourceRoot.h"
#include "support/LogCapture.h"
#include "support/SavePicture.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
using State = ScannerCellState;

class ScanGrid : public test::PositionerTest
{
protected:
    LinkoraParametersPanel* MakePanel(std::unique_ptr<ScannerParameters> parameters)
    {
        properties.scannerParameters = std::move(parameters);
        panel = new LinkoraParametersPanel(Frame(1100, 800), nullptr, &properties, nullptr);
        canvas = panel->GetCanvas();
        canvas->SetPointerSource([] { return wxPoint(-100, -100); });
        return panel;
    }

    ScannerGrid& Grid() { return canvas->GetGrid(); }

    // The centre pixel of a cell as the canvas's handlers see it.
    wxPoint PixelOf(Vector<int, 2> cell)
    {
        SharedGLContext::Get()->MakeCurrent(*canvas);
        const Vector<float, 2> p = Grid().CellToPixel(cell);
        const Vector<float, 2> s = Grid().GetCellSize();
        return {static_cast<int>(p.x + s.x / 2), static_cast<int>(p.y + s.y / 2)};
    }

    void Mouse(wxEventType type, wxPoint at)
    {
        wxMouseEvent event(type);
        event.SetPosition(at);
        event.SetEventObject(canvas);
        canvas->GetEventHandler()->ProcessEvent(event);
    }

    int CountSelected()
    {
        int n = 0;
        const auto& states = Grid().GetStates();
        for (std::size_t i = 0; i < states.CellCount(); ++i)
            n += states.Data()[i] == State::Selected ? 1 : 0;
        return n;
    }

    static std::unique_ptr<DobotMagicianE6Parameters> E6WithMap()
    {
        auto parameters = std::make_unique<DobotMagicianE6Parameters>();
        parameters->cellStates.Resize(77, 77, State::Unselected);
        parameters->cellStates.At(0, 0) = State::OutOfRangeKinematics;
        return parameters;
    }

    // Fonts and shaders lie under the repository's root.
    test::AtSourceRoot atRoot;
    ScannerNodeProperties properties;
    LinkoraParametersPanel* panel = nullptr;
    LinkoraParametersCanvas* canvas = nullptr;
};

// The grid's dialog takes its height from the display it opens on: on
// this test's screen of 1024 lines its full 900 pixels, and no more than
// the display holds less room for a title bar and the desktop's panel,
// lying on it. It was 640 high on every screen, sized for the smallest.
TEST_F(ScanGrid, DialogTakesItsHeightFromTheDisplayItOpensOn)
{
    Frame(400, 300)->Show();
    auto* dialog = new wxDialog(frame, wxID_ANY, "Scanner", wxDefaultPosition, wxDefaultSize,
                                wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    properties.scannerParameters = std::make_unique<LinkoraV2Parameters>();
    panel = new LinkoraParametersPanel(dialog, nullptr, &properties, nullptr);
    const int display = wxDisplay::GetFromWindow(frame);
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    const wxSize expected(std::min(1150, area.width), std::min(900, area.height - 80));
    dialog->Show();
    // The panel sizes its dialog on a queued call.
    PumpUntil([&] { return dialog->GetSize() == expected; }, 10s);
    EXPECT_EQ(dialog->GetSize(), expected) << "on a display of " << area.width << " x " << area.height;
    EXPECT_GT(dialog->GetSize().y, 640);
    EXPECT_TRUE(area.Contains(dialog->GetScreenRect()))
        << dialog->GetScreenRect().x << ", " << dialog->GetScreenRect().y;
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", ScreenPicture(*dialog), "scan_grid_dialog");
    dialog->Destroy();
}

TEST_F(ScanGrid, DragBackwardsCoversTheRectangleBetweenItsCorners)
{
    MakePanel(std::make_unique<LinkoraV1Parameters>());
    test::LogCapture log;
    Mouse(wxEVT_LEFT_DOWN, PixelOf({5, 3}));
    ASSERT_TRUE(canvas->IsDragging());
    Mouse(wxEVT_MOTION, PixelOf({2, 1}));
    Mouse(wxEVT_RIGHT_UP, PixelOf({2, 1}));
    EXPECT_TRUE(canvas->IsDragging()) << "the other button's release does not end the drag";
    Mouse(wxEVT_LEFT_UP, PixelOf({2, 1}));
    EXPECT_FALSE(canvas->IsDragging());
    EXPECT_TRUE(log.Contains(fmt::format("[UI] Scanner Grid: Added range {} to {} | Cartesian: [X=15.00, Y=7.50] to "
                                         "[X=37.50, Y=22.50] mm",
                                         Grid().GetCellName({2, 1}), Grid().GetCellName({5, 3}))))
        << log.Text();
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 42; ++x)
            EXPECT_EQ(Grid().GetCellState({x, y}) == State::Selected, x >= 2 && x <= 5 && y >= 1 && y <= 3)
                << x << "," << y;
}

// The grid of the node's scanner page on the screen, at any display scale:
// it fills its canvas (the canvas draws in its framebuffer's pixels, the
// screen's), and a press and release where the screen shows a cell adds
// that cell (the toolkit reports the pointer in its logical pixels).
TEST_F(ScanGrid, AClickWhereTheScreenShowsACellAddsThatCell)
{
    MakePanel(std::make_unique<LinkoraV1Parameters>());
    ASSERT_TRUE(ShowAndWaitForPaints(*frame, *canvas));
    const int s = Scale(*canvas);
    const wxColour background = canvas->GetParent()->GetBackgroundColour();
    const auto isBackground = [&](const std::uint8_t* p, int) {
        return std::abs(p[0] - background.Red()) <= 4 && std::abs(p[1] - background.Green()) <= 4 &&
               std::abs(p[2] - background.Blue()) <= 4;
    };
    // The grid's lines and border are black: their extent is the grid's.
    Extent grid{0, 0, -1, -1};
    Image shot;
    const bool whole = PumpUntil(
        [&] {
            canvas->Refresh(false);
            shot = ScreenPicture(*canvas);
            grid = ExtentOf(shot, [](const std::uint8_t* p, int) { return p[0] < 24 && p[1] < 24 && p[2] < 24; });
            return grid.right > grid.left && SpreadsOverTheWindow(shot, isBackground);
        },
        30s);
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", shot, "scan_grid_on_the_screen");
    ASSERT_TRUE(whole) << SpreadsOverTheWindow(shot, isBackground).message();
    ASSERT_EQ(Grid().GetGridSize(), (Vector<int, 2>{42, 29}));

    // The middle of cell (20, 14) as the screen shows it; the border, two
    // logical pixels, lies outside the cells.
    const float border = 2.0f * static_cast<float>(s);
    const float cellWidth = (static_cast<float>(grid.right - grid.left + 1) - 2 * border) / 42;
    const float cellHeight = (static_cast<float>(grid.bottom - grid.top + 1) - 2 * border) / 29;
    const int x = static_cast<int>(static_cast<float>(grid.left) + border + 20.5f * cellWidth);
    const int y = static_cast<int>(static_cast<float>(grid.top) + border + 14.5f * cellHeight);
    Mouse(wxEVT_LEFT_DOWN, {x / s, y / s});
    Mouse(wxEVT_LEFT_UP, {x / s, y / s});
    EXPECT_EQ(CountSelected(), 1);
    EXPECT_EQ(Grid().GetCellState({20, 14}), State::Selected);

    // And the screen shows it selected where it was clicked.
    std::array<int, 3> seen{};
    const bool green = PumpUntil(
        [&] {
            canvas->Refresh(false);
            shot = ScreenPicture(*canvas);
            const std::uint8_t* p = shot.GetData() + (static_cast<std::size_t>(y) * shot.GetWidth() + x) * 3;
            seen = {p[0], p[1], p[2]};
            return p[1] > p[0] + 40 && p[1] > p[2] + 40;
        },
        30s);
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", shot, "scan_grid_on_the_screen_clicked");
    EXPECT_TRUE(green) << "(" << seen[0] << "," << seen[1] << "," << seen[2] << ") at (" << x << ", " << y << ")";
}

TEST_F(ScanGrid, PressLeaveAndReleaseOutsideChangesNothing)
{
    MakePanel(std::make_unique<LinkoraV1Parameters>());
    Mouse(wxEVT_LEFT_DOWN, PixelOf({1, 1}));
    Mouse(wxEVT_MOTION, PixelOf({6, 6}));
    Mouse(wxEVT_LEAVE_WINDOW, {-5, -5});
    Mouse(wxEVT_LEFT_UP, {-5, -5});
    EXPECT_FALSE(canvas->IsDragging());
    EXPECT_EQ(CountSelected(), 0);
}

TEST_F(ScanGrid, MagicianHeightsOfAnotherGridSizeAreIgnored)
{
    auto stale = std::make_unique<DobotMagicianParameters>();
    stale->heights.Resize(83, 29, 50);
    MakePanel(std::move(stale));
    ASSERT_EQ(Grid().GetGridSize(), (Vector<int, 2>{91, 45}));
    ASSERT_TRUE(Grid().HasHeights());
    const auto& heights = Grid().GetHeights();
    EXPECT_TRUE(std::all_of(heights.Data(), heights.Data() + heights.CellCount(),
                            [](std::int16_t h) { return h == ScannerGrid::kNoHeight; }));
    EXPECT_EQ(panel->GetHeightControl()->GetValue(), 5.0) << "the height field still starts at the first stored height";

    // A grid of the canvas's own size comes back as stored.
    auto fitting = std::make_unique<DobotMagicianParameters>();
    fitting->heights.Resize(91, 45, ScannerGrid::kNoHeight);
    fitting->heights.At(50, 30) = 77;
    MakePanel(std::move(fitting));
    EXPECT_EQ(Grid().GetHeight({50 - 45, 30 - 15}), 77);
}

TEST_F(ScanGrid, E6WithoutAMapShowsOnlyTheMessageOnTheLightBackground)
{
    MakePanel(std::make_unique<DobotMagicianE6Parameters>());
    EXPECT_EQ(Grid().GetGridSize().x, 0);
    const Image picture = RenderPicture(*canvas, {600, 400}, [&] { canvas->Render({600.0f, 400.0f}); });
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", picture, "scan_grid_e6_without_map");
    const std::uint8_t* p = picture.GetData();
    int dark = 0;
    int darkOutsideMiddle = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x)
        {
            const std::uint8_t* px = p + (static_cast<std::size_t>(y) * 600 + x) * 3;
            if (px[0] == 248 && px[1] == 248 && px[2] == 248)
                continue;
            ++dark;
            darkOutsideMiddle += (y < 120 || y > 280) ? 1 : 0;
        }
    EXPECT_EQ(p[0], 248);
    EXPECT_GT(dark, 500) << "the message is drawn";
    EXPECT_EQ(darkOutsideMiddle, 0) << "nothing but the centred message";

    EXPECT_FALSE(panel->AreControlsEnabled());
    EXPECT_TRUE(panel->BlocksOk());
    test::LogCapture log;
    panel->Apply();
    const auto* stored = dynamic_cast<const DobotMagicianE6Parameters*>(properties.scannerParameters.get());
    EXPECT_TRUE(stored->cellStates.IsEmpty());
    EXPECT_TRUE(stored->heights.IsEmpty());
    EXPECT_EQ(stored->minTargetZ, -1.0);
    EXPECT_FALSE(log.Contains("[UI]"));
}

// The prompt of an E6 without a map was centred at its full width and ran
// off both sides of the canvas, which the arm's panel beside it leaves
// narrow: at any width of the canvas down to its least, and at any display
// scale, the prompt lies whole inside it.
TEST_F(ScanGrid, E6PromptLiesWholeInsideTheCanvasAtAnyWidth)
{
    MakePanel(std::make_unique<DobotMagicianE6Parameters>());
    const int s = Scale(*canvas);
    const auto dark = [](const std::uint8_t* p, int) { return p[0] < 128; };
    const auto draw = [&](int width) {
        const Vector<int, 2> size{width * s, 300 * s};
        return RenderPicture(*canvas, size, [&] {
            canvas->Render({static_cast<float>(size.x), static_cast<float>(size.y)});
        });
    };
    const auto inkOf = [&](const Image& picture) {
        int ink = 0;
        for (std::size_t i = 0; i < picture.GetByteSize(); i += 3)
            ink += dark(picture.GetData() + i, 0) ? 1 : 0;
        return ink;
    };
    // Its ink where it fits on its two lines and no line is broken.
    const int whole = inkOf(draw(2000));
    ASSERT_GT(whole, 500) << "the prompt is drawn";
    for (const int width : {400, 520, 700, 1000})
    {
        SCOPED_TRACE(width);
        const Image picture = draw(width);
        test::SavePictureIfAsked("RVL_SAVE_PICTURES", picture, fmt::format("scan_grid_e6_prompt_{}", width));
        const Extent text = ExtentOf(picture, dark);
        EXPECT_GT(text.left, 0) << "cut on the left";
        EXPECT_LT(text.right, picture.GetWidth() - 1) << "cut on the right";
        EXPECT_GT(text.top, 0) << "cut at the top";
        EXPECT_LT(text.bottom, picture.GetHeight() - 1) << "cut at the bottom";
        EXPECT_GT(inkOf(picture), whole * 97 / 100) << "part of the prompt is missing";
    }
}

// The E6's position texts keep room for the widest coordinate in their font
// as the desktop scales it.
TEST_F(ScanGrid, E6PositionTextsHoldTheWidestCoordinate)
{
    MakePanel(std::make_unique<DobotMagicianE6Parameters>());
    frame->Show();
    Pump();
    for (std::size_t axis = 0; axis < 3; ++axis)
    {
        const wxStaticText* text = panel->GetPositionText(axis);
        ASSERT_NE(text, nullptr);
        EXPECT_GE(text->GetSize().x, text->GetTextExtent("-999.9 mm").x) << "axis " << axis;
    }
}

// One picture of a Linkora grid with a selection, against the picture kept
// in the repository: the layers and their order show in every pixel.
TEST_F(ScanGrid, LinkoraGridDrawsAsTheStoredPicture)
{
    auto parameters = std::make_unique<LinkoraV1Parameters>();
    for (int x = 3; x < 12; ++x)
        parameters->SetCellSelected(x, 4, true);
    parameters->SetCellSelected(20, 20, true);
    MakePanel(std::move(parameters));
    const Image picture = RenderPicture(*canvas, {420, 300}, [&] { canvas->Render({420.0f, 300.0f}); });
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", picture, "scan_grid_linkora");

    std::ifstream file(test::SourcePath("tests/GUI/Positioner/pictures/scan_grid_linkora.png"), std::ios::binary);
    ASSERT_TRUE(file) << "stored picture missing";
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    const Image stored = Image::LoadFromMemory(std::as_bytes(std::span(bytes.data(), bytes.size())));
    ASSERT_EQ(stored.GetWidth(), picture.GetWidth());
    ASSERT_EQ(stored.GetHeight(), picture.GetHeight());
    ASSERT_EQ(stored.GetChannels(), picture.GetChannels());
    int different = 0;
    for (std::size_t i = 0; i < picture.GetByteSize(); ++i)
        different += std::abs(int{picture.GetData()[i]} - int{stored.GetData()[i]}) > 24 ? 1 : 0;
    EXPECT_LT(different, static_cast<int>(picture.GetByteSize() / 200));
}

TEST_F(ScanGrid, LinkoraV1SummaryHasNoLevelControl)
{
    MakePanel(std::make_unique<LinkoraV1Parameters>());
    EXPECT_EQ(panel->GetInformationText()->GetLabel(), "Level 1\nResolution: 0mm\nMeasures per cell: 1");
    EXPECT_EQ(panel->GetControlLevel(), nullptr);
    EXPECT_EQ(panel->GetHeightControl(), nullptr);
    EXPECT_TRUE(panel->AreControlsEnabled());
}

TEST_F(ScanGrid, LevelAndInterleaveReachTheParametersAtOnce)
{
    MakePanel(std::make_unique<LinkoraV2Parameters>());
    ASSERT_NE(panel->GetControlLevel(), nullptr);
    panel->GetControlLevel()->SetValue(2);
    wxCommandEvent level(wxEVT_SPINCTRL, panel->GetControlLevel()->GetId());
    panel->GetControlLevel()->GetEventHandler()->ProcessEvent(level);
    panel->GetInterleaved()->SetValue(true);
    wxCommandEvent check(wxEVT_CHECKBOX, panel->GetInterleaved()->GetId());
    panel->GetInterleaved()->GetEventHandler()->ProcessEvent(check);
    const auto* v2 = dynamic_cast<const LinkoraV2Parameters*>(properties.scannerParameters.get());
    EXPECT_EQ(v2->resolution, 2);
    EXPECT_TRUE(v2->orthogonal);
    EXPECT_NE(panel->GetInformationText()->GetLabel().Find("Measures per cell: 4"), wxNOT_FOUND);
}

TEST_F(ScanGrid, SelectAllUsesTheHeightFieldAndTheHeldKeys)
{
    MakePanel(std::make_unique<DobotMagicianParameters>());
    panel->GetHeightControl()->SetValue(2.5);
    wxCommandEvent click;
    panel->OnSelectAll(click);
    EXPECT_EQ(Grid().GetHeight({0, 20}), 25);
    EXPECT_EQ(Grid().GetCellState({0, 20}), State::Selected);
    EXPECT_EQ(Grid().GetCellState({0, -10}), State::EquipmentArea);
    EXPECT_EQ(Grid().GetHeight({0, -10}), ScannerGrid::kNoHeight);

    panel->SetModifierSource([] { return LinkoraParametersPanel::Modifiers{true, true, false}; });
    panel->OnSelectAll(click);
    // Array index 45 (cell 0) is a multiple of 5: its column is a line.
    EXPECT_EQ(Grid().GetCellState({0, 21}), State::Selected);
    EXPECT_EQ(Grid().GetCellState({1, 21}), State::Unselected);
    EXPECT_EQ(Grid().GetHeight({1, 21}), ScannerGrid::kNoHeight);

    panel->Apply();
    const auto* stored = dynamic_cast<const DobotMagicianParameters*>(properties.scannerParameters.get());
    EXPECT_EQ(stored->heights.At(45, 15 + 21), 25);
    EXPECT_EQ(stored->heights.At(46, 15 + 21), ScannerGrid::kNoHeight);
}

TEST_F(ScanGrid, ExcludePointsRemovesExactlyTheCellsTooCloseToTheBase)
{
    MakePanel(E6WithMap());
    EXPECT_TRUE(panel->AreControlsEnabled());
    // A flat plane 150 mm up: 50 mm below it is the safe level itself.
    ApplyDrag(Grid(), {{-3, 0}, {-2, 0}}, true, GridCellKind::SelectionWithHeights, 500);
    ApplyDrag(Grid(), {{4, 4}, {4, 4}}, true, GridCellKind::SelectionWithHeights, 100);
    answer = false;
    test::LogCapture log;
    panel->Apply();

    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].caption, "Altitude warning");
    EXPECT_EQ(questions[0].yes, "Scan anyway");
    EXPECT_EQ(questions[0].no, "Exclude points");
    EXPECT_TRUE(log.Contains("[UI] Rule triggered: 'absolute_z <= 100.0' (2 points too close to robot base)."));
    EXPECT_TRUE(log.Contains("[UI] Excluding 2 points too close to robot base."));
    const auto* stored = dynamic_cast<const DobotMagicianE6Parameters*>(properties.scannerParameters.get());
    EXPECT_EQ(stored->cellStates.At(35, 38), State::Unselected);
    EXPECT_EQ(stored->heights.At(36, 38), ScannerGrid::kNoHeight);
    EXPECT_EQ(Grid().GetCellState({-3, 0}), State::Unselected);
    EXPECT_EQ(stored->cellStates.At(42, 42), State::Selected);
    EXPECT_DOUBLE_EQ(stored->minTargetZ, 140.0);
    EXPECT_DOUBLE_EQ(stored->maxTargetZ, 140.0);

    // Scan anyway keeps them, and they count for the range.
    ApplyDrag(Grid(), {{-3, 0}, {-3, 0}}, true, GridCellKind::SelectionWithHeights, 500);
    answer = true;
    panel->Apply();
    EXPECT_EQ(stored->cellStates.At(35, 38), State::Selected);
    EXPECT_DOUBLE_EQ(stored->minTargetZ, 100.0);
}

// With large text the E6's column is taller than the grid's dialog: the
// dialog grew to show it, but from within a layout under way, which went on
// placing OK and Cancel for the dialog's old size: they covered the column's
// last line, an empty band lay below them, and a grid chosen in the open
// dialog did not grow it at all. The dialog opens on the E6's grid, and
// another opens on none and is then given the E6's grid, as the user does:
// every control of the page shows whole in the dialog, and none lies under
// the dialog's buttons.
TEST_F(ScanGrid, TheWholePageShowsAboveTheButtonsOfItsDialog)
{
    RegisterStandardNodePropertiesPages();
    struct Unregister
    {
        ~Unregister() { test::UnregisterStandardNodePropertiesPages(); }
    } unregister;
    Project project;
    auto node = std::make_shared<SpatialNode>(project.GetRoot());
    project.GetRoot()->AddChild(node);
    node->SetProject(&project);
    node->scannerKey = Register("simulated", PositionerKind::Null);
    Frame(400, 300)->Show();

    // Each shown window of the page that is cut by a window around it, up
    // to the dialog, squeezed below the size GTK needs for it, or lying
    // under OK or Cancel, as the dialog's book does.
    const auto faults = [](NodePropertiesDialog& dialog, wxWindow& page) {
        std::vector<wxWindow*> shown{dialog.GetBookCtrl()};
        std::function<void(wxWindow&)> add = [&](wxWindow& window) {
            for (wxWindow* child : window.GetChildren())
                if (child->IsShown() && !child->IsTopLevel())
                {
                    shown.push_back(child);
                    add(*child);
                }
        };
        add(page);
        const wxWindow* buttons[] = {dialog.FindWindow(wxID_OK), dialog.FindWindow(wxID_CANCEL)};
        std::string fault;
        for (const wxWindow* window : shown)
        {
            const std::string name = wxString(window->GetClassInfo()->GetClassName()).utf8_string() + " \"" +
                                     window->GetLabel().utf8_string() + "\"";
            const wxRect at = window->GetScreenRect();
            for (const wxWindow* holder = window->GetParent(); holder != nullptr && holder != &dialog;
                 holder = holder->GetParent())
                if (!wxRect(holder->ClientToScreen(wxPoint(0, 0)), holder->GetClientSize()).Contains(at))
                {
                    fault += name + " is cut; ";
                    break;
                }
            if (const wxSize needed = window->GetEffectiveMinSize(); at.width < needed.x || at.height < needed.y)
                fault += fmt::format("{} is {} x {} of {} x {}; ", name, at.width, at.height, needed.x, needed.y);
            for (const wxWindow* button : buttons)
                if (button != nullptr && button->GetScreenRect().Intersects(at))
                    fault += name + " lies under " + button->GetLabel().utf8_string() + "; ";
        }
        return fault;
    };
    const auto showsWhole = [&](const std::string& how, const std::string& picture,
                                const std::function<void(NodePropertiesScannerPanel&)>& choose) {
        SCOPED_TRACE(how);
        auto* dialog = new NodePropertiesDialog(frame, nullptr, {}, node.get(), false);
        auto* book = dynamic_cast<wxBookCtrlBase*>(dialog->GetPage(NodePropertiesPageKind::Probes));
        auto* page = book != nullptr ? dynamic_cast<NodePropertiesScannerPanel*>(book->GetPage(0)) : nullptr;
        ASSERT_NE(page, nullptr);
        dialog->Show();
        ASSERT_TRUE(PumpUntil([&] { return dialog->IsShownOnScreen(); }));
        choose(*page);
        ASSERT_NE(dynamic_cast<LinkoraParametersPanel*>(
                      dynamic_cast<AnyScannerParametersPanel&>(*page->GetSubPanel()).GetPatternPanel()),
                  nullptr);
        // The dialog grows in its own time, and GTK lays it out in its own.
        PumpUntil([&] { return faults(*dialog, *page).empty(); }, 10s);
        Pump();
        EXPECT_EQ(faults(*dialog, *page), "");
        EXPECT_TRUE(wxDisplay(dialog).GetClientArea().Contains(dialog->GetScreenRect()))
            << "the dialog runs off the screen";
        test::SavePictureIfAsked("RVL_SAVE_PICTURES", ScreenPicture(*dialog), picture);
        dialog->Destroy();
        Pump();
    };

    node->scannerParameters = std::make_unique<DobotMagicianE6Parameters>();
    showsWhole("opened on the E6's grid", "scan_grid_dialog_opened_on_e6", [](NodePropertiesScannerPanel&) {});
    node->scannerParameters = std::make_unique<NullScannerParameters>();
    showsWhole("given the E6's grid while open", "scan_grid_dialog_given_e6", [](NodePropertiesScannerPanel& page) {
        dynamic_cast<AnyScannerParametersPanel&>(*page.GetSubPanel()).ChoosePattern(5);
    });
}

} // namespace
} // namespace qel
