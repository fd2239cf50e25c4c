#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <wx/panel.h>
#include <wx/timer.h>
#include <wx/treebase.h>

#include "App/Project/IProjectPanel.h"
#include "App/Project/Project.h"
#include "GUI/Dialogs/ProjectPage.h"

class wxBitmapBundle;
class wxBoxSizer;
class wxContextMenuEvent;
class wxDataViewCtrl;
class wxDataViewEvent;
class wxDataViewItem;
class wxKeyEvent;
class wxMenu;
class wxSplitterWindow;
class wxTreeCtrl;
class wxTreeEvent;

namespace qel {

class DataViewOptions;
class IScanData;
class MainFrame;
class ScanListModel;
class ScanViewWindow;
class TaskSchedulerPanel;

// One page of the projects notebook: the project's node tree, below it the
// scans of the selected node, and on the right the scan chosen among them.
// The page owns its project; the project names the page as its panel, which
// is how code holding only a node reaches the tree.
class ProjectPanel : public wxPanel, public ProjectPage, public IProjectPanel
{
public:
    // The scheduler whose queue the page feeds; the page follows its count
    // for continuous projects.
    ProjectPanel(wxWindow* parent, Project project, TaskSchedulerPanel* scheduler);
    ~ProjectPanel() override;

    // Replaces the project and rebuilds the whole tree.
    void SetProject(Project project);

    // ProjectPage
    Project& GetProject() override { return m_project; }
    // The node of the tree's highlighted item; none while nothing is
    // highlighted. Read from the tree, so that what the user sees chosen is
    // what Run and the other tools act on.
    std::shared_ptr<Node> GetCurrentNode() override;
    std::shared_ptr<Node> GetSelectedNode() override { return GetNodeFromItem(GetSelectedItem()); }
    bool CanRunContinuously(const std::shared_ptr<Node>& node) override;
    void RunAllNodes() override { RunAllTopLevelNodes(); }
    std::optional<std::uint64_t> RunNode(const std::shared_ptr<Node>& node, bool continuous) override;
    void RunProjectContinuously() override;
    void ClearContinuousProject() override;
    void HoldContinuousPasses(bool hold) override;
    void OpenNodeProperties(const std::shared_ptr<Node>& node) override { OpenNodeProperties(node, {}, false); }
    void AddChildNode(const std::shared_ptr<Node>& parent, std::shared_ptr<Node> child) override;

    // IProjectPanel
    std::uint64_t AddNodeItem(std::uint64_t parentItem, const std::shared_ptr<Node>& node) override;
    void SelectItem(std::uint64_t item) override { SelectItem(ToItem(item)); }
    void ExpandItem(std::uint64_t item) override;
    void SelectFirstScanRow() override;
    void ShowNodeRunning(const std::shared_ptr<Node>& node, bool running) override;

    wxTreeItemId AddNodeItem(const wxTreeItemId& parent, const std::shared_ptr<Node>& node);
    // Rebuilds the items below the item, or the whole tree for none.
    void RebuildTree(const wxTreeItemId& item = wxTreeItemId());
    std::shared_ptr<Node> GetNodeFromItem(const wxTreeItemId& item) const;
    // The tree's selection; the root item when nothing is selected.
    wxTreeItemId GetSelectedItem() const;
    void SelectItem(const wxTreeItemId& item);
    // Shows the node's properties modally; the dialog's result. Every use
    // marks the project modified.
    int OpenNodeProperties(const std::shared_ptr<Node>& node, std::string_view pageTitle, bool readOnly);
    // Brings the scan list in step with the current node.
    void RefreshScanList();
    // Adds a row for the scan id at its place in the list; its row.
    long AddScanListRow(std::uint64_t id);
    // Every top-level task node once; how many were run.
    int RunAllTopLevelNodes();
    bool IsContinuousProject() const noexcept { return m_continuousProject != 0; }

    // The node icons, loaded once for the process; the index for a node.
    static const std::vector<wxBitmapBundle>& LoadNodeIcons();
    static int GetNodeIconIndex(const Node* node);

    // How the dialog is shown; tests replace it to answer without a modal
    // loop. Null restores the node properties dialog.
    using PropertiesRunner =
        std::function<int(ProjectPanel& panel, const std::shared_ptr<Node>& node, std::string_view page, bool readOnly)>;
    static void SetPropertiesRunner(PropertiesRunner runner);

    // How a context menu is popped up at `at` in the owner's client
    // coordinates (the default position: at the mouse); tests replace it to
    // read the menu and pick an item by sending its command to the menu.
    // Null restores the toolkit's popup.
    using MenuPopup = std::function<void(wxWindow& owner, wxMenu& menu, const wxPoint& at)>;
    static void SetMenuPopup(MenuPopup popup);

    // How one scan's CSV export dialog is shown; tests replace it to export
    // without a modal loop. Null restores the export dialog.
    using ExportRunner = std::function<int(ProjectPanel& panel, const std::shared_ptr<Node>& node,
                                           const std::shared_ptr<IScanData>& data,
                                           const std::shared_ptr<DataViewOptions>& viewOptions)>;
    static void SetExportRunner(ExportRunner runner);

    // Whether a device pass is pending; the application sets it. Runs are
    // refused meanwhile.
    static void SetRefreshPendingQuery(std::function<bool()> query);

    wxTreeCtrl* GetTree() const noexcept { return m_tree; }
    wxDataViewCtrl* GetScanList() const noexcept { return m_scanList; }
    const ScanListModel& GetScanRows() const noexcept { return *m_scanRows; }
    ScanViewWindow* GetScanView() const noexcept { return m_scanView; }
    // The id of a scan-list row.
    std::uint64_t GetRowId(long row) const;
    // The scan the view shows, by its scan-list id; none when it shows none.
    std::optional<std::uint64_t> GetShownScan() const noexcept { return m_shownScan; }

private:
    // Marks the page's own change of the scan list while it lives.
    class ScanListChange
    {
    public:
        explicit ScanListChange(ProjectPanel& page) : m_page(page) { ++m_page.m_changingScanList; }
        ~ScanListChange() { --m_page.m_changingScanList; }
        ScanListChange(const ScanListChange&) = delete;
        ScanListChange& operator=(const ScanListChange&) = delete;

    private:
        ProjectPanel& m_page;
    };

    static wxTreeItemId ToItem(std::uint64_t item);
    static std::uint64_t FromItem(const wxTreeItemId& item);
    MainFrame* GetMainFrame() const;
    void UpdateFrameTools(const std::shared_ptr<Node>& node);
    void RebuildBelow(const wxTreeItemId& item);
    void OnCount(int count);
    // Whether a run of this project is still in the scheduler's queue.
    bool HasQueuedRuns() const;
    // Queues one pass of the project's continuous run: every top-level task
    // node the user has confirmed, on the first pass only those that may
    // run continuously. A pass that queues nothing, or in which a run cannot
    // start, ends the continuous run.
    void RunContinuousPass(bool first);
    // Ends the continuous run once no top-level task node is left to run.
    void EndContinuousRunWithoutTaskNodes();
    void OnTimer(wxTimerEvent& event);
    void OnSelectionChanged(wxTreeEvent& event);
    // Brings the frame's tools, the scan list and the view in step with the
    // item just chosen.
    void ShowSelection(const wxTreeItemId& item);
    void OnBeginDrag(wxTreeEvent& event);
    void OnItemActivated(wxTreeEvent& event);
    // The list's selection changed, by the user or by the list itself.
    void OnScanSelectionChanged(wxDataViewEvent& event);
    void OnScanActivated(wxDataViewEvent& event);
    void OnScanListKey(wxKeyEvent& event);
    // Shows the settings the row's scan was made with, read-only.
    void ShowScanSettings(const wxDataViewItem& item);
    // Selects the row alone (the last one when the list is shorter), makes
    // it the list's cursor and scrolls to it; clears the scan view when the
    // list is empty.
    void ShowScanRow(long row);
    // Highlights these rows alone, makes the last one the list's cursor,
    // scrolls to it and shows its scan.
    void ShowScanRows(const std::vector<std::size_t>& rows);
    // Shows the highlighted scan: the one under the list's cursor when it is
    // highlighted, else the last highlighted one; none when none is.
    void ShowHighlightedScan();
    // The same once the events on their way are handled: for the user's
    // changes, which the page learns of as they happen.
    void ShowHighlightedScanSoon();
    void ShowScanOfRow(std::size_t row);
    void ClearScanView();
    // Removes a row, moving the list's cursor off it first: the native list
    // would otherwise select the row that takes the cursor. True when the
    // row was highlighted or under the cursor, so the scan shown may change.
    bool RemoveScanRow(std::size_t row);
    // The highlighted rows, in the order the list shows them.
    std::vector<std::size_t> GetSelectedScanRows() const;
    // The node and scan-list context menus, defined in ProjectPanelMenus.cpp.
    void OnTreeItemMenu(wxTreeEvent& event);
    // The Menu key and Shift+F10 open the node menu of the tree's focused
    // item.
    void OnTreeKey(wxKeyEvent& event);
    void PopupNodeMenu(const wxTreeItemId& item, const wxPoint& at);
    void OnNodeMenu(wxCommandEvent& event);
    void OnScanItemMenu(wxDataViewEvent& event);
    void OnScanListMenu(wxContextMenuEvent& event);
    // Where the keyboard's scan menu opens, in the list: at the row under
    // the list's cursor, else the first highlighted one, brought into view.
    wxPoint KeyboardRowPoint();
    // At the pointer unless told where.
    void PopupScanListMenu(const wxPoint& at = wxDefaultPosition);
    void OnScanListCommand(wxCommandEvent& event);
    void PopupContextMenu(wxWindow& owner, wxMenu& menu, const wxPoint& at = wxDefaultPosition);
    // Takes the node's branch out of the project, stopping its runs, and its
    // item (with the items below) out of the tree; the parent's item is
    // selected instead.
    void RemoveNodeBranch(const std::shared_ptr<Node>& node, const wxTreeItemId& item);
    // The ids of the selected scan-list rows, in the order the list shows
    // them.
    std::vector<std::uint64_t> GetSelectedScanIds() const;
    void ExportScans(const std::shared_ptr<Node>& node, const std::vector<std::uint64_t>& ids);
    void DescribeScans(const std::shared_ptr<Node>& node, const std::vector<std::uint64_t>& ids);
    void DeleteScans(const std::shared_ptr<Node>& node, const std::vector<std::uint64_t>& ids);
    void CopyScansToNode(const std::shared_ptr<Node>& node, const std::vector<std::uint64_t>& ids);

    Project m_project;
    std::weak_ptr<Node> m_scanListNode;
    wxTimer m_refreshTimer;
    std::uint8_t m_continuousProject = 0;
    // Held while the project runs continuously: the scheduler counts as busy
    // also between two passes.
    std::shared_ptr<void> m_armedRun;
    // Holds on the continuous run's passes, and whether a pass fell due
    // while they were held.
    int m_passHolds = 0;
    bool m_passDue = false;
    // The node whose properties are up while it is being added: in the
    // project, but not yet confirmed by the user.
    const Node* m_nodeBeingAdded = nullptr;
    // How many runs this page has handed to the scheduler.
    std::uint64_t m_queuedRuns = 0;
    boost::signals2::scoped_connection m_schedulerConnection;
    boost::signals2::scoped_connection m_failureConnection;
    TaskSchedulerPanel* m_scheduler = nullptr;
    wxBoxSizer* m_mainSizer = nullptr;
    wxSplitterWindow* m_outerSplitter = nullptr;
    wxWindow* m_leftPane = nullptr;
    wxBoxSizer* m_leftSizer = nullptr;
    wxSplitterWindow* m_innerSplitter = nullptr;
    wxTreeCtrl* m_tree = nullptr;
    wxDataViewCtrl* m_scanList = nullptr;
    // Held by the list, which outlives every use of it here.
    ScanListModel* m_scanRows = nullptr;
    // Nonzero while the page changes the list itself: the selection events
    // the list sends meanwhile are not the user's, and the page shows the
    // outcome once it is done.
    int m_changingScanList = 0;
    // A change of the selection waits to be shown.
    bool m_showPending = false;
    std::optional<std::uint64_t> m_shownScan;
    ScanViewWindow* m_scanView = nullptr;
};

} // namespace qel
