// The main frame as GTK sees it. GTK logs a warning or critical for every
// widget it is asked to lay out in less room than the widget needs, or to
// place while it is hidden, and goes on drawing whatever it can. From the
// frame's start, through sizes users and window managers give it, to the
// scrolling of the options column beside a scan, GTK logs nothing.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <dlfcn.h>

#include <wx/bookctrl.h>
#include <wx/dataview.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include "App/EndToEnd/SimulatedBench.h"
#include "App/Node/Combined/CombinedNode.h"
#include "App/Node/ComparisonNode.h"
#include "App/Node/ReportGeneratorNode.h"
#include "App/Node/RootNode.h"
#include "App/Node/S21/S21Node.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Node/Spectral/SpectralNode.h"
#include "App/Project/NodeMenuRules.h"
#include "App/Project/ProjectUi.h"
#include "App/Project/RecentProjects.h"
#include "GUI/Dialogs/EmergencyStop.h"
#include "GUI/Dialogs/EmergencyStopPanel.h"
#include "GUI/Dialogs/MainFrame.h"
#include "GUI/Dialogs/MainFrameWindowTest.h"
#include "GUI/Dialogs/MainMenuBar.h"
#include "GUI/Positioner/FakeScanner.h"
#include "GUI/Positioner/PositionerKind.h"
#include "GUI/Project/ProjectFiles.h"
#include "GUI/Project/ProjectPanel.h"
#include "GUI/Project/ProjectsNotebook.h"
#include "GUI/Project/ScanListModel.h"
#include "GUI/Properties/NodePropertiesDialog.h"
#include "GUI/Report/ReportNodePropertiesPages.h"
#include "GUI/RavelinApp/WxProjectUi.h"
#include "GUI/StandardNodePropertiesPages.h"
#include "GUI/StandardPagesTestSupport.h"
#include "GUI/TaskScheduler/TaskSchedulerPanel.h"
#include "GUI/Views/ScanViewWindow.h"
#include "RVL/App/Data/IScanData.h"
#include "RVL/App/Data/ProbeCompensation.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2Parameters.h"
#include "RVL/Device/Scanner/NullScanner.h"
#include "support/AtSourceRoot.h"
#include "support/BoxOnScreen.h"
#include "support/StderrCapture.h"
#include "support/TempDir.h"
#include "support/ToolkitAssertions.h"
#include "support/WorkedModalDialogs.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

// The size GTK has laid the window's widget out at. The toolkit sets a
// control's size at once; GTK lays it out in its own time, and logs then.
wxSize GtkAllocation(const wxWindow& window)
{
    using Get = int (*)(void*);
    static const auto width = reinterpret_cast<Get>(::dlsym(RTLD_DEFAULT, "gtk_widget_get_allocated_width"));
    static const auto height = reinterpret_cast<Get>(::dlsym(RTLD_DEFAULT, "gtk_widget_get_allocated_height"));
    void* widget = window.GetHandle();
    if (width == nullptr || height == nullptr || widget == nullptr)
        return window.GetSize();
    return wxSize(width(widget), height(widget));
}

// The least size GTK lets the top-level window's widget have, with the
// window manager's frame around it; 0 where GTK is out of reach.
wxSize LeastSize(const wxWindow& window)
{
    using Get = void (*)(void*, int*, int*);
    static const auto width = reinterpret_cast<Get>(::dlsym(RTLD_DEFAULT, "gtk_widget_get_preferred_width"));
    static const auto height = reinterpret_cast<Get>(::dlsym(RTLD_DEFAULT, "gtk_widget_get_preferred_height"));
    void* widget = window.GetHandle();
    if (width == nullptr || height == nullptr || widget == nullptr)
        return {0, 0};
    wxSize least;
    int natural = 0;
    width(widget, &least.x, &natural);
    height(widget, &least.y, &natural);
    return least + window.GetSize() - GtkAllocation(window);
}

// The narrowest the top-level window can be made.
int NarrowestWidth(const wxWindow& window)
{
    return LeastSize(window).x;
}

// The lowest the top-level window can be made.
int LowestHeight(const wxWindow& window)
{
    return LeastSize(window).y;
}

// Whether the scrolled window's vertical scrollbar is on the screen.
bool ShowsVerticalScrollbar(const wxWindow& scrolled)
{
    using Get = void* (*)(void*);
    using Is = int (*)(void*);
    static const auto scrollbar = reinterpret_cast<Get>(::dlsym(RTLD_DEFAULT, "gtk_scrolled_window_get_vscrollbar"));
    static const auto mapped = reinterpret_cast<Is>(::dlsym(RTLD_DEFAULT, "gtk_widget_get_mapped"));
    void* bar = scrollbar != nullptr && scrolled.GetHandle() != nullptr ? scrollbar(scrolled.GetHandle()) : nullptr;
    return bar != nullptr && mapped != nullptr && mapped(bar) != 0;
}

std::string Describe(const wxWindow& window)
{
    return fmt::format("{} \"{}\"", wxString(window.GetClassInfo()->GetClassName()).utf8_string(),
                       window.GetLabel().utf8_string());
}

// Stand-in positioners, registered beside the simulated one for as long as
// this lives.
class StandInPositioners
{
public:
    StandInPositioners()
    {
        SetPositionerKindQuery([](const Scanner& scanner) {
            // Each stand-in's page is the one a real positioner of its kind
            // opens, with the arm's own panel, which finds no arm to take.
            if (const auto* standIn = dynamic_cast<const test::FakeScanner*>(&scanner))
                return standIn->GetKind();
            return dynamic_cast<const NullScanner*>(&scanner) != nullptr ? PositionerKind::Null
                                                                         : PositionerKind::Other;
        });
    }
    ~StandInPositioners()
    {
        for (const std::string& key : m_keys)
            DeviceRegistry::Remove(key);
        SetPositionerKindQuery({});
    }
    StandInPositioners(const StandInPositioners&) = delete;
    StandInPositioners& operator=(const StandInPositioners&) = delete;

    // The registry's key of a new stand-in.
    std::string Add(const std::string& serial, PositionerKind kind)
    {
        if (!DeviceRegistry::Register(std::make_shared<test::FakeScanner>(serial, kind)))
            ADD_FAILURE() << "the " << serial << " stand-in is not registered";
        return m_keys.emplace_back(DeviceRegistry::MakeKey("Test", serial));
    }

private:
    std::vector<std::string> m_keys;
};

class MainFrameGtkLogTest : public test::MainFrameWindowTest
{
protected:
    void SetUp() override
    {
        test::MainFrameWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(test::GtkLogCapture::Works()) << "GLib's log writer is out of reach";
        ProjectPanel::SetRefreshPendingQuery([] { return false; });
        ProjectPanel::SetPropertiesRunner(
            [](ProjectPanel&, const std::shared_ptr<Node>&, std::string_view, bool) { return wxID_OK; });
        // As the application starts it: shown, then given its menu bar.
        main = new MainFrame;
        main->Show();
        main->SetMenuBar(new MainMenuBar({}, {}));
        files = std::make_unique<ProjectFiles>(*main, recent);
        main->projectActions.newProject = [this]() -> ProjectPage* { return files->NewProject(); };
        ASSERT_TRUE(PumpUntil([&] { return main->IsShownOnScreen(); }));
        ASSERT_TRUE(LaidOutByGtk({main->toolbar}));
        EXPECT_EQ(gtk.Text(), "") << "at start-up";
        gtk.Clear();
    }

    void TearDown() override
    {
        test::MainFrameWindowTest::TearDown();
        SetCompensationFinder({});
    }

    // Pumps until GTK has laid each window out at the size the toolkit gave
    // it, if not empty.
    bool LaidOutByGtk(const std::vector<wxWindow*>& windows)
    {
        return PumpUntil([&] {
            for (const wxWindow* window : windows)
                if (const wxSize size = window->GetSize(); !size.IsFullySpecified() || size.x <= 0 || size.y <= 0)
                    continue; // GTK is not asked to lay an empty window out
                else if (GtkAllocation(*window) != size)
                    return false;
            return true;
        });
    }

    bool Resize(const wxSize& size)
    {
        main->SetSize(size);
        return PumpUntil([&] { return main->GetSize() == size; });
    }

    // A combined scan of two cells, made with the toolbar's tool on the
    // simulated devices, run to its end and shown on the project's page.
    ScanViewWindow* ShowCombinedScan()
    {
        if (RunNewNode(MainFrame::ToolCombined, {{3, 5}, {4, 5}}) == nullptr)
            return nullptr;
        ScanViewWindow* view = Page(0)->GetScanView();
        if (view == nullptr || view->GetOptionControls().view3D == nullptr)
        {
            ADD_FAILURE() << "the page does not show the combined scan";
            return nullptr;
        }
        return view;
    }

    // Every window inside `window` that is on the screen.
    static void AddShownDescendants(wxWindow& window, std::vector<wxWindow*>& shown)
    {
        for (wxWindow* child : window.GetChildren())
            if (child->IsShownOnScreen())
            {
                shown.push_back(child);
                AddShownDescendants(*child, shown);
            }
    }

    // The shown controls of the options column.
    static std::vector<wxWindow*> ColumnControls(const ScanViewWindow& view)
    {
        std::vector<wxWindow*> controls;
        for (wxWindow* child : view.GetOptionsPanel()->GetChildren())
            if (child->IsShown())
                controls.push_back(child);
        return controls;
    }

    // Declared first: it hears the frame from its creation to its end.
    test::GtkLogCapture gtk;
    test::AtSourceRoot root;
    test::TempDir folder;
    test::SimulatedBench bench;
    RecentProjects recent{folder.Path() + "/recent"};
    std::unique_ptr<ProjectFiles> files;
};

// A window manager shows the frame first at a pixel or two of client area,
// and the user can drag it lower than the toolbar: the toolbar keeps its
// row, and the frame shows what fits.
TEST_F(MainFrameGtkLogTest, AFrameLowerThanTheToolbarLeavesTheToolbarItsRow)
{
    const int row = main->toolbar->GetBestSize().y;
    ASSERT_TRUE(Resize(wxSize(800, 600)));
    main->SetSize(800, 40);
    ASSERT_TRUE(PumpUntil([&] { return main->GetClientSize().y < row; }))
        << "the frame's client area stays " << main->GetClientSize().y << " px high";
    ASSERT_TRUE(LaidOutByGtk({main->toolbar}));
    EXPECT_EQ(main->toolbar->GetSize().y, row);
    EXPECT_GE(main->toolbar->GetSize().x, row);
    EXPECT_EQ(gtk.Text(), "") << gtk.Count() << " messages with a client area " << main->GetClientSize().y
                              << " px high";

    ASSERT_TRUE(Resize(wxSize(800, 600)));
    ASSERT_TRUE(LaidOutByGtk({main->toolbar}));
    EXPECT_EQ(main->toolbar->GetSize(), wxSize(main->GetClientSize().x, row));
}

// At the narrowest the frame can be, the project's tree keeps its pane and
// the scan view is left a sliver, far narrower than the options column
// beside the scan: every control of the column keeps the width it needs,
// and the view shows its left part. Only the menu bar holds the frame: GTK
// never makes it narrower than its titles, which with text at 150 % take
// more than 250 px.
TEST_F(MainFrameGtkLogTest, ANarrowFrameSqueezesNoOptionControlBelowItsWidth)
{
    ScanViewWindow* view = ShowCombinedScan();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(LaidOutByGtk(ColumnControls(*view)));
    gtk.Clear();

    const int narrowest = NarrowestWidth(*main);
    ASSERT_GT(narrowest, 0) << "GTK's widths are out of reach";
    ASSERT_TRUE(Resize(wxSize(narrowest, 700))) << "the frame stays " << main->GetSize().x << " px wide";
    wxScrolledWindow* column = view->GetOptionsPanel();
    // Were an option control to hold the frame wider, the column would have
    // its room here.
    ASSERT_LT(column->GetClientSize().x, column->GetSizer()->GetMinSize().x)
        << "the column has room at " << narrowest << " px";
    const std::vector<wxWindow*> controls = ColumnControls(*view);
    // GTK lays the whole frame out at once: the view's own new width is
    // the sign it has.
    std::vector<wxWindow*> laidOut = controls;
    laidOut.push_back(view);
    ASSERT_TRUE(LaidOutByGtk(laidOut));
    for (const wxWindow* control : controls)
        EXPECT_GE(control->GetSize().x, control->GetEffectiveMinSize().x) << Describe(*control);
    EXPECT_EQ(gtk.Text(), "") << gtk.Count() << " messages at " << narrowest << " px";

    // Wide again, the column is as it was.
    ASSERT_TRUE(Resize(wxSize(1280, 720)));
    ASSERT_TRUE(LaidOutByGtk(ColumnControls(*view)));
    EXPECT_GE(column->GetClientSize().x, column->GetSizer()->GetMinSize().x);
    EXPECT_EQ(gtk.Text(), "");
}

// Made low, the frame squeezed the scan list and the options column beside a
// scan below the least height of their scrollbars, and GTK logged a critical
// (and pixman a "BUG") at each such size: 600 x 400, 500 x 350, 1600 x 300.
// The frame is made as low as GTK lets it be, in steps, with a project open
// and a combined scan shown, its lists and columns each with a scrollbar, and
// with the scan list's pane as low as its sash goes: nothing is written to
// the standard error. Back at 1024 x 600 the options column shows its
// scrollbar again.
TEST_F(MainFrameGtkLogTest, ResizingTheFrameDownToItsLeastSizeWritesNothingToStandardError)
{
    ScanViewWindow* view = ShowCombinedScan();
    ASSERT_NE(view, nullptr);
    main->ShowEmergencyStop(true);
    ProjectPanel* page = Page(0);
    const auto laidOut = [&] {
        std::vector<wxWindow*> shown{main};
        AddShownDescendants(*main, shown);
        return LaidOutByGtk(shown);
    };
    ASSERT_TRUE(laidOut());
    const int narrowest = NarrowestWidth(*main);
    const int lowest = LowestHeight(*main);
    ASSERT_GT(narrowest, 0) << "GTK's sizes are out of reach";
    ASSERT_GT(lowest, 0) << "GTK's sizes are out of reach";
    const wxSize sizes[] = {{1280, 720}, {600, 400},  {500, 350},         {1600, 300},           {1280, 250},
                            {800, 200},  {800, 150},  {400, 120},         {narrowest, 300},      {1280, lowest},
                            {300, 300},  {1000, 500}, {narrowest, lowest}, {1280, 720}};
    gtk.Clear();
    std::string walked;
    test::StderrCapture stderrText(folder.Path());
    ASSERT_TRUE(stderrText.Works());
    for (const bool listAtItsLeast : {false, true})
        for (const wxSize& size : sizes)
        {
            main->SetSize(size);
            EXPECT_TRUE(PumpUntil([&] { return main->GetSize() == size; }))
                << "the frame stays " << main->GetSize().x << " x " << main->GetSize().y;
            if (listAtItsLeast)
            {
                // The sash as low as it goes: the scan list at the least
                // height its pane keeps.
                auto* splitter = dynamic_cast<wxSplitterWindow*>(page->GetScanList()->GetParent());
                ASSERT_NE(splitter, nullptr);
                splitter->SetSashPosition(splitter->GetSize().y);
            }
            // At the lowest sizes GTK lays out only what the frame shows.
            EXPECT_TRUE(LaidOutByGtk({main})) << "not laid out at " << size.x << " x " << size.y;
            Pump();
            test::SaveBoxPictureIfAsked(*main, *main,
                                        fmt::format("low_frame_{}x{}{}", size.x, size.y, listAtItsLeast ? "_list" : ""));
            walked += fmt::format("{} x {}{}; ", size.x, size.y, listAtItsLeast ? " with the list at its least" : "");
        }
    EXPECT_TRUE(laidOut());
    stderrText.Stop();
    EXPECT_EQ(gtk.Text(), "") << gtk.Count() << " messages over " << walked;
    EXPECT_EQ(stderrText.Text(), "") << "over " << walked;

    // Room again: the column scrolls with its scrollbar.
    ASSERT_TRUE(Resize(wxSize(1024, 600)));
    ASSERT_TRUE(laidOut());
    wxScrolledWindow* column = view->GetOptionsPanel();
    ASSERT_GT(column->GetScrollRange(wxVERTICAL) - column->GetScrollThumb(wxVERTICAL), 0)
        << "the column does not scroll at 1024 x 600";
    EXPECT_TRUE(PumpUntil([&] { return ShowsVerticalScrollbar(*column); })) << "the column's scrollbar stays hidden";
}

// At 1024 x 600 the options column scrolls. The compensation note below its
// box is hidden while compensation is off, and again once it has been shown
// for a board whose table is missing; hidden, it leaves the controls where
// they were. The column is scrolled line by line to its end and back, as the
// wheel does.
TEST_F(MainFrameGtkLogTest, ScrollingTheOptionsColumnLineByLineLogsNothing)
{
    SetCompensationFinder([](std::string_view) -> const ProbeCompensation* { return nullptr; });
    ScanViewWindow* view = ShowCombinedScan();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(Resize(wxSize(1024, 600)));
    ASSERT_TRUE(LaidOutByGtk(ColumnControls(*view)));
    const ScanViewWindow::OptionControls& controls = view->GetOptionControls();
    wxScrolledWindow* column = view->GetOptionsPanel();
    const auto choose = [&](int mode) {
        controls.compensation->SetSelection(mode);
        wxCommandEvent chosen(wxEVT_COMBOBOX, controls.compensation->GetId());
        chosen.SetInt(mode);
        chosen.SetEventObject(controls.compensation);
        controls.compensation->GetEventHandler()->ProcessEvent(chosen);
        Pump();
    };
    const auto places = [&] {
        std::string text;
        for (const wxWindow* control : ColumnControls(*view))
        {
            const wxRect r = control->GetRect();
            text += fmt::format("{} at ({}, {}, {} x {}); ", Describe(*control), r.x, r.y, r.width, r.height);
        }
        return text;
    };

    for (const bool shownBefore : {false, true})
    {
        const std::string what = shownBefore ? "after the note was shown" : "with the note never shown";
        if (shownBefore)
        {
            const std::string before = places();
            const int cellSizeTop = controls.cellSize->GetPosition().y;
            choose(2);
            ASSERT_TRUE(controls.compensationNote->IsShown()) << "the board's table is not missing";
            ASSERT_GT(controls.cellSize->GetPosition().y, cellSizeTop) << "the note pushes nothing down";
            choose(0);
            EXPECT_EQ(places(), before) << what;
        }
        ASSERT_FALSE(controls.compensationNote->IsShown()) << what;
        column->Scroll(0, 0);
        Pump();
        const int last = column->GetScrollRange(wxVERTICAL) - column->GetScrollThumb(wxVERTICAL);
        ASSERT_GT(last, 0) << "the column does not scroll at 1024 x 600, " << what;
        gtk.Clear();

        int steps = 0;
        for (int line = 1; line <= last; ++line, ++steps)
            column->Scroll(0, line);
        for (int line = last - 1; line >= 0; --line, ++steps)
            column->Scroll(0, line);
        Pump();
        EXPECT_EQ(column->GetViewStart().y, 0) << what;
        EXPECT_EQ(gtk.Text(), "") << gtk.Count() << " messages in " << steps << " steps " << what;
    }
}

// "Edit scan description" asks in a multi-line field about two lines high,
// too low for GTK's scrollbar: each Return that made the text scroll logged a
// dozen criticals. Return is pressed five times with the X server's keyboard,
// and the box is then made as small as it goes.
TEST_F(MainFrameGtkLogTest, ReturnInTheScanDescriptionLogsNothing)
{
    ASSERT_NE(RunNewNode(MainFrame::ToolSpatial, {{3, 5}}), nullptr);
    ProjectPanel* page = Page(0);
    ASSERT_EQ(page->GetScanRows().GetRowCount(), 1u);
    WxProjectUi dialogs([this]() -> wxWindow* { return main; });
    SetProjectUi(&dialogs);
    PickFromMenus(ScanListMenuDescribe);

    constexpr int kReturns = 5;
    wxString typed;
    std::string log;
    bool asked = false;
    test::WorkedModalDialogs typing([&](wxDialog& dialog) {
        asked = true;
        wxTextCtrl* field = nullptr;
        for (wxWindow* child : dialog.GetChildren())
            if (auto* text = dynamic_cast<wxTextCtrl*>(child); text && text->IsMultiLine())
                field = text;
        if (field == nullptr)
        {
            ADD_FAILURE() << "the box has no multi-line field";
            dialog.EndModal(wxID_CANCEL);
            return;
        }
        EXPECT_TRUE(PumpUntil([&] { return dialog.IsShownOnScreen() && LaidOutByGtk({field}); }));
        field->SetFocus();
        EXPECT_TRUE(PumpUntil([&] { return field->HasFocus(); })) << "the field did not take the keyboard";
        field->SetInsertionPointEnd();
        gtk.Clear();
        wxUIActionSimulator keys;
        for (int i = 0; i < kReturns; ++i)
        {
            EXPECT_TRUE(keys.Char(WXK_RETURN));
            const int lines = i + 2;
            EXPECT_TRUE(PumpUntil([&] { return field->GetNumberOfLines() >= lines; })) << "Return " << i + 1;
        }
        // As small as the box goes.
        dialog.SetSize(wxSize(1, 1));
        EXPECT_TRUE(PumpUntil([&] { return LaidOutByGtk({field}); }));
        Pump();
        log = gtk.Text();
        typed = field->GetValue();
        // OK as the button gives it: the dialog takes the field's text.
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        ok.SetEventObject(dialog.FindWindow(wxID_OK));
        dialog.ProcessWindowEvent(ok);
    });
    wxContextMenuEvent menu(wxEVT_CONTEXT_MENU, page->GetScanList()->GetId());
    menu.SetEventObject(page->GetScanList());
    page->GetScanList()->ProcessWindowEvent(menu);
    SetProjectUi(nullptr);

    ASSERT_TRUE(asked) << "no description box came up";
    EXPECT_EQ(log, "") << "while typing in the scan's description";
    EXPECT_EQ(typed.Freq('\n'), kReturns) << typed;
    const auto data = std::dynamic_pointer_cast<TaskNode>(page->GetCurrentNode())->GetScanData(page->GetRowId(0));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetDescription(), typed.utf8_string());
}

// The properties of a report generator or comparison node laid the list of
// their scans out first at the toolkit's default 20 x 20 pixels, too small
// for its scroll bars: GTK logged three criticals and a warning at every
// opening. The properties of every kind of node open as the project's tree
// opens them, with the pages the application joins to them, over a project
// with a scan; each of their tabs, and the tabs within, is shown in turn.
TEST_F(MainFrameGtkLogTest, OpeningThePropertiesOfAnyNodeLogsNothing)
{
    // A scan for the lists of scans to show.
    ASSERT_NE(RunNewNode(MainFrame::ToolSpatial, {{3, 5}}), nullptr);
    ProjectPanel* page = Page(0);
    const std::shared_ptr<RootNode> root = page->GetProject().GetRoot();

    // As the application joins them at its start, with an arm registered:
    // every dialog shows its EMERGENCY STOP in the button row.
    RegisterStandardNodePropertiesPages();
    RegisterReportNodePropertiesPages();
    EmergencyStop::SetOffered(true);
    struct Unregister
    {
        ~Unregister()
        {
            EmergencyStop::SetOffered(false);
            test::UnregisterStandardNodePropertiesPages();
            NodePropertiesDialog::RegisterPage(NodePropertiesPageKind::ReportGenerator, {});
            NodePropertiesDialog::RegisterPage(NodePropertiesPageKind::Comparison, {});
        }
    } unregister;
    ProjectPanel::SetPropertiesRunner({});

    // Pumps until GTK has laid out every window of `dialog` that is shown.
    const auto laidOut = [this](wxWindow& dialog) {
        return PumpUntil([&] {
            std::vector<wxWindow*> shown{&dialog};
            AddShownDescendants(dialog, shown);
            return dialog.IsShownOnScreen() && LaidOutByGtk(shown);
        });
    };
    // Shows each tab of the book in turn, and each tab of a book on it.
    std::function<void(wxDialog&, wxBookCtrlBase&, const std::string&)> walk =
        [&](wxDialog& dialog, wxBookCtrlBase& book, const std::string& where) {
            for (std::size_t i = 0; i < book.GetPageCount(); ++i)
            {
                const std::string tab = where + "/" + book.GetPageText(i).utf8_string();
                book.SetSelection(i);
                EXPECT_TRUE(laidOut(dialog)) << tab << " is not laid out";
                std::vector<wxWindow*> inside;
                AddShownDescendants(*book.GetPage(i), inside);
                for (wxWindow* window : inside)
                    if (auto* inner = dynamic_cast<wxBookCtrlBase*>(window))
                        walk(dialog, *inner, tab);
            }
        };

    std::string kind;
    std::vector<std::string> opened;
    test::WorkedModalDialogs looking([&](wxDialog& dialog) {
        auto* properties = dynamic_cast<NodePropertiesDialog*>(&dialog);
        if (properties == nullptr)
        {
            ADD_FAILURE() << "\"" << dialog.GetTitle().utf8_string() << "\" came up for " << kind;
            dialog.EndModal(wxID_CANCEL);
            return;
        }
        opened.push_back(kind);
        EXPECT_TRUE(laidOut(dialog)) << kind << " is not laid out";
        EXPECT_TRUE(properties->GetEmergencyStop()->IsShownOnScreen()) << "no stop in reach on " << kind;
        EXPECT_EQ(gtk.Text(), "") << "opening the properties of " << kind;
        gtk.Clear();
        walk(dialog, *properties->GetBookCtrl(), kind);
        EXPECT_EQ(gtk.Text(), "") << "the tabs of " << kind;
        gtk.Clear();
        dialog.EndModal(wxID_CANCEL);
    });

    kind = "the project";
    page->OpenNodeProperties(root, {}, false);
    const std::pair<const char*, std::shared_ptr<Node>> added[] = {
        {"a module", std::make_shared<RootNode>()},
        {"a spectral node", std::make_shared<SpectralNode>()},
        {"a spatial node", std::make_shared<SpatialNode>()},
        {"a combined node", std::make_shared<CombinedNode>()},
        {"an S21 node", std::make_shared<S21Node>()},
        {"a report generator", std::make_shared<ReportGeneratorNode>()},
        {"a comparison node", std::make_shared<ComparisonNode>()},
    };
    for (const auto& [name, node] : added)
    {
        kind = name;
        page->AddChildNode(root, node);
    }
    EXPECT_EQ(opened.size(), 1 + std::size(added)) << "some properties did not open";

    // A scan node's scanner page lays a grid out beside its column of
    // controls, and an arm's own panel beside that: each kind of scan node on
    // each grid the simulated positioner imitates, and on a positioner of
    // each kind that scans a grid.
    StandInPositioners standIns;
    const std::string positioners[] = {
        standIns.Add("Travix", PositionerKind::LinkoraV1),
        standIns.Add("TravixR", PositionerKind::LinkoraV2),
        standIns.Add("Sondel", PositionerKind::DobotMagician),
        standIns.Add("Sondel-DBM-E6", PositionerKind::DobotMagicianE6),
    };
    const auto v1 = [] { return std::make_unique<LinkoraV1Parameters>(); };
    const auto v2 = [] { return std::make_unique<LinkoraV2Parameters>(); };
    const auto magician = [] { return std::make_unique<DobotMagicianParameters>(); };
    const auto e6 = [] { return std::make_unique<DobotMagicianE6Parameters>(); };
    const struct
    {
        std::string where;
        std::string key;
        std::function<std::unique_ptr<ScannerParameters>()> grid;
    } grids[] = {
        {"the simulated positioner's \"Travix\" pattern", bench.scannerKey, v1},
        {"the simulated positioner's \"TravixR\" pattern", bench.scannerKey, v2},
        {"the simulated positioner's \"Sondel\" pattern", bench.scannerKey, magician},
        {"the simulated positioner's \"Sondel with rail\" pattern", bench.scannerKey,
         [] {
             auto rail = std::make_unique<DobotMagicianParameters>();
             rail->SetUseRail(true);
             return rail;
         }},
        {"the simulated positioner's \"Sondel-DBM-E6\" pattern", bench.scannerKey, e6},
        {"a Travix", positioners[0], v1},
        {"a TravixR", positioners[1], v2},
        {"a Sondel arm", positioners[2], magician},
        {"a Sondel-DBM-E6 arm", positioners[3], e6},
    };
    const std::pair<const char*, std::shared_ptr<Node>> scanNodes[] = {
        {"a spectral node", std::make_shared<SpectralNode>()},
        {"a spatial node", std::make_shared<SpatialNode>()},
        {"a combined node", std::make_shared<CombinedNode>()},
        {"an S21 node", std::make_shared<S21Node>()},
    };
    {
        // Kept in the project, as OK keeps them.
        ProjectPanel::SetPropertiesRunner(
            [](ProjectPanel&, const std::shared_ptr<Node>&, std::string_view, bool) { return wxID_OK; });
        for (const auto& [name, node] : scanNodes)
            page->AddChildNode(root, node);
        ProjectPanel::SetPropertiesRunner({});
    }
    opened.clear();
    for (const auto& [where, key, grid] : grids)
        for (const auto& [name, node] : scanNodes)
        {
            kind = fmt::format("{} on {}", name, where);
            auto& scanner = dynamic_cast<IScannerNode&>(*node);
            scanner.scannerKey = key;
            scanner.scannerParameters = grid();
            page->OpenNodeProperties(node, {}, false);
        }
    EXPECT_EQ(opened.size(), std::size(grids) * std::size(scanNodes)) << "some properties did not open";
}

} // namespace
} // namespace qel
