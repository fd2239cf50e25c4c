#pragma once

// A project page on the simulated devices in a frame beside its task
// scheduler, with the properties dialog and the refresh flag answered by the
// test. Shared by the page's test files.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/eventfilter.h>
#include <wx/frame.h>
#include <wx/dataview.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include "App/EndToEnd/SimulatedBench.h"
#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/IProjectPanel.h"
#include "App/Project/Project.h"
#include "App/Project/ProjectTestSupport.h"
#include "GUI/Graphics/GlWindowTest.h"
#include "GUI/Project/NativeListView.h"
#include "GUI/Project/ProjectPanel.h"
#include "GUI/Project/ScanListModel.h"
#include "GUI/TaskScheduler/TaskSchedulerPanel.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"
#include "support/AtSourceRoot.h"
#include "support/DataViewRows.h"
#include "support/SavePicture.h"
#include "support/TempDir.h"
#include "support/XButtons.h"
#include "support/ToolkitAssertions.h"

namespace qel {

// The window as the screen shows it (its OpenGL views included), kept when
// RVL_SAVE_PICTURES names a folder.
inline void SaveScreenshot(wxWindow* window, const std::string& name)
{
    const wxRect area = window->GetScreenRect();
    wxBitmap bitmap(area.GetWidth(), area.GetHeight(), 24);
    {
        wxMemoryDC memory(bitmap);
        wxScreenDC screen;
        memory.Blit(0, 0, area.GetWidth(), area.GetHeight(), &screen, area.GetX(), area.GetY());
    }
    const wxImage shot = bitmap.ConvertToImage();
    Image picture(shot.GetWidth(), shot.GetHeight(), 3, Image::kUnsigned8);
    std::memcpy(picture.GetData(), shot.GetData(), static_cast<std::size_t>(shot.GetWidth()) * shot.GetHeight() * 3);
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", picture, name);
}

class ProjectPanelTest : public test::GlWindowTest
{
protected:
    void SetUp() override
    {
        test::GlWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ::setenv("XDG_DATA_HOME", folder.Path().c_str(), 1);
        ProjectPanel::SetRefreshPendingQuery([this] { return refreshPending; });
        ProjectPanel::SetPropertiesRunner([this](ProjectPanel&, const std::shared_ptr<Node>& node,
                                                 std::string_view page, bool readOnly) {
            opened.push_back(node->GetName() + (readOnly ? " (read-only)" : "") + (page.empty() ? "" : " @") +
                             std::string(page));
            return propertiesAnswer;
        });
        Frame(1000, 600);
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        scheduler = new TaskSchedulerPanel(frame);
        scheduler->onNodeRunning = [this](const std::shared_ptr<Node>& node, bool running) {
            Project* project = node ? node->GetProject() : nullptr;
            if (IProjectPanel* page = project ? project->GetPanel() : nullptr)
            {
                page->ShowNodeRunning(node, running);
                // The end of a run may be told after its node has left the
                // tree: the page shows nothing then, and there is nothing
                // to read.
                const wxTreeItemId item(reinterpret_cast<void*>(node->GetTreeItem()));
                if (item.IsOk())
                    boldWhenTold.push_back(panel->GetTree()->IsBold(item));
            }
        };
        panel = new ProjectPanel(frame, Project(), scheduler);
        sizer->Add(panel, 1, wxEXPAND);
        sizer->Add(scheduler, 0, wxEXPAND);
        frame->SetSizer(sizer);
        frame->Show();
        Pump();
    }

    void TearDown() override
    {
        ProjectPanel::SetMenuPopup({});
        whileMenuIsUp = nullptr;
        if (releasesHeard.added)
            wxEvtHandler::RemoveFilter(&releasesHeard);
        if (frame)
        {
            if (scheduler)
                for (const auto& weak : scheduler->GetScheduler().GetEntries())
                    if (auto entry = weak.lock())
                        entry->Cancel();
            PumpUntil([this] { return scheduler->GetScheduler().GetEntryCount() == 0; });
        }
        test::GlWindowTest::TearDown();
        frame = nullptr;
        ProjectPanel::SetPropertiesRunner({});
        ProjectPanel::SetRefreshPendingQuery({});
    }

    // Gives a node default analyzer settings and `side` x `side` cells to
    // scan, from column 3, row 5.
    static void SetScanCells(ScanNode& node, int side)
    {
        auto cells = std::make_unique<LinkoraV1Parameters>();
        for (int column = 3; column < 3 + side; ++column)
            for (int row = 5; row < 5 + side; ++row)
                cells->SetCellSelected(column, row, true);
        node.scannerParameters = std::move(cells);
        node.analyzerParameters = std::make_unique<NullAnalyzerParameters>();
    }

    // A scan node of type N on the simulated devices with default analyzer
    // settings and `side` x `side` cells, shown in the tree.
    template <class N>
    std::shared_ptr<N> AddBenchNode(const std::string& name, int side = 1)
    {
        auto node = bench.AddNode<N>(panel->GetProject(), name);
        SetScanCells(*node, side);
        panel->AddNodeItem(panel->GetTree()->GetRootItem(), node);
        return node;
    }

    // A spatial node on the simulated devices with default analyzer
    // settings, four cells, shown in the tree.
    std::shared_ptr<SpatialNode> AddSpatialNode(const std::string& name = "Board scan", int side = 2)
    {
        return AddBenchNode<SpatialNode>(name, side);
    }

    // Context menus pop up into the test, which reads them and picks the
    // item `pick` names, sending its command as the toolkit does.
    void AnswerMenus()
    {
        ProjectPanel::SetMenuPopup([this](wxWindow& owner, wxMenu& menu, const wxPoint& at) {
            popupOwner = &owner;
            popupAt = at;
            ++popups;
            selectedAtPopup = SelectedRows();
            idsAtPopup.clear();
            for (const long row : selectedAtPopup)
                idsAtPopup.push_back(panel->GetRowId(row));
            if (whileMenuIsUp)
                whileMenuIsUp();
            shown.clear();
            for (const wxMenuItem* item : menu.GetMenuItems())
            {
                const std::string label(item->GetItemLabelText().utf8_str());
                shown.push_back(item->IsSeparator() ? "-" : (item->IsEnabled() ? label : "(" + label + ")"));
            }
            if (!pick)
                return;
            const int id = *pick;
            pick.reset();
            const wxMenuItem* chosen = menu.FindItem(id);
            ASSERT_NE(chosen, nullptr) << "no item " << id;
            ASSERT_TRUE(chosen->IsEnabled()) << "a disabled item cannot be chosen";
            menu.SendEvent(id);
        });
    }

    static wxTreeItemId ItemOf(const std::shared_ptr<Node>& node)
    {
        return wxTreeItemId(reinterpret_cast<void*>(node->GetTreeItem()));
    }

    std::shared_ptr<Node> Selected() const { return panel->GetNodeFromItem(panel->GetTree()->GetSelection()); }

    // Scans of the node made without running it: entries with empty data.
    std::vector<std::uint64_t> MakeScans(const std::shared_ptr<SpatialNode>& node, int count)
    {
        std::vector<std::uint64_t> ids;
        for (int i = 0; i < count; ++i)
        {
            std::uint64_t id = 0;
            auto task = node->MakeTask(&id);
            node->GetScanData(id)->SetDescription("scan " + std::to_string(i + 1));
            ids.push_back(id);
        }
        panel->SelectItem(ItemOf(node));
        Pump();
        return ids;
    }

    // Hears every key and button release any window has, from the first
    // use on.
    void HearReleases()
    {
        if (!releasesHeard.added)
        {
            wxEvtHandler::AddFilter(&releasesHeard);
            releasesHeard.added = true;
        }
    }

    // Presses and releases a mouse button over `window` at `inWindow` (its
    // client coordinates) through the X server, as a user's click arrives,
    // with the modifier keys held meanwhile, and waits until a window has had
    // the release. `drag` moves the pointer between press and release.
    void RealClick(wxWindow* window, const wxPoint& inWindow, int button, int modifiers = wxMOD_NONE,
                   const wxPoint& drag = wxPoint())
    {
        HearReleases();
        const std::size_t before = releasesHeard.buttons;
        SendPress(window->ClientToScreen(inWindow), button, modifiers, drag);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(PumpUntil([&] { return releasesHeard.buttons > before; }, std::chrono::seconds(30)))
            << "the release did not arrive";
        Pump();
    }

    // Sends a press and release of `button` at `at` (screen coordinates)
    // with the modifier keys held, without waiting for it to arrive.
    void SendPress(const wxPoint& at, int button, int modifiers, const wxPoint& drag)
    {
        wxUIActionSimulator input;
        ASSERT_TRUE(input.MouseMove(at));
        ASSERT_TRUE(PumpUntil([&] { return wxGetMousePosition() == at; }, std::chrono::seconds(30))) << "the pointer did not arrive";
        // Every key pressed is released again, whatever failed: a held key
        // would change the clicks of the tests that follow.
        const std::pair<int, int> keys[] = {
            {wxMOD_CONTROL, WXK_CONTROL}, {wxMOD_SHIFT, WXK_SHIFT}, {wxMOD_ALT, WXK_ALT}};
        bool sent = true;
        for (const auto& [modifier, key] : keys)
            if ((modifiers & modifier) != 0)
                sent = input.KeyDown(key) && sent;
        sent = input.MouseDown(button) && sent;
        lastPress = std::chrono::steady_clock::now();
        if (drag != wxPoint())
        {
            // In steps, as a hand moves.
            for (int step = 1; step <= 4; ++step)
                sent = input.MouseMove(at + wxPoint(drag.x * step / 4, drag.y * step / 4)) && sent;
        }
        sent = input.MouseUp(button) && sent;
        for (const auto& [modifier, key] : keys)
            if ((modifiers & modifier) != 0)
                sent = input.KeyUp(key) && sent;
        ASSERT_TRUE(sent) << "the X server refused the input";
    }

    // A real double click with the left button, as a hand's.
    void RealDoubleClick(wxWindow* window, const wxPoint& inWindow)
    {
        HearReleases();
        const std::size_t before = releasesHeard.buttons;
        const wxPoint at = window->ClientToScreen(inWindow);
        wxUIActionSimulator input;
        ASSERT_TRUE(input.MouseMove(at));
        ASSERT_TRUE(PumpUntil([&] { return wxGetMousePosition() == at; }, std::chrono::seconds(30)));
        // GTK counts a press within the double-click time of the one before
        // as its next, wherever it lands: a click just before would make
        // this a triple click.
        const auto apart = std::chrono::milliseconds(wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC) + 100);
        PumpUntil([&] { return std::chrono::steady_clock::now() - lastPress > apart; }, apart * 2);
        ASSERT_TRUE(test::SendDoubleClick()) << "the X server refused the input";
        lastPress = std::chrono::steady_clock::now();
        ASSERT_TRUE(PumpUntil([&] { return releasesHeard.buttons >= before + 2; }, std::chrono::seconds(30)))
            << "the releases did not arrive";
        Pump();
    }

    void RealRightClick(const wxPoint& inList) { RealClick(panel->GetScanList(), inList, wxMOUSE_BTN_RIGHT); }

    wxDataViewItem RowItem(long row) const
    {
        const ScanListModel& rows = panel->GetScanRows();
        if (row < 0 || static_cast<std::size_t>(row) >= rows.GetRowCount())
            return wxDataViewItem();
        return rows.ItemOf(static_cast<std::size_t>(row));
    }

    // The row's rectangle in the scan list's client coordinates; empty when
    // the row is out of view.
    wxRect RowRect(long row) const
    {
        if (row < 0 || row >= RowCount())
            return wxRect();
        wxRect rect = test::DataViewRows(*panel->GetScanList()).Row(static_cast<unsigned>(row));
        if (!rect.IsEmpty())
            rect.SetPosition(panel->GetScanList()->ScreenToClient(rect.GetPosition()));
        return rect;
    }

    // A point inside the row, in its first column.
    wxPoint RowPoint(long row) const
    {
        const wxRect rect = RowRect(row);
        return wxPoint(rect.x + 10, rect.y + rect.height / 2);
    }

    // Whether the whole row is in view.
    bool RowIsShown(long row) const
    {
        return row >= 0 && row < RowCount() && test::DataViewRows(*panel->GetScanList()).Shows(static_cast<unsigned>(row));
    }

    // The rows wholly in view, first to last.
    std::vector<long> ShownRows() const
    {
        std::vector<long> shown;
        for (long row = 0; row < RowCount(); ++row)
            if (RowIsShown(row))
                shown.push_back(row);
        return shown;
    }

    // Waits until the list has stopped scrolling: GTK measures rows lazily
    // and carries out a scroll asked for before they are measured later on.
    void SettleScanList()
    {
        std::vector<long> last = ShownRows();
        int same = 0;
        PumpUntil(
            [&] {
                std::vector<long> now = ShownRows();
                same = now == last ? same + 1 : 0;
                last = std::move(now);
                return same >= 5;
            },
            std::chrono::seconds(10));
    }

    // Scrolls the list until the row is in view and stays there. A scroll
    // GTK places by heights it has not measured yet may stop short, and one
    // the page asked for before may still be carried out after it.
    void ScrollToRow(long row)
    {
        ASSERT_TRUE(row >= 0 && row < RowCount()) << "row " << row;
        SettleScanList();
        for (int attempt = 0; attempt < 20 && !RowIsShown(row); ++attempt)
        {
            ScrollRowIntoView(*panel->GetScanList(), static_cast<unsigned>(row));
            SettleScanList();
        }
        ASSERT_TRUE(RowIsShown(row)) << "row " << row << " did not come into view";
    }

    // A real left click on the row, in its first column.
    void RealRowClick(long row, int modifiers = wxMOD_NONE)
    {
        ASSERT_TRUE(RowIsShown(row)) << "row " << row << " is out of view";
        RealClick(panel->GetScanList(), RowPoint(row), wxMOUSE_BTN_LEFT, modifiers);
    }

    // Chooses the node the way the user does: a real left click on its item.
    void RealTreeClick(const std::shared_ptr<Node>& node)
    {
        wxTreeCtrl* tree = panel->GetTree();
        tree->ExpandAll();
        tree->EnsureVisible(ItemOf(node));
        Pump();
        wxRect rect;
        ASSERT_TRUE(tree->GetBoundingRect(ItemOf(node), rect, true)) << node->GetName();
        RealClick(tree, wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2), wxMOUSE_BTN_LEFT);
        ASSERT_EQ(Selected(), node) << "the click did not choose " << node->GetName();
    }

    bool ScanListHasFocus() const
    {
        const wxWindow* focus = wxWindow::FindFocus();
        const wxWindow* list = panel->GetScanList();
        return focus != nullptr && (focus == list || focus->GetParent() == list);
    }

    // Gives the scan list the keyboard focus, as Tab would.
    void FocusScanList()
    {
        if (!ScanListHasFocus())
            panel->GetScanList()->SetFocus();
        ASSERT_TRUE(PumpUntil([this] { return ScanListHasFocus(); }, std::chrono::seconds(30)))
            << "the scan list did not take the focus";
    }

    // Presses and releases a key through the X server, with the modifier
    // keys held meanwhile, and waits until a window has had its release (the
    // press may move the focus on).
    void RealKey(int key, int modifiers = wxMOD_NONE)
    {
        HearReleases();
        const std::size_t before = releasesHeard.keys.size();
        wxUIActionSimulator input;
        ASSERT_TRUE(input.Char(key, modifiers)) << "the X server refused the input";
        ASSERT_TRUE(PumpUntil(
            [&] {
                const auto& codes = releasesHeard.keys;
                // The toolkit names a letter's key by its capital.
                const int code = key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
                return std::find(codes.begin() + static_cast<std::ptrdiff_t>(before), codes.end(), code) != codes.end();
            },
            std::chrono::seconds(30)))
            << "the release of key " << key << " did not arrive";
        Pump();
    }

    long RowCount() const { return static_cast<long>(panel->GetScanRows().GetRowCount()); }

    std::vector<long> SelectedRows() const
    {
        wxDataViewItemArray items;
        panel->GetScanList()->GetSelections(items);
        std::vector<long> rows;
        for (const wxDataViewItem& item : items)
            if (const auto row = panel->GetScanRows().RowOf(item))
                rows.push_back(static_cast<long>(*row));
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // The row under the list's cursor; -1 for none.
    long CursorRow() const
    {
        const auto row = panel->GetScanRows().RowOf(panel->GetScanList()->GetCurrentItem());
        return row ? static_cast<long>(*row) : -1;
    }

    // Selects exactly the rows, as a program does.
    void SelectRows(const std::vector<long>& rows)
    {
        wxDataViewCtrl* list = panel->GetScanList();
        list->UnselectAll();
        for (const long row : rows)
            list->Select(panel->GetScanRows().ItemOf(static_cast<std::size_t>(row)));
        Pump();
    }

    // Keeps a picture of the frame once the toolkit has painted it: the same
    // picture several grabs in a row.
    void Show(const std::string& name)
    {
        panel->GetTree()->ExpandAll();
        frame->Refresh();
        const wxSize area = frame->GetSize();
        wxImage shot;
        std::vector<unsigned char> last;
        int same = 0;
        PumpUntil(
            [&] {
                wxBitmap bitmap(area.GetWidth(), area.GetHeight(), 24);
                {
                    wxMemoryDC memory(bitmap);
                    wxWindowDC source(frame);
                    memory.Blit(0, 0, area.GetWidth(), area.GetHeight(), &source, 0, 0);
                }
                shot = bitmap.ConvertToImage();
                const unsigned char* data = shot.GetData();
                std::vector<unsigned char> now(data, data + static_cast<std::size_t>(area.GetWidth()) * area.GetHeight() * 3);
                same = now == last ? same + 1 : 0;
                last = std::move(now);
                return same >= 5;
            },
            std::chrono::seconds(10));
        Image picture(shot.GetWidth(), shot.GetHeight(), 3, Image::kUnsigned8);
        std::copy_n(shot.GetData(), picture.GetByteSize(), picture.GetData());
        test::SavePictureIfAsked("RVL_SAVE_PICTURES", picture, name);
    }

    std::string RowText(long row, int column) const
    {
        wxVariant value;
        panel->GetScanRows().GetValueByRow(value, static_cast<unsigned>(row), static_cast<unsigned>(column));
        return std::string(value.GetString().utf8_str());
    }

    wxColour RowColour(long row) const { return panel->GetScanRows().GetColour(static_cast<std::size_t>(row)); }

    test::AtSourceRoot root;
    test::TempDir folder;
    test::SimulatedBench bench;
    test::FakeProjectUi ui;
    bool refreshPending = false;
    int propertiesAnswer = wxID_CANCEL;
    std::vector<std::string> opened;
    // The tree's bold state right after each running/finished call for a
    // node in the tree.
    std::vector<bool> boldWhenTold;
    std::vector<std::string> shown;
    std::vector<long> selectedAtPopup;
    std::vector<std::uint64_t> idsAtPopup;
    // Runs while a menu is up, before its item is picked.
    std::function<void()> whileMenuIsUp;
    int popups = 0;
    // Where the last menu popped up: in its owner, at this point of the
    // owner's client area (the default position: at the mouse).
    wxWindow* popupOwner = nullptr;
    wxPoint popupAt;
    std::chrono::steady_clock::time_point lastPress;
    // The key and button releases any window has had.
    struct Releases final : wxEventFilter
    {
        int FilterEvent(wxEvent& event) override
        {
            const wxEventType type = event.GetEventType();
            if (type == wxEVT_KEY_UP)
                keys.push_back(static_cast<wxKeyEvent&>(event).GetKeyCode());
            else if (type == wxEVT_LEFT_UP || type == wxEVT_RIGHT_UP || type == wxEVT_MIDDLE_UP)
                ++buttons;
            return Event_Skip;
        }
        std::vector<int> keys;
        std::size_t buttons = 0;
        bool added = false;
    } releasesHeard;
    std::optional<int> pick;
    test::FailOnGtkWarnings gtkWarnings;
    TaskSchedulerPanel* scheduler = nullptr;
    ProjectPanel* panel = nullptr;
};

} // namespace qel
