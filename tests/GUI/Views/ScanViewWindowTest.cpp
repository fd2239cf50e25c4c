// The scan view window on the test display: which view and which option
// controls each kind of content gets, what the controls write and signal,
// the orthogonal-power and reachability-map rules, and many switches
// between live scans. RVL_SAVE_PICTURES=<folder> keeps a picture of a scan
// page with its options panel.
#include "GUI/Views/ScanViewWindow.h"

#include "App/Node/ComparisonData.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "GUI/Views/ComparisonView.h"
#include "GUI/Views/SpatialView.h"
#include "GUI/Views/SpectralView.h"
#include "GUI/Views/VNASweepView.h"
#include "RVL/App/Data/CombinedDataViewOptions.h"
#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/ComparisonDataViewOptions.h"
#include "RVL/App/Data/ProbeCompensation.h"
#include "RVL/App/Data/ScanDataEntry.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Data/SpectralDataViewOptions.h"
#include "RVL/App/Data/SpectralScanData.h"
#include "RVL/App/Data/VnaSweepDataViewOptions.h"
#include "RVL/App/Data/VnaSweepScanData.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"
#include "RVL/Image/Image.h"
#include "OptionsColumnLayout.h"
#include "ScanViewWindowFixture.h"
#include "ViewTestSupport.h"
#include "support/SavePicture.h"
#include "support/XScreenGrab.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qel {
namespace {

std::shared_ptr<ScanDataEntry> Entry(std::shared_ptr<IScanData> data, std::shared_ptr<DataViewOptions> options)
{
    return std::make_shared<ScanDataEntry>(ScanDataEntry{std::move(data), std::move(options)});
}

// Options with a map but no unit or compensation to choose.
class SpatialOnlyOptions final : public DataViewOptions, public ISpatialDataViewOptions
{
public:
    std::unique_ptr<ISerializable> Clone() const override { return std::make_unique<SpatialOnlyOptions>(*this); }
    std::string_view TypeTag() const override { return "TestSpatialOnly"; }
};

// Counts the emissions of one change signal.
struct SignalCount
{
    SignalCount(boost::signals2::signal<void()>& signal) : connection(signal.connect([this] { ++count; })) {}
    int count = 0;
    boost::signals2::scoped_connection connection;
};

class ScanViewWindowTest : public test::ScanViewWindowFixture
{
protected:
    void SetUp() override
    {
        ScanViewWindowFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Frame(1280, 720);
        ShowScanViewWindow();
        Pump();
    }

    // The option controls top to bottom: check boxes and labels by their
    // text, sliders as "slider", combo boxes by their first entry, the
    // cell-size field as "field".
    std::vector<std::string> Controls() const
    {
        std::vector<std::string> out;
        wxPanel* panel = window->GetOptionsPanel();
        if (!panel || !panel->IsShown())
            return out;
        for (wxWindow* child : panel->GetChildren())
        {
            if (!child->IsShown())
                continue;
            if (auto* box = dynamic_cast<wxCheckBox*>(child))
                out.push_back(box->GetLabel().utf8_string());
            else if (auto* combo = dynamic_cast<wxComboBox*>(child))
                out.push_back("[" + combo->GetString(0).utf8_string() + "]");
            else if (dynamic_cast<wxSlider*>(child))
                out.push_back("slider");
            else if (dynamic_cast<wxTextCtrl*>(child))
                out.push_back("field");
            else if (auto* label = dynamic_cast<wxStaticText*>(child))
                out.push_back(label->GetLabel().utf8_string());
        }
        return out;
    }

    bool ShowsNoViewMessage() const
    {
        for (wxWindow* child : window->GetChildren())
            if (auto* text = dynamic_cast<wxStaticText*>(child))
                if (text->GetLabel() == ScanViewWindow::NoViewText)
                    return true;
        return false;
    }

    static void Click(wxCheckBox* box, bool value)
    {
        ASSERT_NE(box, nullptr);
        box->SetValue(value);
        wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
        event.SetInt(value ? 1 : 0);
        event.SetEventObject(box);
        box->GetEventHandler()->ProcessEvent(event);
    }

    static void Slide(wxSlider* slider, int value)
    {
        ASSERT_NE(slider, nullptr);
        slider->SetValue(value);
        wxCommandEvent event(wxEVT_SLIDER, slider->GetId());
        event.SetInt(value);
        event.SetEventObject(slider);
        slider->GetEventHandler()->ProcessEvent(event);
    }

    static void Pick(wxComboBox* combo, int entry)
    {
        ASSERT_NE(combo, nullptr);
        combo->SetSelection(entry);
        wxCommandEvent event(wxEVT_COMBOBOX, combo->GetId());
        event.SetInt(entry);
        event.SetEventObject(combo);
        combo->GetEventHandler()->ProcessEvent(event);
    }

    // What the screen shows of `shown`, read from the X server itself, so
    // that the OpenGL views show what they swapped to the screen beside the
    // toolkit's controls.
    Image ScreenPicture(wxWindow& shown)
    {
        frame->Raise();
        Pump();
        shown.Update();
        const wxRect rect = shown.GetScreenRect();
        return test::GrabScreenArea(rect.x, rect.y, rect.width, rect.height);
    }

    test::AtSourceRoot root;
};

const std::vector<std::string> kSpectral = {"Logarithmic X Axis", "Heatmap Shading"};
const std::vector<std::string> kSpatial = {"3D View",         "Scanner Grid", "Interpolation",   "Overlay",
                                           "Heatmap opacity", "slider",       "Overlay opacity", "slider",
                                           "Overlay height",  "slider"};
const std::vector<std::string> kUnit = {"Result unit", "[Power level (dBm)]"};
const std::vector<std::string> kCompensation = {"Compensation", "[Disabled]"};
const std::vector<std::string> kCellSize = {"Grid Cell Size", "field", "[Millimeters (mm)]"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(ScanViewWindowTest, EachKindOfContentGetsItsViewAndControlsTopToBottom)
{
    auto comparison = std::make_shared<ComparisonData>();
    comparison->viewOptions = std::make_shared<ComparisonDataViewOptions>();
    struct Case
    {
        const char* kind;
        std::function<void()> show;
        std::vector<std::string> controls;
        std::vector<std::string> views;
    };
    const Case cases[] = {
        {"spatial",
         [&] { window->SetScanDataEntry(Entry(std::make_shared<SpatialScanData>(), test::BoardOptions())); },
         Join({kSpatial, kUnit, kCompensation, kCellSize}), {"spatial"}},
        {"spectral",
         [&] {
             window->SetScanDataEntry(
                 Entry(std::make_shared<SpectralScanData>(), std::make_shared<SpectralDataViewOptions>()));
         },
         Join({kSpectral, kUnit, kCompensation}), {"spectral"}},
        {"combined",
         [&] {
             window->SetScanDataEntry(
                 Entry(std::make_shared<CombinedScanData>(), std::make_shared<CombinedDataViewOptions>()));
         },
         Join({kSpectral, kSpatial, kUnit, kCompensation, kCellSize}), {"spectral", "spatial"}},
        {"S21 sweep",
         [&] {
             window->SetScanDataEntry(
                 Entry(std::make_shared<VnaSweepScanData>(), std::make_shared<VnaSweepDataViewOptions>()));
         },
         {"Scanner Grid", "Overlay", "Heatmap opacity", "slider", "Overlay opacity", "slider", "Overlay height",
          "slider", "Grid Cell Size", "field", "[Millimeters (mm)]"},
         {"S21 sweep"}},
        // After an S21 sweep no sweep control may remain.
        {"comparison", [&] { window->SetComparisonData(comparison); }, Join({kSpectral, kSpatial, kUnit, kCellSize}),
         {"comparison"}},
        {"empty entry", [&] { window->ClearView(); }, {}, {}},
        {"spatial options without a general part",
         [&] {
             window->SetScanDataEntry(
                 Entry(std::make_shared<SpatialScanData>(), std::make_shared<SpatialOnlyOptions>()));
         },
         {}, {"spatial"}},
        {"comparison without comparison options",
         [&] {
             auto bare = std::make_shared<ComparisonData>();
             bare->viewOptions = nullptr;
             window->SetComparisonData(bare);
         },
         {}, {}},
    };
    for (const Case& c : cases)
    {
        c.show();
        Pump();
        EXPECT_EQ(Controls(), c.controls) << c.kind;
        std::vector<std::string> views;
        for (BaseDataView* view : window->GetViews())
        {
            views.push_back(dynamic_cast<SpatialView*>(view)    ? "spatial"
                            : dynamic_cast<SpectralView*>(view) ? "spectral"
                            : dynamic_cast<VNASweepView*>(view) ? "S21 sweep"
                            : dynamic_cast<ComparisonView*>(view) ? "comparison"
                                                                : "other");
            EXPECT_EQ(view->GetScanViewWindow(), window) << c.kind;
        }
        EXPECT_EQ(views, c.views) << c.kind;
        const bool message = std::strcmp(c.kind, "empty entry") != 0 && c.views.empty();
        EXPECT_EQ(ShowsNoViewMessage(), message) << c.kind;
        EXPECT_EQ(window->GetOptionsPanel()->IsShown(), !c.controls.empty()) << c.kind;
    }
    // The empty entry leaves nothing in the window but the hidden panel.
    window->ClearView();
    EXPECT_EQ(window->GetChildren().size(), 1u);
}

TEST_F(ScanViewWindowTest, ControlsWriteTheirFieldAndFireTheirPartOnce)
{
    auto options = std::make_shared<ComparisonDataViewOptions>();
    options->heatMapOpacity = 0.555f;
    options->cellSize = 0.0075f;
    options->resultUnit = 1;
    auto comparison = std::make_shared<ComparisonData>();
    comparison->viewOptions = options;
    window->SetComparisonData(comparison);
    const auto& controls = window->GetOptionControls();
    EXPECT_EQ(controls.heatMapOpacity->GetValue(), 55);
    EXPECT_EQ(controls.resultUnit->GetStringSelection(), "Voltage level (dBuV)");

    SignalCount general(options->IGeneralDataViewOptions::changeSignal);
    SignalCount spectral(options->ISpectralDataViewOptions::changeSignal);
    SignalCount spatial(options->ISpatialDataViewOptions::changeSignal);
    SignalCount delta(options->differenceSpectrum.changeSignal);
    struct Case
    {
        const char* control;
        std::function<void()> act;
        std::function<bool()> written;
        int general, spectral, spatial, delta;
    };
    const Case cases[] = {
        {"Logarithmic X Axis", [&] { Click(controls.logarithmicX, true); },
         [&] { return options->logarithmicFrequencyAxis && options->differenceSpectrum.logarithmicFrequencyAxis; }, 0,
         1, 0, 1},
        {"Heatmap Shading", [&] { Click(controls.heatMapShading, true); }, [&] { return options->heatMapShading; }, 0,
         1, 0, 0},
        {"3D View", [&] { Click(controls.view3D, true); }, [&] { return options->view3D == 1; }, 0, 0, 1, 0},
        {"3D View off", [&] { Click(controls.view3D, false); }, [&] { return options->view3D == 0; }, 0, 0, 1, 0},
        {"Scanner Grid", [&] { Click(controls.scannerGrid, false); }, [&] { return !options->scannerGridShown; }, 0,
         0, 1, 0},
        {"Interpolation", [&] { Click(controls.interpolation, false); }, [&] { return !options->interpolation; }, 0,
         0, 1, 0},
        {"Overlay", [&] { Click(controls.overlay, false); }, [&] { return !options->overlayShown; }, 0, 0, 1, 0},
        {"Heatmap opacity", [&] { Slide(controls.heatMapOpacity, 55); },
         [&] { return options->heatMapOpacity == 0.55f; }, 0, 0, 1, 0},
        {"Overlay opacity", [&] { Slide(controls.overlayOpacity, 20); },
         [&] { return options->overlayOpacity == 0.2f; }, 0, 0, 1, 0},
        {"Overlay height", [&] { Slide(controls.overlayHeight, 80); },
         [&] { return options->overlayHeight == 0.8f; }, 0, 0, 1, 0},
        {"Result unit", [&] { Pick(controls.resultUnit, 0); }, [&] { return options->resultUnit == 0; }, 1, 0, 0, 0},
        {"Cell size unit", [&] { Pick(controls.cellSizeUnit, 1); }, [&] { return options->cellSizeUnit == 1; }, 0, 0,
         0, 0},
    };
    for (const Case& c : cases)
    {
        general.count = spectral.count = spatial.count = delta.count = 0;
        c.act();
        EXPECT_TRUE(c.written()) << c.control;
        EXPECT_EQ(general.count, c.general) << c.control;
        EXPECT_EQ(spectral.count, c.spectral) << c.control;
        EXPECT_EQ(spatial.count, c.spatial) << c.control;
        EXPECT_EQ(delta.count, c.delta) << c.control;
    }
}

TEST_F(ScanViewWindowTest, CompensationAndCellSizeShowTheStoredValues)
{
    auto options = test::BoardOptions();
    options->compensationMode = CompensationMode::Threshold;
    window->SetScanDataEntry(Entry(std::make_shared<SpatialScanData>(), options));
    const auto& controls = window->GetOptionControls();
    EXPECT_EQ(controls.compensation->GetSelection(), 1);
    SignalCount general(options->IGeneralDataViewOptions::changeSignal);
    Pick(controls.compensation, 2);
    EXPECT_EQ(options->compensationMode, CompensationMode::Enabled);
    EXPECT_EQ(general.count, 1);

    // A mode a newer file may hold shows as the Disabled it is applied as.
    options->compensationMode = static_cast<CompensationMode>(7);
    window->SetScanDataEntry(Entry(std::make_shared<SpatialScanData>(), options));
    EXPECT_EQ(window->GetOptionControls().compensation->GetStringSelection(), "Disabled");
    Pick(window->GetOptionControls().compensation, 1);
    EXPECT_EQ(options->compensationMode, CompensationMode::Threshold);

    const std::pair<int, const char*> units[] = {{0, "7.5"}, {1, "0.75"}, {2, "0.295276"}};
    for (const auto& [unit, text] : units)
    {
        Pick(controls.cellSizeUnit, unit);
        EXPECT_EQ(controls.cellSize->GetValue(), text) << "unit " << unit;
        EXPECT_EQ(options->cellSizeUnit, unit);
    }
    EXPECT_FALSE(controls.cellSize->IsEnabled());
}

TEST_F(ScanViewWindowTest, OrthogonalPowerDisablesCompensationAndStoresDisabled)
{
    auto node = std::make_shared<SpatialNode>();
    node->orthogonalPower = true;
    auto parameters = std::make_unique<LinkoraV1Parameters>();
    parameters->SetOrthogonal(true);
    node->SetScannerParameters(std::move(parameters));
    auto options = test::BoardOptions();
    options->compensationMode = CompensationMode::Enabled;
    SignalCount general(options->IGeneralDataViewOptions::changeSignal);
    window->SetNode(node);
    window->SetScanDataEntry(Entry(std::make_shared<SpatialScanData>(), options));
    EXPECT_EQ(options->compensationMode, CompensationMode::Disabled);
    EXPECT_EQ(general.count, 1);
    wxComboBox* box = window->GetOptionControls().compensation;
    EXPECT_EQ(box->GetStringSelection(), "Disabled");
    EXPECT_FALSE(box->IsEnabled());
    EXPECT_EQ(box->GetToolTipText(), "Probe compensation is unavailable when Orthogonal Power is enabled.");

    // Interleaving without orthogonal power leaves the choice to the user.
    node->orthogonalPower = false;
    options->compensationMode = CompensationMode::Threshold;
    window->SetScanDataEntry(Entry(std::make_shared<SpatialScanData>(), options));
    EXPECT_EQ(options->compensationMode, CompensationMode::Threshold);
    EXPECT_TRUE(window->GetOptionControls().compensation->IsEnabled());
    EXPECT_EQ(general.count, 1);
}

// The note under the compensation box appears wherever a chosen mode
// cannot be applied, the scan's table not loaded or no table named, whether
// the mode was stored or is chosen now; while compensation is off, no table
// is even asked for.
TEST_F(ScanViewWindowTest, CompensationNoteShowsOnlyWhereTheChosenModeLacksItsTable)
{
    static const ProbeCompensation installed{.compensationId = "Probes"};
    std::atomic<int> lookups = 0;
    SetCompensationFinder([&](std::string_view id) -> const ProbeCompensation* {
        ++lookups;
        return id == installed.compensationId ? &installed : nullptr;
    });
    auto orthogonal = std::make_shared<SpatialNode>();
    orthogonal->orthogonalPower = true;
    auto parameters = std::make_unique<LinkoraV1Parameters>();
    parameters->SetOrthogonal(true);
    orthogonal->SetScannerParameters(std::move(parameters));
    struct Case
    {
        const char* what;
        CompensationMode stored;
        const char* id;
        std::shared_ptr<Node> node;
        // Where the note shows, the reason it gives.
        const char* reason;
        bool asks;
    };
    const char* missing = "Probe compensation table \"Travix\" is not installed in";
    const Case cases[] = {
        {"enabled, table missing", CompensationMode::Enabled, "Travix", nullptr, missing, true},
        {"threshold, table missing", CompensationMode::Threshold, "Travix", nullptr, missing, true},
        {"off", CompensationMode::Disabled, "Travix", nullptr, nullptr, false},
        {"a mode this version does not know", static_cast<CompensationMode>(7), "Travix", nullptr, nullptr, false},
        {"table installed", CompensationMode::Enabled, "Probes", nullptr, nullptr, true},
        {"scan names no table", CompensationMode::Enabled, "", nullptr,
         "This scan names no probe compensation table.", false},
        {"orthogonal power", CompensationMode::Enabled, "Travix", orthogonal, nullptr, false},
    };
    for (const Case& c : cases)
    {
        auto data = std::make_shared<SpatialScanData>();
        data->SetCompensationId(c.id);
        auto options = test::BoardOptions();
        options->compensationMode = c.stored;
        // The previous case's processors may still be looking its table up:
        // they are joined before the count starts.
        window->ClearView();
        lookups = 0;
        window->SetNode(c.node);
        window->SetScanDataEntry(Entry(data, options));
        Pump();
        const wxStaticText* note = window->GetOptionControls().compensationNote;
        ASSERT_NE(note, nullptr) << c.what;
        EXPECT_EQ(note->IsShown(), c.reason != nullptr) << c.what;
        if (c.reason)
        {
            std::string text = note->GetLabel().utf8_string();
            std::replace(text.begin(), text.end(), '\n', ' ');
            EXPECT_TRUE(text.starts_with(c.reason)) << c.what << ": " << text;
            EXPECT_TRUE(text.ends_with(" The scan is shown without compensation.")) << c.what << ": " << text;
        }
        if (!c.asks)
        {
            EXPECT_EQ(lookups.load(), 0) << c.what;
        }
    }

    // Chosen now: the note comes and goes with the mode.
    window->SetNode(nullptr);
    auto data = std::make_shared<SpatialScanData>();
    data->SetCompensationId("Travix");
    window->SetScanDataEntry(Entry(data, test::BoardOptions()));
    const auto& controls = window->GetOptionControls();
    EXPECT_FALSE(controls.compensationNote->IsShown());
    Pick(controls.compensation, 2);
    EXPECT_TRUE(controls.compensationNote->IsShown());
    Pick(controls.compensation, 0);
    EXPECT_FALSE(controls.compensationNote->IsShown());
    window->ClearView();
    SetCompensationFinder({});
}

// The compensation note below its box is wrapped within the column and
// pushes the controls below it down; where the window is too low for the
// column, the column scrolls, so that no control covers another and every
// one can be reached, at the window's default size, below and above it.
TEST_F(ScanViewWindowTest, CompensationNoteCoversNoControlAndTheColumnScrollsWhenTooLow)
{
    SetCompensationFinder([](std::string_view) -> const ProbeCompensation* { return nullptr; });
    struct Content
    {
        const char* kind;
        std::function<std::shared_ptr<ScanDataEntry>()> make;
    };
    const Content contents[] = {
        {"spatial",
         [] {
             auto data = std::make_shared<SpatialScanData>();
             data->SetCompensationId("Travix");
             return Entry(data, test::BoardOptions());
         }},
        {"combined",
         [] {
             auto data = std::make_shared<CombinedScanData>();
             data->SetCompensationId("Travix");
             return Entry(data, std::make_shared<CombinedDataViewOptions>());
         }},
    };
    // The test display is 1280 x 1024.
    const wxSize sizes[] = {{1280, 720}, {1280, 480}, {1024, 300}, {1280, 1000}};
    for (const Content& content : contents)
        for (const wxSize& size : sizes)
        {
            const std::string what = fmt::format("{} at {} x {}", content.kind, size.x, size.y);
            frame->SetClientSize(size);
            window->SetScanDataEntry(content.make());
            Pick(window->GetOptionControls().compensation, 2);
            ASSERT_TRUE(PumpUntil([&] { return window->GetSize() == size; })) << what;
            Pump();
            ASSERT_TRUE(window->GetOptionControls().compensationNote->IsShown()) << what;
            EXPECT_EQ(test::OptionsColumnFault(*window), "") << what;
            test::SavePictureIfAsked(
                "RVL_SAVE_PICTURES", ScreenPicture(*window),
                fmt::format("scan_view_compensation_note_{}_{}x{}", content.kind, size.x, size.y));
            if (size.y < 400)
            {
                window->GetOptionsPanel()->Scroll(0, 1000000);
                test::SavePictureIfAsked(
                    "RVL_SAVE_PICTURES", ScreenPicture(*window),
                    fmt::format("scan_view_compensation_note_{}_{}x{}_scrolled", content.kind, size.x, size.y));
                window->GetOptionsPanel()->Scroll(0, 0);
            }
        }
    // Taller and lower again with the note already shown: the column follows
    // the window.
    for (const wxSize& size : {wxSize(1280, 900), wxSize(1280, 400)})
    {
        frame->SetClientSize(size);
        ASSERT_TRUE(PumpUntil([&] { return window->GetSize() == size; }));
        Pump();
        EXPECT_EQ(test::OptionsColumnFault(*window), "") << "resized to " << size.y;
    }
    window->ClearView();
    SetCompensationFinder({});
}

TEST_F(ScanViewWindowTest, ReachabilityMapFillsOnlyOptionsWithoutCellStates)
{
    auto node = std::make_shared<SpatialNode>();
    auto parameters = std::make_unique<DobotMagicianE6Parameters>();
    parameters->cellStates = GridData<ScannerCellState>(3, 2, ScannerCellState::OutOfRangeRobot);
    node->SetScannerParameters(std::move(parameters));
    window->SetNode(node);

    auto bare = test::BoardOptions();
    window->SetScanDataEntry(Entry(std::make_shared<SpatialScanData>(), bare));
    ASSERT_NE(bare->cellStates.cells, nullptr);
    EXPECT_EQ(bare->cellStates.width, 3);
    EXPECT_EQ(bare->cellStates.cells[5], ScannerCellState::OutOfRangeRobot);

    auto own = test::BoardOptions();
    own->cellStates = GridData<ScannerCellState>(2, 2, ScannerCellState::Selected);
    window->SetScanDataEntry(Entry(std::make_shared<SpatialScanData>(), own));
    EXPECT_EQ(own->cellStates.width, 2);
    EXPECT_EQ(own->cellStates.cells[0], ScannerCellState::Selected);
}

// The column keeps 200 pixels at 100 % for its controls, or its widest
// control's width where that is wider, besides its margins and its scroll
// bar's room, at every display scale and text size: the toolkit's units are
// the desktop's logical pixels, which GTK scales itself, and the column
// scaled once more took twice its room on a 200 % desktop; with text at
// 150 % its controls were 236 pixels wide in a column of 231, cut.
TEST_F(ScanViewWindowTest, OptionsColumnIsTwoHundredDipsOrItsWidestControlWide)
{
    window->SetScanDataEntry(Entry(std::make_shared<SpatialScanData>(), test::BoardOptions()));
    Pump();
    wxScrolledWindow* panel = window->GetOptionsPanel();
    int widest = window->FromDIP(200);
    for (const wxWindow* control : panel->GetChildren())
        if (control->IsShown())
            widest = std::max(widest, control->GetBestSize().x);
    const int scrollBar = std::max(wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, panel), 0);
    EXPECT_GE(panel->GetSize().x, widest + 16);
    EXPECT_LE(panel->GetSize().x, widest + 16 + scrollBar);
    EXPECT_EQ(test::OptionsColumnFault(*window), "");
}

std::size_t ThreadCount()
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                  std::filesystem::directory_iterator{}));
}

TEST_F(ScanViewWindowTest, SwitchingBetweenLiveScansLeavesNoViewBehind)
{
    auto first = std::make_shared<SpatialScanData>();
    auto second = std::make_shared<SpatialScanData>();
    const auto a = Entry(first, test::BoardOptions());
    const auto b = Entry(second, test::BoardOptions());
    // The toolkit starts helper threads of its own on first use.
    window->SetScanDataEntry(a);
    window->ClearView();
    Pump();
    const std::size_t threadsBefore = ThreadCount();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i)
        {
            const int x = i % test::kColumns, y = (i / test::kColumns) % test::kRows;
            auto record = test::Record({test::BoardLevel(x, y)}, (x + 0.5f) * test::kCell, (y + 0.5f) * test::kCell);
            (i % 2 ? first : second)->AddMeasurement(record, RepeatingBehavior::PeakHold);
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 200; ++i)
    {
        window->SetScanDataEntry(i % 2 ? a : b);
        if (i % 20 == 0)
            Pump();
    }
    stop = true;
    writer.join();
    ASSERT_EQ(window->GetViews().size(), 1u);
    // Only the last view and the options panel remain.
    EXPECT_EQ(window->GetChildren().size(), 2u);
    // The data are held by the entries and the last view's processor only.
    window->ClearView();
    EXPECT_EQ(first.use_count(), 2);
    EXPECT_EQ(second.use_count(), 2);
    // Every view's processor thread has been joined.
    EXPECT_TRUE(PumpUntil([&] { return ThreadCount() <= threadsBefore; })) << ThreadCount() << " threads";
}

TEST_F(ScanViewWindowTest, ScanPageWithOptionsPanelPicture)
{
    auto data = std::make_shared<SpatialScanData>();
    auto options = test::BoardOptions();
    options->heatMapOpacity = 0.9f;
    window->SetScanDataEntry(Entry(data, options));
    test::WriteCells(*data, 0, test::kRows);
    auto* view = dynamic_cast<SpatialView*>(window->GetViews().at(0));
    ASSERT_NE(view, nullptr);
    view->WaitForDataAndUpdate();
    frame->Raise();
    ASSERT_TRUE(PumpUntil([&] { return !view->IsUpdatePending(); }));
    Pump();
    // The page as the screen shows it: the OpenGL map and the toolkit's
    // controls together.
    const Image image = ScreenPicture(*window);
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", image, "scan_view_window_spatial");
    EXPECT_GE(window->GetOptionsPanel()->GetSize().x, 200);
    EXPECT_GT(view->GetSize().x, window->GetSize().x / 2);
}

} // namespace
} // namespace qel
