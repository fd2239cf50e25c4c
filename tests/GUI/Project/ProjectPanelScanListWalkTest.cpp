// A random walk of real input over a project page's scan list: presses,
// drags, double and right clicks, every movement key, Enter and Space with
// every modifier, Tab between the tree and the list, wheel turns, scans
// arriving by a Run, by the refresh and out of order, other nodes chosen in
// the tree. A step the list mishandles shows as a toolkit assertion, a GTK
// warning, a view that shows a scan nobody highlighted, a deletion of scans
// the user never saw highlighted, Enter or Space changing the highlighted
// scans, or a log naming a scan that did not come into view.
//
// RVL_WALK_SEEDS (seeds and ranges: "1,5,9-40") and RVL_WALK_STEPS (steps per
// seed) run a longer walk than the default one; RVL_WALK_SIZE ("1024x600")
// holds every seed's window at one size instead of alternating.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <ostream>
#include <optional>
#include <random>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include <wx/dataview.h>
#include <wx/eventfilter.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/NodeMenuRules.h"
#include "App/Project/ScanListRows.h"
#include "GUI/Views/ScanViewWindow.h"
#include "ProjectPanelFixture.h"
#include "RVL/App/Data/IScanData.h"
#include "RVL/App/Data/SAScanData.h"
#include "RVL/App/Data/ScanDataEntry.h"
#include "support/LogCapture.h"
#include "support/ToolkitAssertions.h"
#include "support/XButtons.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

// One walk: its seed, its length and the window's size.
struct WalkPlan
{
    // Seeds both generators of a walk: the one Draw takes its steps from and the one that picks
    // older ids.
    unsigned seed = 0;
    int steps = 0;
    wxSize size;
};

// GoogleTest finds this overload through the namespace of WalkPlan and prints a parameter with it.
// Without it a failing walk would be reported as the bytes of the struct.
void PrintTo(const WalkPlan& plan, std::ostream* out)
{
    *out << "seed " << plan.seed << ", " << plan.steps << " steps at " << plan.size.x << "x" << plan.size.y;
}

// Seeds "1,5,9-40"; none for a malformed list.
std::vector<unsigned> ParseSeeds(const std::string& text)
{
    std::vector<unsigned> seeds;
    std::size_t at = 0;
    while (at < text.size())
    {
        // The last part has no comma after it, so find returns npos and the minimum makes the end
        // of the text its end. For "1,5,9-40" the parts are "1", "5" and "9-40"; the last one ends
        // at 8, at becomes 9 and the loop stops.
        const std::size_t end = std::min(text.find(',', at), text.size());
        const std::string part = text.substr(at, end - at);
        const std::size_t dash = part.find('-');
        try
        {
            // Without a dash, substr up to npos is the whole part. A part that does not begin with
            // a number, such as the empty one in "1,,5", makes stoul throw.
            const unsigned first = static_cast<unsigned>(std::stoul(part.substr(0, dash)));
            const unsigned last =
                dash == std::string::npos ? first : static_cast<unsigned>(std::stoul(part.substr(dash + 1)));
            // Both ends of a range belong to it: "9-11" adds 9, 10 and 11. A range that runs
            // backwards, such as "11-9", adds nothing.
            for (unsigned seed = first; seed <= last; ++seed)
                seeds.push_back(seed);
        }
        catch (const std::exception&)
        {
            // The seeds read so far are dropped as well, so a list is taken whole or not at all.
            return {};
        }
        at = end + 1;
    }
    return seeds;
}

std::vector<WalkPlan> PlannedWalks()
{
    const char* seedsText = std::getenv("RVL_WALK_SEEDS");
    const char* stepsText = std::getenv("RVL_WALK_STEPS");
    const char* sizeText = std::getenv("RVL_WALK_SIZE");
    std::vector<unsigned> seeds = seedsText != nullptr ? ParseSeeds(seedsText) : std::vector<unsigned>{1, 2, 3};
    // An empty or malformed variable gives no seeds; one walk with seed 1 still runs then, so a
    // mistyped list does not pass by running nothing.
    if (seeds.empty())
        seeds = {1};
    // atoi gives 0 for text that is no number, and the maximum raises that and negative numbers to
    // 1 step.
    const int steps = stepsText != nullptr ? std::max(1, std::atoi(stepsText)) : 100;
    std::optional<wxSize> fixed;
    // Both numbers must be read for the size to count. "1024x600" fixes every window at that size,
    // while "1024" alone reads one number and leaves the choice to the seeds.
    if (int width = 0, height = 0; sizeText != nullptr && std::sscanf(sizeText, "%dx%d", &width, &height) == 2)
        fixed = wxSize(width, height);
    std::vector<WalkPlan> plans;
    for (std::size_t i = 0; i < seeds.size(); ++i)
    {
        // The parity of the seed decides, not its place in the list, so a seed run on its own gets
        // the same window as in a longer list. The default seeds 1, 2 and 3 give 1280x720,
        // 1024x600 and 1280x720.
        const wxSize size = fixed ? *fixed : (seeds[i] % 2 == 1 ? wxSize(1280, 720) : wxSize(1024, 600));
        plans.push_back({seeds[i], steps, size});
    }
    return plans;
}

// What the walk reads of GTK beyond the toolkit: the widget with the
// keyboard focus in a window and whether it lies inside another widget (a
// list's column header takes the focus as a widget of its own, which is no
// window of the toolkit's), how far a list is scrolled, and the frames a
// widget is drawn in (GTK moves a list scrolled by a key or the wheel over
// several frames).
struct GtkCalls
{
    using TickCallback = int (*)(void* widget, void* clock, void* data);
    // The functions are looked up by name in the GTK the process has already loaded, with untyped
    // pointers in place of GTK's types, so no GTK header is needed. dlsym returns null for a name
    // it does not find; SetUp asserts all six pointers before the first of them is called.
    unsigned (*addTick)(void*, TickCallback, void*, void (*)(void*)) =
        reinterpret_cast<unsigned (*)(void*, TickCallback, void*, void (*)(void*))>(
            ::dlsym(RTLD_DEFAULT, "gtk_widget_add_tick_callback"));
    void (*removeTick)(void*, unsigned) =
        reinterpret_cast<void (*)(void*, unsigned)>(::dlsym(RTLD_DEFAULT, "gtk_widget_remove_tick_callback"));
    void* (*focus)(void*) = reinterpret_cast<void* (*)(void*)>(::dlsym(RTLD_DEFAULT, "gtk_window_get_focus"));
    int (*isAncestor)(void*, void*) =
        reinterpret_cast<int (*)(void*, void*)>(::dlsym(RTLD_DEFAULT, "gtk_widget_is_ancestor"));
    void* (*verticalAdjustment)(void*) =
        reinterpret_cast<void* (*)(void*)>(::dlsym(RTLD_DEFAULT, "gtk_scrollable_get_vadjustment"));
    double (*adjustmentValue)(void*) =
        reinterpret_cast<double (*)(void*)>(::dlsym(RTLD_DEFAULT, "gtk_adjustment_get_value"));
};

const GtkCalls& Gtk()
{
    // The lookups run once, at the first call, and later calls share the result.
    static const GtkCalls calls;
    return calls;
}

// A new kind needs a weight in Draw, without which it is not drawn, and a case in the switches of
// KindName, Draw, Take and Check.
enum class StepKind
{
    Press,
    DoubleClick,
    RightClick,
    Key,
    EnterOrSpace,
    Tab,
    Wheel,
    Run,
    NewEntries,
    OlderEntries,
    ChooseNode,
};

const char* KindName(StepKind kind)
{
    switch (kind)
    {
    case StepKind::Press: return "press";
    case StepKind::DoubleClick: return "double click";
    case StepKind::RightClick: return "right click";
    case StepKind::Key: return "key";
    case StepKind::EnterOrSpace: return "Enter or Space";
    case StepKind::Tab: return "Tab";
    case StepKind::Wheel: return "wheel";
    case StepKind::Run: return "run";
    case StepKind::NewEntries: return "new scans";
    case StepKind::OlderEntries: return "sort";
    case StepKind::ChooseNode: return "node";
    }
    return "?";
}

// Draw records the place so that Take can send a press on the header by its own route and Check
// can tell whether a row was hit, since rowId means something for Row alone.
enum class Where
{
    Row,
    BelowRows,
    Header,
};

// Header stands apart from Rows because the toolkit has no window for it: WhereFocus has to ask
// GTK, and Draw lets Tab leave it in either direction.
enum class Focus
{
    Tree,
    Rows,
    Header,
    Elsewhere,
};

const char* FocusName(Focus focus)
{
    switch (focus)
    {
    case Focus::Tree: return "the tree";
    case Focus::Rows: return "the scan list";
    case Focus::Header: return "the scan list's header";
    case Focus::Elsewhere: break;
    }
    return "elsewhere";
}

std::string ModifierNames(int modifiers)
{
    std::string names;
    if ((modifiers & wxMOD_CONTROL) != 0)
        names += "Ctrl+";
    if ((modifiers & wxMOD_ALT) != 0)
        names += "Alt+";
    if ((modifiers & wxMOD_SHIFT) != 0)
        names += "Shift+";
    return names;
}

// The toolkit gives the keypad's movement keys codes of their own, so each movement is listed
// twice and a handler that knows just one of the two codes gets both.
const std::pair<int, const char*> kMovementKeys[] = {
    {WXK_UP, "Up"},
    {WXK_DOWN, "Down"},
    {WXK_HOME, "Home"},
    {WXK_END, "End"},
    {WXK_PAGEUP, "Page Up"},
    {WXK_PAGEDOWN, "Page Down"},
    {WXK_NUMPAD_UP, "keypad Up"},
    {WXK_NUMPAD_DOWN, "keypad Down"},
    {WXK_NUMPAD_HOME, "keypad Home"},
    {WXK_NUMPAD_END, "keypad End"},
    {WXK_NUMPAD_PAGEUP, "keypad Page Up"},
    {WXK_NUMPAD_PAGEDOWN, "keypad Page Down"},
};

const std::pair<int, const char*> kEnterAndSpace[] = {
    {WXK_RETURN, "Enter"},
    {WXK_NUMPAD_ENTER, "keypad Enter"},
    {WXK_SPACE, "Space"},
};

// Draw picks evenly among these five sets, so one press or movement key in five comes without a
// modifier.
const int kModifierSets[] = {wxMOD_NONE, wxMOD_CONTROL, wxMOD_SHIFT, wxMOD_ALT | wxMOD_SHIFT,
                             wxMOD_CONTROL | wxMOD_SHIFT};

// One step, drawn before it is taken so that its description names it when
// it fails.
struct Step
{
    StepKind kind = StepKind::Press;
    Where where = Where::Row;
    // The row pressed and its scan; the point in the list's client
    // coordinates.
    long row = -1;
    // Check compares by this id and not by the row, because rows shift when scans are sorted in or
    // deleted.
    std::uint64_t rowId = 0;
    wxPoint at;
    int modifiers = wxMOD_NONE;
    // The way from the press to the release, in pixels. (0, 0) releases where the button went
    // down, which is the one kind of press whose exact outcome Check demands.
    wxPoint drag;
    bool deleteScans = false;
    int key = 0;
    // Positive turns go down and negative ones up, from one to three notches; TurnWheel waits for
    // as many events as the absolute value.
    int notches = 0;
    // A key pressed in the scan list's rows.
    bool inRows = false;
    // An index into the fixture's nodes, used by ChooseNode alone.
    std::size_t node = 0;
    int count = 0;
    std::string text;
};

// What the page shows at one moment, by scan ids.
struct PageState
{
    // Compared with other states and tested for null, but not followed, so the state need not keep
    // the node alive.
    const Node* node = nullptr;
    std::vector<std::uint64_t> rows;
    std::vector<std::uint64_t> selected;
    std::optional<std::uint64_t> cursor;
    std::optional<std::uint64_t> shown;
    // How far the list is scrolled, which goes on changing for a while
    // after a wheel turn or a jump to a row.
    double scrolled = 0;

    // Every member takes part, the scroll position too, and that is what makes Settle wait until a
    // list in motion has come to rest. A member added here also becomes something Settle waits
    // for.
    bool operator==(const PageState&) const = default;
};

std::string Ids(const std::vector<std::uint64_t>& ids)
{
    std::string text = "{";
    // The text holds just the brace before the first id, so the space goes in from the second id
    // on: 3 and 7 give "{#3 #7}".
    for (const std::uint64_t id : ids)
        text += fmt::format("{}#{}", text.size() > 1 ? " " : "", id);
    return text + "}";
}

std::string Id(const std::optional<std::uint64_t>& id)
{
    return id ? fmt::format("#{}", *id) : std::string("none");
}

std::string Describe(const PageState& state)
{
    return fmt::format("rows {}, highlighted {}, cursor {}, shown {}", Ids(state.rows), Ids(state.selected),
                       Id(state.cursor), Id(state.shown));
}

class ProjectPanelScanListWalkTest : public ProjectPanelTest, public testing::WithParamInterface<WalkPlan>
{
protected:
    void SetUp() override
    {
        ProjectPanelTest::SetUp();
        // An assertion that fails in the base SetUp returns from that function alone, and a skip
        // does not stop this one either, so both are tested before the panel is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        AnswerMenus();
        // An event filter sees the events of the whole process before their handlers do, so the
        // wheel can be counted without a handler on the list. It stays registered until TearDown
        // removes it, which has to happen before this fixture is destroyed.
        wxEvtHandler::AddFilter(&wheels);
        // Settle measures the page's refreshes by these ticks. Skip passes the event on to the
        // page's own handler; without it the refresh would stop and the walk would test a page
        // that no longer updates.
        panel->Bind(wxEVT_TIMER, [this](wxTimerEvent& event) {
            ++ticks;
            event.Skip();
        });
        ASSERT_TRUE(Gtk().focus != nullptr && Gtk().isAncestor != nullptr && Gtk().verticalAdjustment != nullptr &&
                    Gtk().adjustmentValue != nullptr && Gtk().addTick != nullptr && Gtk().removeTick != nullptr);
        // Counts the list's frames; while it is counted, GTK draws frames
        // even when nothing moves.
        frameCounting = Gtk().addTick(
            List()->GtkGetTreeView(),
            [](void*, void*, void* count) {
                // The data pointer is the address of frames. Returning 1 keeps the callback
                // installed for the next frame; 0 would remove it after the first, and Settle
                // would then wait in vain for frames.
                ++*static_cast<int*>(count);
                return 1;
            },
            &frames, nullptr);
        wheels.list = panel->GetScanList();

        frame->SetSize(GetParam().size);
        // Ids below every scan the walk makes, for scans that arrive out of
        // order.
        for (int i = 0; i < 3 * GetParam().steps + 16; ++i)
            olderIds.push_back(panel->GetProject().NextScanId());
        // The root stands first because the test begins by choosing nodes.front(). It has no scans
        // of its own, hence the 0.
        nodes.push_back({panel->GetProject().GetRoot(), 0});
        // An empty list, a single row, two rows and a long list. These entries are made after the
        // older ids were drawn, so that those ids stay below them and a scan given one really
        // sorts in among or above the rows.
        for (const int scans : {0, 1, 2, 30})
        {
            auto node = AddSpatialNode(fmt::format("{} scans", scans));
            AddEntries(*node, scans);
            nodes.push_back({node, scans});
        }
        // The tree clicks are real pointer input, so the items under the root must be laid out on
        // the screen.
        panel->GetTree()->ExpandAll();
        Pump();
    }

    void TearDown() override
    {
        // The callback writes to frames through a bare pointer, so it has to go while the list and
        // this fixture both exist. 0 means that SetUp ended before adding it.
        if (frameCounting != 0)
            Gtk().removeTick(List()->GtkGetTreeView(), frameCounting);
        wxEvtHandler::RemoveFilter(&wheels);
        ProjectPanelTest::TearDown();
    }

    // The entries a node's runs would make, without running.
    std::vector<std::uint64_t> AddEntries(SpatialNode& node, int count)
    {
        std::vector<std::uint64_t> ids;
        for (int i = 0; i < count; ++i)
        {
            std::uint64_t id = 0;
            // MakeTask writes the new entry's id to id. The task itself ends with this turn of the
            // loop and is not scheduled; the entry stays in the node, where the next line finds it
            // by its id.
            auto task = node.MakeTask(&id);
            node.GetScanData(id)->SetDescription(fmt::format("scan {}", id));
            ids.push_back(id);
        }
        return ids;
    }

    // The list's accessors, all by scan ids.

    wxDataViewCtrl* List() const { return panel->GetScanList(); }

    std::vector<std::uint64_t> RowIds() const
    {
        std::vector<std::uint64_t> ids;
        for (long row = 0; row < RowCount(); ++row)
            ids.push_back(panel->GetRowId(row));
        return ids;
    }

    // The ids come in the order of SelectedRows, and that order matters: Highlighted takes the
    // last of them and Check compares whole vectors.
    std::vector<std::uint64_t> SelectedIds() const
    {
        std::vector<std::uint64_t> ids;
        for (const long row : SelectedRows())
            ids.push_back(panel->GetRowId(row));
        return ids;
    }

    std::optional<std::uint64_t> CursorId() const
    {
        const long row = CursorRow();
        return row >= 0 ? std::optional<std::uint64_t>(panel->GetRowId(row)) : std::nullopt;
    }

    std::optional<std::uint64_t> ShownId() const { return panel->GetShownScan(); }

    // The row area and a row, on the screen.
    wxRect RowArea() const { return test::DataViewRows(*List()).Area(); }
    wxRect RowOnScreen(long row) const { return test::DataViewRows(*List()).Row(static_cast<unsigned>(row)); }

    // Ids stand in for row numbers so that a scan sorted in above the highlighted one is no change
    // of the highlight: with #7 in row 0, the arrival of #3 moves it to row 1, yet selected still
    // reads {#7}.
    PageState Observe() const
    {
        PageState state;
        state.node = panel->GetCurrentNode().get();
        state.rows = RowIds();
        state.selected = SelectedIds();
        state.cursor = CursorId();
        state.shown = ShownId();
        state.scrolled = Gtk().adjustmentValue(Gtk().verticalAdjustment(List()->GtkGetTreeView()));
        return state;
    }

    Focus WhereFocus() const
    {
        const wxWindow* focus = wxWindow::FindFocus();
        if (focus == panel->GetTree())
            return Focus::Tree;
        // The list may hold the focus itself or through a child window, and both count as the
        // rows.
        if (focus != nullptr && (focus == List() || focus->GetParent() == List()))
            return Focus::Rows;
        // The toolkit reports no focus window while the column header has the keyboard, so GTK's
        // focus widget is asked, and only in that case. A widget inside the list is then the
        // header; anything else falls through to Elsewhere, which Check reports as lost focus.
        if (focus == nullptr)
        {
            void* widget = Gtk().focus(frame->GetHandle());
            if (widget != nullptr && Gtk().isAncestor(widget, List()->GetHandle()))
                return Focus::Header;
        }
        return Focus::Elsewhere;
    }

    // The points a press may go to, in the list's client coordinates. The
    // right end of the row area is left out: the list's scroll bar lies over
    // it while the rows do not fit.
    int PointX(std::mt19937& random, const wxRect& area) const
    {
        // The maximum keeps the range valid in a narrow area. With x = 100 and a width of 20 the
        // right edge is 119 and 119 - 28 = 91 would lie below the lower end, so both ends become
        // 104.
        return std::uniform_int_distribution<int>(area.x + 4, std::max(area.x + 4, area.GetRight() - 28))(random);
    }

    std::optional<wxPoint> PointOnRow(std::mt19937& random, long row) const
    {
        const wxRect area = RowArea();
        const wxRect rect = RowOnScreen(row);
        if (rect.IsEmpty() || area.IsEmpty())
            return std::nullopt;
        // Two pixels are left free at the top and the bottom, so that the press does not land on
        // the border with a neighbouring row.
        const int y = std::uniform_int_distribution<int>(rect.y + 2, rect.GetBottom() - 2)(random);
        const int x = PointX(random, area);
        return List()->ScreenToClient(wxPoint(x, y));
    }

    std::optional<wxPoint> PointBelowRows(std::mt19937& random) const
    {
        const wxRect area = RowArea();
        int top = area.y;
        if (RowCount() > 0)
        {
            const wxRect last = RowOnScreen(RowCount() - 1);
            // The last row is scrolled out of view, so there is no empty space beneath the rows to
            // press.
            if (last.IsEmpty())
                return std::nullopt;
            top = last.GetBottom() + 1;
        }
        // Less than 8 pixels leaves too little room for the margins of 3. From top = 500 an area
        // ending at 508 still allows y from 503 to 505, while one ending at 507 gives no point.
        if (area.GetBottom() - top < 8)
            return std::nullopt;
        const int y = std::uniform_int_distribution<int>(top + 3, area.GetBottom() - 3)(random);
        const int x = PointX(random, area);
        return List()->ScreenToClient(wxPoint(x, y));
    }

    // The header is the strip between the top of the list and the top of its row area. A strip of
    // 10 pixels, the least accepted, leaves y from 4 to 6 pixels below the list's top.
    std::optional<wxPoint> PointOnHeader(std::mt19937& random) const
    {
        const wxRect area = RowArea();
        const int top = List()->GetScreenRect().y;
        if (area.y - top < 10)
            return std::nullopt;
        const int y = std::uniform_int_distribution<int>(top + 4, area.y - 4)(random);
        const int x = PointX(random, area);
        return List()->ScreenToClient(wxPoint(x, y));
    }

    // Two right presses close together in time and place are a double
    // click, which brings no menu: the walk's second one lands aside.
    wxPoint AwayFromTheLastRightPress(wxPoint at) const
    {
        const auto now = std::chrono::steady_clock::now();
        if (lastRightPress && now - lastRightPress->second < 2s && std::abs(at.x - lastRightPress->first.x) < 10 &&
            std::abs(at.y - lastRightPress->first.y) < 10)
        {
            const wxRect area(List()->ScreenToClient(RowArea().GetPosition()), RowArea().GetSize());
            at.x = at.x + 20 < area.GetRight() - 4 ? at.x + 20 : at.x - 20;
        }
        return at;
    }

    // Chooses a step that is possible at this moment and changes nothing on the page. It returns
    // none when the kind drawn has no place to go, such as a row in an empty list or a Run on the
    // root; the test then draws again without counting a step. The steps depend on the page's
    // state as well as on the seed, because the visible rows and the focus take part.
    std::optional<Step> Draw(std::mt19937& random) const
    {
        const auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
        // The count must be at least 1, since 0 - 1 would wrap round to the largest index.
        // shownRow tests for empty rows first for this reason.
        const auto index = [&](auto count) {
            return std::uniform_int_distribution<std::size_t>(0, static_cast<std::size_t>(count) - 1)(random);
        };
        // The weights add up to 100, so each reads as the percentage of draws. The share among the
        // steps taken differs, because some draws come to nothing. The sum is computed below, so a
        // weight can change without the others.
        static const std::pair<StepKind, int> weights[] = {
            {StepKind::Press, 30},      {StepKind::DoubleClick, 3}, {StepKind::RightClick, 8},
            {StepKind::Key, 30},        {StepKind::EnterOrSpace, 5}, {StepKind::Tab, 4},  {StepKind::Wheel, 5},
            {StepKind::Run, 2},         {StepKind::NewEntries, 3},  {StepKind::OlderEntries, 4},
            {StepKind::ChooseNode, 6},
        };
        int total = 0;
        for (const auto& [kind, weight] : weights)
            total += weight;
        int drawn = std::uniform_int_distribution<int>(0, total - 1)(random);
        Step step;
        // Walks through the weights and takes each one off until the number falls inside one. For
        // 35: past Press it is 5, past DoubleClick 2, and 2 is below the 8 of RightClick.
        for (const auto& [kind, weight] : weights)
        {
            if (drawn < weight)
            {
                step.kind = kind;
                break;
            }
            drawn -= weight;
        }
        const auto current = panel->GetCurrentNode();
        // Null for the root and also while no node is chosen, as a cast of a null pointer gives
        // null. The kinds that add scans are refused then. The shared pointer in current keeps the
        // node alive for as long as this one is used.
        auto* spatial = dynamic_cast<SpatialNode*>(current.get());
        const Focus focus = WhereFocus();

        // A row wholly in view, or none.
        const auto shownRow = [&]() -> long {
            const std::vector<long> rows = ShownRows();
            return rows.empty() ? -1 : rows[index(rows.size())];
        };
        // Fills in the step's place when the row can be pressed and leaves the step as it was
        // otherwise. The -1 that shownRow gives for no visible row is refused here, so the two can
        // be chained.
        const auto onRow = [&](long row) -> bool {
            if (row < 0)
                return false;
            const auto at = PointOnRow(random, row);
            if (!at)
                return false;
            step.where = Where::Row;
            step.row = row;
            step.rowId = panel->GetRowId(row);
            step.at = *at;
            return true;
        };
        const auto belowRows = [&]() -> bool {
            const auto at = PointBelowRows(random);
            if (!at)
                return false;
            step.where = Where::BelowRows;
            step.at = *at;
            return true;
        };
        // Reads the step, so it has to be called after onRow, belowRows or the header branch has
        // set the place.
        const auto whereText = [&] {
            switch (step.where)
            {
            case Where::Row: return fmt::format("on row {} (#{})", step.row, step.rowId);
            case Where::BelowRows: return std::string("below the rows");
            case Where::Header: return std::string("on the column header");
            }
            return std::string();
        };

        switch (step.kind)
        {
        case StepKind::Press:
        {
            // 0 to 6 presses a row, 7 and 8 the space below the rows, and 9 the header.
            const int place = std::uniform_int_distribution<int>(0, 9)(random);
            bool placed = false;
            if (place < 7)
                placed = onRow(shownRow());
            else if (place < 9)
                placed = belowRows();
            else if (const auto at = PointOnHeader(random))
            {
                step.where = Where::Header;
                step.at = *at;
                placed = true;
            }
            if (!placed)
                return std::nullopt;
            step.modifiers = kModifierSets[index(std::size(kModifierSets))];
            // A distance of 0 skips the block and leaves the drag at (0, 0), a plain click. The
            // other distances, up to 20 pixels, give releases from nearly on the spot to well away
            // from it, in every direction.
            if (const int distance = std::uniform_int_distribution<int>(0, 20)(random); distance > 0)
            {
                const double angle = std::uniform_real_distribution<double>(0, 2 * std::numbers::pi)(random);
                step.drag = wxPoint(static_cast<int>(std::lround(distance * std::cos(angle))),
                                    static_cast<int>(std::lround(distance * std::sin(angle))));
                // The release stays inside the window: with no window
                // manager on the test's display, the keyboard follows the
                // pointer out of it.
                const wxRect inside = frame->GetScreenRect().Deflate(2);
                const wxPoint end = List()->ClientToScreen(step.at) + step.drag;
                // Adds the distance from the wanted end to the nearest point inside the window.
                // With a right limit of 1277, an end at 1290 takes 13 off drag.x; an end already
                // inside adds 0.
                step.drag.x += std::clamp(end.x, inside.GetLeft(), inside.GetRight()) - end.x;
                step.drag.y += std::clamp(end.y, inside.GetTop(), inside.GetBottom()) - end.y;
            }
            // The length is computed again from the drag, because the clamping may have shortened
            // it since distance was drawn.
            step.text = fmt::format("{}press {}, released {} px away ({}, {})", ModifierNames(step.modifiers),
                                    whereText(), std::lround(std::hypot(step.drag.x, step.drag.y)), step.drag.x,
                                    step.drag.y);
            break;
        }
        case StepKind::DoubleClick:
            if (!onRow(shownRow()))
                return std::nullopt;
            step.text = "double click " + whereText();
            break;
        case StepKind::RightClick:
        {
            bool placed = false;
            if (chance(80))
                placed = onRow(shownRow());
            else
                placed = belowRows();
            if (!placed)
                return std::nullopt;
            step.at = AwayFromTheLastRightPress(step.at);
            // The root's menu is empty.
            step.deleteScans = dynamic_cast<const TaskNode*>(current.get()) != nullptr && chance(50);
            step.text = fmt::format("right click {}, then {}", whereText(),
                                    step.deleteScans ? "\"Delete scan data\"" : "Escape");
            break;
        }
        case StepKind::Key:
        {
            const auto& [key, name] = kMovementKeys[index(std::size(kMovementKeys))];
            step.key = key;
            step.modifiers = kModifierSets[index(std::size(kModifierSets))];
            step.text = fmt::format("{}{} in {}", ModifierNames(step.modifiers), name, FocusName(focus));
            break;
        }
        case StepKind::EnterOrSpace:
        {
            const auto& [key, name] = kEnterAndSpace[index(std::size(kEnterAndSpace))];
            step.key = key;
            // Half of them plain, which the page takes over from the list.
            step.modifiers = chance(50) ? wxMOD_NONE : kModifierSets[index(std::size(kModifierSets))];
            // Check holds the key to leaving the highlight and the cursor alone when it goes to
            // the rows. In the tree or on the header it may do something else, so the focus at the
            // time of drawing is kept with the step.
            step.inRows = focus == Focus::Rows;
            step.text = fmt::format("{}{} in {}", ModifierNames(step.modifiers), name, FocusName(focus));
            break;
        }
        case StepKind::Tab:
            // Forward from the tree, back from the list; from the list's
            // header either way.
            step.modifiers =
                focus == Focus::Rows || (focus == Focus::Header && chance(50)) ? wxMOD_SHIFT : wxMOD_NONE;
            if (focus == Focus::Tree && step.modifiers != wxMOD_NONE)
                return std::nullopt;
            step.text = fmt::format("{}Tab in {}", ModifierNames(step.modifiers), FocusName(focus));
            break;
        case StepKind::Wheel:
        {
            const wxRect area = RowArea();
            if (area.IsEmpty())
                return std::nullopt;
            const int y = std::uniform_int_distribution<int>(area.y + 4, area.GetBottom() - 4)(random);
            step.at = List()->ScreenToClient(wxPoint(PointX(random, area), y));
            // One to three notches, with the sign drawn separately.
            step.notches = std::uniform_int_distribution<int>(1, 3)(random) * (chance(50) ? 1 : -1);
            step.text = fmt::format("{} wheel notches {}", std::abs(step.notches), step.notches > 0 ? "down" : "up");
            break;
        }
        case StepKind::Run:
            if (spatial == nullptr)
                return std::nullopt;
            step.text = "a Run of the node";
            break;
        case StepKind::NewEntries:
            if (spatial == nullptr)
                return std::nullopt;
            step.count = std::uniform_int_distribution<int>(1, 3)(random);
            step.text = fmt::format("{} new scans made elsewhere", step.count);
            break;
        case StepKind::OlderEntries:
            if (spatial == nullptr || olderIds.empty())
                return std::nullopt;
            step.count = std::uniform_int_distribution<int>(1, 3)(random);
            step.text = fmt::format("{} scans with older ids, sorted in", step.count);
            break;
        case StepKind::ChooseNode:
        {
            // The current node is left out, since a click on the item already selected would
            // choose nothing new. At most one of the five nodes drops out, so index has something
            // to pick from.
            std::vector<std::size_t> others;
            for (std::size_t i = 0; i < nodes.size(); ++i)
                if (nodes[i].node.get() != current.get())
                    others.push_back(i);
            step.node = others[index(others.size())];
            step.text = fmt::format("the node \"{}\" chosen in the tree", nodes[step.node].node->GetName());
            break;
        }
        }
        return step;
    }

    // A press on the column header: the header is the toolkit's widget, no
    // window hears its release, so a Shift tapped afterwards tells when the
    // toolkit has had all of it.
    void PressOnHeader(const wxPoint& inList, int modifiers, const wxPoint& drag)
    {
        HearReleases();
        // Counts the Shift releases heard so far. PressOnHeader compares two such counts, so
        // releases from earlier steps do no harm.
        const auto shifts = [this] {
            return std::count(releasesHeard.keys.begin(), releasesHeard.keys.end(), static_cast<int>(WXK_SHIFT));
        };
        const auto before = shifts();
        SendPress(List()->ClientToScreen(inList), wxMOUSE_BTN_LEFT, modifiers, drag);
        // A failed assertion in SendPress ends that function alone, so it is tested here before
        // more input is sent.
        if (HasFatalFailure())
            return;
        wxUIActionSimulator input;
        ASSERT_TRUE(input.KeyDown(WXK_SHIFT) && input.KeyUp(WXK_SHIFT)) << "the X server refused the input";
        // A press made with Shift held brings a Shift release of its own, before the tapped one.
        // The wait is therefore for two more releases than before in that case and for one more
        // otherwise; waiting for one in both cases would end too early.
        const auto expected = before + 1 + ((modifiers & wxMOD_SHIFT) != 0 ? 1 : 0);
        ASSERT_TRUE(PumpUntil([&] { return shifts() >= expected; }, 30s)) << "the press did not arrive";
        Pump();
    }

    void DoubleClick(const wxPoint& inList)
    {
        HearReleases();
        const std::size_t before = releasesHeard.buttons;
        const wxPoint at = List()->ClientToScreen(inList);
        wxUIActionSimulator input;
        ASSERT_TRUE(input.MouseMove(at));
        // Simulated input goes through the X server and arrives later. Clicking before the pointer
        // is seen at its place could hit whatever lies under the old position.
        ASSERT_TRUE(PumpUntil([&] { return wxGetMousePosition() == at; }, 30s)) << "the pointer did not arrive";
        ASSERT_TRUE(input.MouseDblClick()) << "the X server refused the input";
        // A double click releases the button twice, hence the count of two more than before.
        ASSERT_TRUE(PumpUntil([&] { return releasesHeard.buttons >= before + 2; }, 30s))
            << "the releases did not arrive";
        Pump();
    }

    void TurnWheel(const wxPoint& inList, int notches)
    {
        const wxPoint at = List()->ClientToScreen(inList);
        wxUIActionSimulator input;
        ASSERT_TRUE(input.MouseMove(at));
        ASSERT_TRUE(PumpUntil([&] { return wxGetMousePosition() == at; }, 30s)) << "the pointer did not arrive";
        // Read after the pointer has arrived and just before the wheel turns, so that the
        // difference belongs to this step.
        const int before = wheels.onList;
        ASSERT_TRUE(test::SendWheel(notches)) << "the X server refused the wheel";
        ASSERT_TRUE(PumpUntil([&] { return wheels.onList >= before + std::abs(notches); }, 30s))
            << "the wheel did not reach the list";
        Pump();
    }

    // Carries out a drawn step with real input or through the panel, and waits until the input has
    // been heard or the run has ended. It does not wait for the page to catch up; Settle does
    // that. A failed assertion returns from here, and the test asks HasFatalFailure afterwards.
    void Take(const Step& step)
    {
        wxDataViewCtrl* list = List();
        switch (step.kind)
        {
        case StepKind::Press:
            if (step.where == Where::Header)
                PressOnHeader(step.at, step.modifiers, step.drag);
            else
                RealClick(list, step.at, wxMOUSE_BTN_LEFT, step.modifiers, step.drag);
            break;
        case StepKind::DoubleClick: DoubleClick(step.at); break;
        case StepKind::RightClick:
            // The choice has to stand before the click, as the menu is answered while the click is
            // being handled. An empty choice goes with the step's Escape.
            if (step.deleteScans)
                pick = ScanListMenuDelete;
            else
                pick.reset();
            lastRightPress = {list->ClientToScreen(step.at), std::chrono::steady_clock::now()};
            RealRightClick(step.at);
            // Cleared at once, so that a menu popping up unasked in a later step is not answered
            // with a deletion.
            pick.reset();
            break;
        case StepKind::Key:
        case StepKind::EnterOrSpace: RealKey(step.key, step.modifiers); break;
        case StepKind::Tab: RealKey(WXK_TAB, step.modifiers); break;
        case StepKind::Wheel: TurnWheel(step.at, step.notches); break;
        case StepKind::Run:
        {
            const auto node = panel->GetCurrentNode();
            const auto id = panel->RunNode(node, false);
            ASSERT_TRUE(id) << "the run was refused";
            // Kept for Check, which wants this scan highlighted and under the cursor.
            ranId = *id;
            // The scheduler having no entries is the sign that the run has ended. The limit is far
            // longer than for input because a whole run has to fit in it.
            ASSERT_TRUE(PumpUntil([&] { return scheduler->GetScheduler().GetEntryCount() == 0; }, 300s))
                << "the run did not end";
            break;
        }
        case StepKind::NewEntries:
            // Draw yields this step only while a SpatialNode is current, so the cast to a
            // reference does not throw. The panel is not told about the entries; it finds them at
            // its refresh.
            AddEntries(dynamic_cast<SpatialNode&>(*panel->GetCurrentNode()), step.count);
            break;
        case StepKind::OlderEntries:
        {
            auto& node = dynamic_cast<SpatialNode&>(*panel->GetCurrentNode());
            for (int i = 0; i < step.count && !olderIds.empty(); ++i)
            {
                // Any of the older ids: some go between others added before.
                const auto at = olderIds.begin() + static_cast<std::ptrdiff_t>(olderPick() % olderIds.size());
                const std::uint64_t older = *at;
                olderIds.erase(at);
                const std::uint64_t made = AddEntries(node, 1).front();
                // The lock is exclusive because the map itself is changed, and it is held for one
                // scan at a time.
                std::unique_lock lock(node.GetEntriesLock());
                // Taking the map node out, giving it another key and putting it back moves the
                // entry without copying it, so no second owner appears for Check to count. The
                // insert finds the key free, because each older id is erased from olderIds as it
                // is used. The description keeps the id the entry was made with.
                auto entry = node.GetEntries().extract(made);
                entry.key() = older;
                node.GetEntries().insert(std::move(entry));
            }
            break;
        }
        case StepKind::ChooseNode:
        {
            // The node is brought back to its number of scans first.
            const auto& [node, scans] = nodes[step.node];
            if (auto* spatial = dynamic_cast<SpatialNode*>(node.get()))
            {
                // The ids are in ascending order, so what goes is the newest. The node with 2
                // scans that has grown to 5 loses its last three; if deletions left it 1, it gains
                // one. The root is no SpatialNode and is left as it is. All this happens before
                // the click, while another node is on the page.
                const auto ids = ScanListIds(spatial).value_or(std::vector<std::uint64_t>());
                for (std::size_t i = static_cast<std::size_t>(scans); i < ids.size(); ++i)
                    spatial->RemoveEntry(ids[i]);
                if (static_cast<int>(ids.size()) < scans)
                    AddEntries(*spatial, scans - static_cast<int>(ids.size()));
            }
            RealTreeClick(node);
            break;
        }
        }
    }

    // Pumps until the page has refreshed since the step and then once more,
    // and the list has been drawn a few times, without a change of what it
    // shows.
    PageState Settle()
    {
        // The tick count at the start makes sure that at least one refresh falls after the step;
        // otherwise a page that has not yet noticed new scans would pass as settled.
        const int start = ticks;
        PageState last = Observe();
        int stableSince = ticks;
        int stableFrame = frames;
        const bool settled = PumpUntil(
            [&] {
                PageState now = Observe();
                if (!(now == last))
                {
                    last = std::move(now);
                    stableSince = ticks;
                    stableFrame = frames;
                }
                // If nothing changes, the first tick after the start meets both tick conditions.
                // If the last change is seen at tick 12, tick 13 is needed. Three frames without a
                // change are required besides, since a scrolling list can move on between two
                // ticks.
                return ticks >= start + 1 && ticks >= stableSince + 1 && frames >= stableFrame + 3;
            },
            60s);
        // Not a fatal failure: the last state is still returned and checked, and the test stops
        // afterwards because it has failed.
        EXPECT_TRUE(settled) << "the page did not settle: " << Describe(last);
        return last;
    }

    // The scan the page must show: the one under the cursor when it is
    // highlighted, else the last highlighted one, else none.
    static std::optional<std::uint64_t> Highlighted(const PageState& state)
    {
        // With {#3 #7} highlighted, a cursor on #3 gives #3, while a cursor on #5, which is not
        // highlighted, gives #7.
        if (state.cursor && std::ranges::find(state.selected, *state.cursor) != state.selected.end())
            return state.cursor;
        if (!state.selected.empty())
            return state.selected.back();
        return std::nullopt;
    }

    // Whether the node's scan was stored with the settings it was made with,
    // which a Run's scans are.
    bool HasStoredSettings(const std::shared_ptr<Node>& node, std::uint64_t id) const
    {
        const auto* task = dynamic_cast<const TaskNode*>(node.get());
        const auto data = task != nullptr ? task->GetScanData(id) : nullptr;
        const auto* scan = dynamic_cast<const SAScanData*>(data.get());
        // Both sets of settings must be there. A null at any of the steps before, for a node
        // without scans, an unknown scan or data of another type, ends here as false.
        return scan != nullptr && scan->GetAnalyzerParameters() != nullptr && scan->GetScannerParameters() != nullptr;
    }

    // The scans the log named as shown during the step, in order.
    std::vector<std::uint64_t> LoggedAsShown(std::size_t logBefore) const
    {
        static const std::string line = "[UI] Scan List: Selected scan ID #";
        // logBefore is the length of the log before the step, so the rest is what the step and the
        // settling after it wrote.
        const std::string text = log.Text().substr(logBefore);
        std::vector<std::uint64_t> ids;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ids.push_back(std::stoull(text.substr(at + line.size())));
        return ids;
    }

    // Tests first what must hold after every step: the rows, the shown scan, who holds the
    // entries, the focus, the log and the number of menus. The switch then tests what the kind of
    // step promises. It works on the settled state, and the expectations do not stop it, so one
    // faulty step can report several differences at once.
    void Check(const Step& step, const PageState& before, const PageState& after, int popupsBefore,
               std::size_t openedBefore, std::size_t logBefore)
    {
        const auto node = panel->GetCurrentNode();
        // The rows are the node's scans, in id order, whatever order they
        // came in.
        const std::vector<std::uint64_t> wanted = ScanListIds(node.get()).value_or(std::vector<std::uint64_t>());
        EXPECT_EQ(after.rows, wanted) << "the list does not show the node's scans";
        EXPECT_EQ(after.shown, Highlighted(after)) << "the view shows another scan than the highlighted one: "
                                                   << Describe(after);

        // The view holds the shown scan's entry and no other.
        for (const auto& [walkNode, scans] : nodes)
        {
            const auto* task = dynamic_cast<const TaskNode*>(walkNode.get());
            if (task == nullptr)
                continue;
            // The shared lock keeps the map from changing during the loop. The entries are taken
            // by reference, because a copy of the pointer would itself raise the use count that is
            // being tested.
            std::shared_lock lock(task->GetEntriesLock());
            for (const auto& [id, entry] : task->GetEntries())
            {
                const bool shown = walkNode == node && after.shown == id;
                if (shown)
                {
                    // One owner is the node's map and another is the view, so a shown scan has at
                    // least two.
                    EXPECT_GE(entry.use_count(), 2) << "the view does not hold the shown scan #" << id;
                }
                else
                {
                    // The map must be the sole owner. A count of 2 means that the view, or
                    // something else, kept a scan after another one replaced it or another node
                    // was chosen.
                    EXPECT_EQ(entry.use_count(), 1) << "something holds scan #" << id << " of \""
                                                    << walkNode->GetName() << "\", which is not shown";
                }
            }
        }
        if (!after.shown)
        {
            EXPECT_TRUE(panel->GetScanView()->GetViews().empty()) << "the view shows a scan though none is highlighted";
        }

        const Focus focus = WhereFocus();
        EXPECT_NE(focus, Focus::Elsewhere) << "the keyboard focus left the tree and the scan list";

        // The log names a scan as it comes into view, once: never the scan
        // already shown, and the last one named is the one shown now.
        const std::vector<std::uint64_t> logged = LoggedAsShown(logBefore);
        // Each name is compared with the one before it, and the first with the scan shown before
        // the step. From #4 on view, a log of #5 then #4 passes, since the scan really changed
        // twice, while a log of #4 alone fails.
        for (std::size_t i = 0; i < logged.size(); ++i)
        {
            const std::optional<std::uint64_t> previous = i == 0 ? before.shown : logged[i - 1];
            EXPECT_NE(previous, logged[i]) << "the log named #" << logged[i] << " again though it was shown already";
        }
        // When the same scan is shown as before, nothing need be logged; when none is shown, there
        // is nothing to name.
        if (after.shown && after.shown != before.shown)
        {
            EXPECT_TRUE(!logged.empty() && logged.back() == *after.shown)
                << "the log did not name the scan that came into view, #" << *after.shown << "; it named "
                << Ids(logged);
        }

        // The list has no menu before a node is chosen.
        const int popupsNow = popups - popupsBefore;
        EXPECT_EQ(popupsNow, step.kind == StepKind::RightClick && before.node != nullptr ? 1 : 0) << "menus popped up";

        // Used below only for steps that hit a row; for the others rowId is still 0.
        const std::vector<std::uint64_t> alone{step.rowId};
        switch (step.kind)
        {
        case StepKind::Press:
            // A modifier or a drag can extend, toggle or keep the highlight, so those presses are
            // held to the general rules above alone.
            if (step.where == Where::Row && step.modifiers == wxMOD_NONE && step.drag == wxPoint())
            {
                EXPECT_EQ(after.selected, alone) << "a plain click highlights its row alone";
                EXPECT_EQ(after.cursor, step.rowId) << "a plain click puts the cursor on its row";
            }
            break;
        case StepKind::DoubleClick:
            EXPECT_EQ(after.selected, alone) << "a double click highlights its row alone";
            break;
        case StepKind::RightClick:
        {
            // Without exactly one menu idsAtPopup does not belong to this step, and comparing it
            // would report a second, misleading difference.
            if (popupsNow != 1)
                break;
            const bool onHighlighted = step.where == Where::Row &&
                                       std::ranges::find(before.selected, step.rowId) != before.selected.end();
            // A right click on a row outside the highlight highlights that row alone; on a
            // highlighted row or below the rows it leaves the highlight as it was. With {#3 #7}
            // highlighted, a click on #7 wants {#3 #7} and one on #5 wants {#5}.
            const std::vector<std::uint64_t>& expected =
                step.where == Where::Row && !onHighlighted ? alone : before.selected;
            EXPECT_EQ(idsAtPopup, expected) << "the menu popped up over other scans";
            std::vector<std::uint64_t> left;
            // set_difference needs both lists in ascending order, which they have as long as the
            // rows stand in id order. Rows {#1 #3 #5 #7} with {#3 #7} at the menu leave {#1 #5}.
            if (step.deleteScans)
                std::ranges::set_difference(before.rows, idsAtPopup, std::back_inserter(left));
            else
                left = before.rows;
            EXPECT_EQ(after.rows, left) << "the deletion did not remove exactly the scans highlighted at the menu "
                                        << Ids(idsAtPopup);
            break;
        }
        case StepKind::Wheel:
        case StepKind::NewEntries:
        case StepKind::OlderEntries:
            EXPECT_EQ(after.selected, before.selected) << "the highlighted scans changed";
            EXPECT_EQ(after.cursor, before.cursor) << "the cursor moved";
            EXPECT_EQ(after.shown, before.shown) << "the shown scan changed";
            if (step.kind == StepKind::Wheel)
            {
                EXPECT_EQ(after.rows, before.rows);
            }
            else
            {
                // The rows were already compared with the node's scans; the count shows besides
                // that the step added as many as it meant to and that none got lost.
                EXPECT_EQ(after.rows.size(), before.rows.size() + static_cast<std::size_t>(step.count));
            }
            break;
        case StepKind::Run:
            EXPECT_EQ(after.selected, std::vector<std::uint64_t>{ranId}) << "the run's new scan is not highlighted";
            EXPECT_EQ(after.cursor, ranId);
            break;
        case StepKind::ChooseNode:
            if (after.rows.empty())
            {
                EXPECT_TRUE(after.selected.empty());
            }
            else
            {
                // The rows are in id order, so the last one has the highest id and is the newest.
                EXPECT_EQ(after.selected, std::vector<std::uint64_t>{after.rows.back()})
                    << "the newest scan is not highlighted";
                EXPECT_EQ(after.cursor, after.rows.back());
            }
            break;
        case StepKind::EnterOrSpace:
            // Only keys without a modifier are the page's own; with one (Ctrl+Space
            // toggles the cursor's row) they are the list's.
            if (!step.inRows || step.modifiers != wxMOD_NONE)
                break;
            EXPECT_EQ(after.selected, before.selected) << "the highlighted scans changed";
            EXPECT_EQ(after.cursor, before.cursor) << "the cursor moved";
            EXPECT_EQ(after.shown, before.shown) << "the shown scan changed";
            {
                // Enter opens the settings of the cursor's scan when it has
                // them; Space opens nothing.
                const bool opens = step.key != WXK_SPACE && before.cursor && HasStoredSettings(node, *before.cursor);
                EXPECT_EQ(opened.size() - openedBefore, opens ? 1u : 0u) << "settings opened";
            }
            break;
        // Movement keys and Tab may go to the tree or the list with any modifier, so they have no
        // outcome of their own to test and rely on the general rules.
        case StepKind::Key:
        case StepKind::Tab: break;
        }
    }

    // A node of the walk with the number of scans it is brought back to each time it is chosen, so
    // that the empty and the short lists come up again throughout a walk.
    struct WalkNode
    {
        std::shared_ptr<Node> node;
        int scans = 0;
    };
    // Counts the wheel events the list has.
    struct Wheels final : wxEventFilter
    {
        // Counts and does nothing else: Event_Skip lets the event go on to its usual handlers, so
        // the list still scrolls.
        int FilterEvent(wxEvent& event) override
        {
            if (event.GetEventType() == wxEVT_MOUSEWHEEL && event.GetEventObject() == list)
                ++onList;
            return Event_Skip;
        }
        const wxObject* list = nullptr;
        int onList = 0;
    } wheels;

    // Lives as long as the fixture, so a toolkit assertion during SetUp or between steps fails the
    // test too.
    test::FailOnToolkitAssertions assertions;
    test::LogCapture log;
    std::vector<WalkNode> nodes;
    // SetUp fills in 3 * steps + 16 of them, 316 for 100 steps. A step uses three at most, so the
    // store outlasts the walk and Check can count on the full number being added.
    std::vector<std::uint64_t> olderIds;
    // Separate from the generator of the steps, so picking an id in Take does not shift the
    // numbers Draw gets next. The test seeds it anew for each walk.
    std::mt19937 olderPick{7};
    std::optional<std::pair<wxPoint, std::chrono::steady_clock::time_point>> lastRightPress;
    std::uint64_t ranId = 0;
    int ticks = 0;
    int frames = 0;
    unsigned frameCounting = 0;
};

TEST_P(ProjectPanelScanListWalkTest, NoInputAssertsShowsAnUnhighlightedScanOrDeletesScansNotHighlighted)
{
    const WalkPlan& plan = GetParam();
    std::mt19937 random(plan.seed);
    olderPick.seed(plan.seed);
    // The user starts in the tree, on the project.
    ASSERT_NO_FATAL_FAILURE(RealTreeClick(nodes.front().node));
    // The state after each step serves as the state before the next, so the walk needs one settled
    // state to start from.
    PageState state = Settle();
    const auto started = std::chrono::steady_clock::now();
    std::map<StepKind, std::pair<int, double>> spent;
    int taken = 0;
    while (taken < plan.steps)
    {
        const std::optional<Step> step = Draw(random);
        if (!step)
            continue;
        ++taken;
        const std::string where = fmt::format("seed {}, step {} of {} at {}x{}: {}", plan.seed, taken, plan.steps,
                                              plan.size.x, plan.size.y, step->text);
        // Printed before the step is taken, so that after a crash or a hang the last line still
        // names the step at fault.
        std::fprintf(stderr, "walk %s\n", where.c_str());
        // Adds the description to every failure reported inside Take, Settle and Check, which do
        // not name the step themselves.
        SCOPED_TRACE(where);
        const int popupsBefore = popups;
        const std::size_t openedBefore = opened.size();
        const std::size_t logBefore = log.Text().size();
        const auto stepStarted = std::chrono::steady_clock::now();
        Take(*step);
        // After a fatal failure the input may not have arrived, and waiting up to 60 seconds for
        // the page would add nothing, so the old state stands in for the new one and Check is left
        // out.
        const PageState after = HasFatalFailure() ? state : Settle();
        if (!HasFatalFailure())
            Check(*step, state, after, popupsBefore, openedBefore, logBefore);
        // Covers the nonfatal failures as well. The steps after a fault would start from a state
        // that is already wrong and bury the first report under others.
        if (HasFailure())
        {
            ADD_FAILURE() << "the walk stops at its first fault: " << where << "\nbefore: " << Describe(state)
                          << "\nafter: " << Describe(after);
            return;
        }
        state = after;
        // A kind met for the first time starts at 0 steps and 0 seconds. The time includes the
        // settling and the checks, not just the input.
        auto& [count, seconds] = spent[step->kind];
        ++count;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - stepStarted).count();
    }
    std::string kinds;
    for (const auto& [kind, time] : spent)
        kinds += fmt::format(", {} {} in {:.1f} s", time.first, KindName(kind), time.second);
    std::fprintf(stderr, "walk seed %u: %d steps in %.1f s (by kind%s)\n", plan.seed, taken,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), kinds.c_str());
}

INSTANTIATE_TEST_SUITE_P(Seeds, ProjectPanelScanListWalkTest, testing::ValuesIn(PlannedWalks()),
                         [](const testing::TestParamInfo<WalkPlan>& info) {
                             // GoogleTest wants names that are unique and made of letters, digits
                             // and underscores, such as "seed1_1280x720". The name holds just the
                             // seed and the size, so a seed must not be listed twice.
                             return fmt::format("seed{}_{}x{}", info.param.seed, info.param.size.x,
                                                info.param.size.y);
                         });

} // namespace
} // namespace qel
