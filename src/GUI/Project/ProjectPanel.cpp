#include "GUI/Project/ProjectPanel.h"
#include "GUI/Dips.h"
#include "GUI/WxUtf8.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <wx/bmpbndl.h>
#include <wx/image.h>
#include <wx/dataview.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/treectrl.h>

#include "App/Node/Combined/CombinedNode.h"
#include "App/Node/ComparisonData.h"
#include "App/Node/ComparisonNode.h"
#include "App/Node/IAnalyzerNode.h"
#include "App/Node/IScannerNode.h"
#include "App/Node/IVnaNode.h"
#include "App/Node/ReportGeneratorNode.h"
#include "App/Node/RootNode.h"
#include "App/Node/S21/S21Node.h"
#include "App/Node/ScanNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Node/Spectral/SpectralNode.h"
#include "App/Node/TaskNode.h"
#include "App/Project/NodeRunRules.h"
#include "App/Project/ProjectUi.h"
#include "App/Project/ScanListRows.h"
#include "GUI/Dialogs/MainFrame.h"
#include "GUI/Project/KeepSashPosition.h"
#include "GUI/Project/NodeViewTreeItemData.h"
#include "GUI/Project/NativeListView.h"
#include "GUI/Project/ScanListColumns.h"
#include "GUI/Project/ScanListModel.h"
#include "GUI/Properties/NodePropertiesDialog.h"
#include "GUI/ScrolledRoom.h"
#include "GUI/TaskScheduler/TaskSchedulerPanel.h"
#include "GUI/Views/ScanViewWindow.h"
#include "RVL/App/Data/IScanData.h"
#include "RVL/App/Data/SAScanData.h"
#include "RVL/App/Data/VnaSweepScanData.h"
#include "RVL/App/Task/Task.h"
#include "RVL/Base/Log.h"

namespace qel {

namespace {

constexpr int kRefreshMilliseconds = 50;

// The pictures by node kind; the files are the repository's node textures.
constexpr const char* kNodeIconFiles[] = {
    "assets/textures/node/module.png",     // the project (root)
    "assets/textures/node/spectral.png",   //
    "assets/textures/node/spatial.png",    //
    "assets/textures/node/combined.png",   //
    "assets/textures/node/unknown.png",    // immunity: no such node kind
    "assets/textures/node/report.png",     //
    "assets/textures/node/comparison.png", //
    "assets/textures/node/s21.png",        //
    "assets/textures/node/node.png",       // any other kind
};

ProjectPanel::PropertiesRunner& PropertiesRunnerSlot()
{
    static ProjectPanel::PropertiesRunner runner;
    return runner;
}

std::function<bool()>& RefreshPendingSlot()
{
    static std::function<bool()> query;
    return query;
}

} // namespace

ProjectPanel::ProjectPanel(wxWindow* parent, Project project, TaskSchedulerPanel* scheduler)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER),
      m_project(std::move(project)), m_scheduler(scheduler)
{
    m_project.SetPanel(this);
    if (m_scheduler != nullptr)
    {
        m_schedulerConnection = m_scheduler->GetCountSignal().connect([this](int count) { OnCount(count); });
        // A failed run ends the project's continuous run: the next pass
        // would most likely fail as well, and each failure brings its box.
        m_failureConnection =
            m_scheduler->GetFailureSignal().connect([this](const std::shared_ptr<Node>& node) {
                if (node && node->GetProject() == &m_project)
                    ClearContinuousProject();
            });
    }

    const int minimumPane = Dips(*this, 50);
    m_mainSizer = new wxBoxSizer(wxHORIZONTAL);
    m_outerSplitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_3D | wxSP_BORDER,
                                           "splitter");
    m_outerSplitter->SetMinimumPaneSize(minimumPane);
    m_leftPane = new wxPanel(m_outerSplitter, wxID_ANY);
    m_leftSizer = new wxBoxSizer(wxHORIZONTAL);
    m_scanView = new ScanViewWindow(m_outerSplitter, std::shared_ptr<ScanDataEntry>());
    m_outerSplitter->SplitVertically(m_leftPane, m_scanView);
    m_mainSizer->Add(m_outerSplitter, 1, wxEXPAND);

    m_innerSplitter = new wxSplitterWindow(m_leftPane, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                           wxSP_3D | wxSP_LIVE_UPDATE, "splitter");
    m_innerSplitter->SetMinimumPaneSize(minimumPane);
    m_innerSplitter->SetSashGravity(0.3);
    m_leftSizer->Add(m_innerSplitter, 1, wxEXPAND);
    m_leftPane->SetSizer(m_leftSizer);

    m_tree = new wxTreeCtrl(m_innerSplitter, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                            wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT);
    {
        const auto& icons = LoadNodeIcons();
        m_tree->SetImages(wxVector<wxBitmapBundle>(icons.begin(), icons.end()));
    }
    m_tree->Bind(wxEVT_TREE_BEGIN_DRAG, &ProjectPanel::OnBeginDrag, this);
    m_tree->Bind(wxEVT_TREE_ITEM_ACTIVATED, &ProjectPanel::OnItemActivated, this);
    m_tree->Bind(wxEVT_TREE_ITEM_RIGHT_CLICK, &ProjectPanel::OnTreeItemMenu, this);
    m_tree->Bind(wxEVT_KEY_DOWN, &ProjectPanel::OnTreeKey, this);
    m_tree->Bind(wxEVT_TREE_SEL_CHANGED, &ProjectPanel::OnSelectionChanged, this);

    // The toolkit's native list: it keeps its selection, cursor and Shift
    // anchor on the rows themselves and moves them as rows come and go.
    m_scanList = new wxDataViewCtrl(m_innerSplitter, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxDV_MULTIPLE);
    m_scanRows = new ScanListModel;
    m_scanList->AssociateModel(m_scanRows);
    m_scanRows->DecRef();
    m_scanList->AppendTextColumn("ID", ScanListModel::IdColumn, wxDATAVIEW_CELL_INERT, Dips(*this, 40));
    m_scanList->AppendTextColumn("Description", ScanListModel::DescriptionColumn, wxDATAVIEW_CELL_INERT,
                                 Dips(*this, 100));
    m_scanList->AppendTextColumn("Date/Time", ScanListModel::TimeColumn, wxDATAVIEW_CELL_INERT,
                                 Dips(*this, 100));
    // Large text on the desktop needs more than those widths.
    FitScanListColumns(*m_scanList, *m_scanRows);
    TurnOffTypeAhead(*m_scanList);
    m_scanList->Bind(wxEVT_KEY_DOWN, &ProjectPanel::OnScanListKey, this);
    // The view shows the scan under the cursor when it is highlighted, and
    // Ctrl moves the cursor alone.
    HearCursorMoves(*m_scanList, [this] { ShowHighlightedScanSoon(); });
    m_scanList->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, &ProjectPanel::OnScanSelectionChanged, this);
    m_scanList->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, &ProjectPanel::OnScanActivated, this);
    m_scanList->Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, &ProjectPanel::OnScanItemMenu, this);
    m_scanList->Bind(wxEVT_CONTEXT_MENU, &ProjectPanel::OnScanListMenu, this);
    TakeFocusOnPress(*m_scanList);
    m_innerSplitter->SplitHorizontally(m_tree, m_scanList);
    // The panes go as low as the frame and the sash let them.
    KeepScrolledPartsWithinRoom(*m_tree);
    KeepScrolledPartsWithinRoom(*m_scanList);

    AddNodeItem(wxTreeItemId(), m_project.GetRoot());

    m_refreshTimer.SetOwner(this);
    Bind(wxEVT_TIMER, &ProjectPanel::OnTimer, this, m_refreshTimer.GetId());
    m_refreshTimer.Start(kRefreshMilliseconds);

    SetSizer(m_mainSizer);
    m_outerSplitter->SetSashGravity(0.0);
    // The scan list's columns side by side, which large text widens.
    KeepSashPosition(*m_outerSplitter, std::max(300, ScanListWidth(*m_scanList)));
}

ProjectPanel::~ProjectPanel()
{
    m_refreshTimer.Stop();
    m_schedulerConnection.disconnect();
    m_failureConnection.disconnect();
    m_project.SetPanel(nullptr);
    // The children go while the members their handlers use still exist.
    DestroyChildren();
    m_tree = nullptr;
    m_scanList = nullptr;
    m_scanRows = nullptr;
    m_scanView = nullptr;
}

void ProjectPanel::SetProject(Project project)
{
    m_project = std::move(project);
    m_project.SetPanel(this);
    RebuildTree();
}

const std::vector<wxBitmapBundle>& ProjectPanel::LoadNodeIcons()
{
    static const std::vector<wxBitmapBundle> icons = [] {
        std::vector<wxBitmapBundle> list;
        // A missing picture leaves a blank icon, not a message box.
        wxLogNull quiet;
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
            wxImage::AddHandler(new wxPNGHandler);
        for (const char* file : kNodeIconFiles)
        {
            wxImage image(file, wxBITMAP_TYPE_PNG);
            list.emplace_back(image.IsOk() ? wxBitmap(image) : wxBitmap(16, 16));
        }
        return list;
    }();
    return icons;
}

int ProjectPanel::GetNodeIconIndex(const Node* node)
{
    if (dynamic_cast<const RootNode*>(node))
        return 0;
    if (dynamic_cast<const SpectralNode*>(node))
        return 1;
    if (dynamic_cast<const SpatialNode*>(node))
        return 2;
    if (dynamic_cast<const CombinedNode*>(node))
        return 3;
    if (dynamic_cast<const ReportGeneratorNode*>(node))
        return 5;
    if (dynamic_cast<const ComparisonNode*>(node))
        return 6;
    if (dynamic_cast<const S21Node*>(node))
        return 7;
    return 8;
}

void ProjectPanel::SetPropertiesRunner(PropertiesRunner runner)
{
    PropertiesRunnerSlot() = std::move(runner);
}

void ProjectPanel::SetRefreshPendingQuery(std::function<bool()> query)
{
    RefreshPendingSlot() = std::move(query);
}

wxTreeItemId ProjectPanel::ToItem(std::uint64_t item)
{
    return wxTreeItemId(reinterpret_cast<void*>(static_cast<std::uintptr_t>(item)));
}

std::uint64_t ProjectPanel::FromItem(const wxTreeItemId& item)
{
    return reinterpret_cast<std::uintptr_t>(item.GetID());
}

MainFrame* ProjectPanel::GetMainFrame() const
{
    return dynamic_cast<MainFrame*>(wxGetTopLevelParent(const_cast<ProjectPanel*>(this)));
}

std::uint64_t ProjectPanel::AddNodeItem(std::uint64_t parentItem, const std::shared_ptr<Node>& node)
{
    return FromItem(AddNodeItem(ToItem(parentItem), node));
}

wxTreeItemId ProjectPanel::AddNodeItem(const wxTreeItemId& parent, const std::shared_ptr<Node>& node)
{
    auto* data = new NodeViewTreeItemData(node);
    const wxString label = FromUtf8(node->GetName());
    const wxTreeItemId item =
        parent.IsOk() ? m_tree->AppendItem(parent, label, -1, -1, data) : m_tree->AddRoot(label, -1, -1, data);
    node->SetTreeItem(FromItem(item));
    m_tree->SetItemImage(item, GetNodeIconIndex(node.get()));
    // The toolkit's tree makes a new root its selection, highlighted,
    // without a selection event, and a click on it sends none either: the
    // page takes it up as the user's choice, as a click on another item
    // would have been.
    if (!parent.IsOk() && m_tree->IsSelected(item))
        ShowSelection(item);
    return item;
}

void ProjectPanel::RebuildBelow(const wxTreeItemId& item)
{
    const auto node = GetNodeFromItem(item);
    if (!node)
        return;
    for (const auto& child : node->GetChildren())
        RebuildBelow(AddNodeItem(item, child));
}

void ProjectPanel::RebuildTree(const wxTreeItemId& item)
{
    m_tree->Freeze();
    if (item.IsOk())
    {
        m_tree->DeleteChildren(item);
        RebuildBelow(item);
    }
    else
    {
        m_tree->DeleteAllItems();
        RebuildBelow(AddNodeItem(wxTreeItemId(), m_project.GetRoot()));
    }
    m_tree->Thaw();
}

std::shared_ptr<Node> ProjectPanel::GetNodeFromItem(const wxTreeItemId& item) const
{
    if (!item.IsOk())
        return {};
    const auto* data = dynamic_cast<NodeViewTreeItemData*>(m_tree->GetItemData(item));
    return data ? data->GetNode() : std::shared_ptr<Node>();
}

std::shared_ptr<Node> ProjectPanel::GetCurrentNode()
{
    return m_tree != nullptr ? GetNodeFromItem(m_tree->GetSelection()) : std::shared_ptr<Node>();
}

wxTreeItemId ProjectPanel::GetSelectedItem() const
{
    const wxTreeItemId selected = m_tree->GetSelection();
    return selected.IsOk() ? selected : m_tree->GetRootItem();
}

void ProjectPanel::SelectItem(const wxTreeItemId& item)
{
    if (!item.IsOk())
        return;
    // Selecting the selected item fires nothing; the caller still expects
    // the page to show it as just chosen.
    if (m_tree->IsSelected(item))
        ShowSelection(item);
    else
        m_tree->SelectItem(item);
}

void ProjectPanel::ExpandItem(std::uint64_t item)
{
    if (const auto id = ToItem(item); id.IsOk())
        m_tree->Expand(id);
}

void ProjectPanel::UpdateFrameTools(const std::shared_ptr<Node>& node)
{
    MainFrame* frame = GetMainFrame();
    if (frame == nullptr)
        return;
    if (node)
        frame->UpdateRunTool();
    frame->UpdateContinuousRunTool(!node, CanStartContinuousRun(node, m_project.GetRoot()));
}

void ProjectPanel::OnSelectionChanged(wxTreeEvent& event)
{
    ShowSelection(event.GetItem());
}

void ProjectPanel::ShowSelection(const wxTreeItemId& item)
{
    const auto node = GetNodeFromItem(item);
    if (!node)
        return;
    UpdateFrameTools(node);
    LogInfo("[UI] Project Tree: Node selected '{}'", node->GetName());
    RefreshScanList();
    ShowScanRow(static_cast<long>(m_scanRows->GetRowCount()) - 1);
}

void ProjectPanel::OnBeginDrag(wxTreeEvent& event)
{
    SelectItem(event.GetItem());
    event.Skip();
}

void ProjectPanel::OnItemActivated(wxTreeEvent& event)
{
    if (const auto node = GetNodeFromItem(event.GetItem()))
        OpenNodeProperties(node, {}, false);
}

std::uint64_t ProjectPanel::GetRowId(long row) const
{
    return m_scanRows->GetId(static_cast<std::size_t>(row));
}

long ProjectPanel::AddScanListRow(std::uint64_t id)
{
    const auto row = static_cast<long>(m_scanRows->Insert(id));
    FitScanListColumns(*m_scanList, *m_scanRows);
    return row;
}

bool ProjectPanel::RemoveScanRow(std::size_t row)
{
    const wxDataViewItem item = m_scanRows->ItemOf(row);
    bool touched = m_scanList->IsSelected(item);
    if (m_scanList->GetCurrentItem() == item)
    {
        touched = true;
        // The next row, else the one before; the list selects neither.
        const std::size_t rows = m_scanRows->GetRowCount();
        if (row + 1 < rows)
            m_scanList->SetCurrentItem(m_scanRows->ItemOf(row + 1));
        else if (row > 0)
            m_scanList->SetCurrentItem(m_scanRows->ItemOf(row - 1));
    }
    m_scanRows->Remove(row);
    return touched;
}

void ProjectPanel::RefreshScanList()
{
    bool selectionTouched = false;
    {
        const ScanListChange change(*this);
        const auto node = GetCurrentNode();
        if (node != m_scanListNode.lock() ||
            (!node && m_scanRows->GetRowCount() > 0 && m_scanListNode.expired()))
        {
            if (m_scanRows->GetRowCount() > 0)
            {
                m_scanList->UnselectAll();
                for (std::size_t row = m_scanRows->GetRowCount(); row-- > 0;)
                    RemoveScanRow(row);
                selectionTouched = true;
            }
            m_scanListNode = node;
        }
        if (node)
        {
            if (const auto wanted = ScanListIds(node.get()))
            {
                std::vector<std::uint64_t> rowIds(m_scanRows->GetRowCount());
                for (std::size_t row = 0; row < rowIds.size(); ++row)
                    rowIds[row] = m_scanRows->GetId(row);
                const auto changes = PlanScanListChanges(rowIds, *wanted);
                for (const std::size_t row : changes.removeRows)
                    selectionTouched = RemoveScanRow(row) || selectionTouched;
                // Each new id goes to its place, so the rows stay in id
                // order (the newest scan last) without being sorted.
                for (const std::uint64_t id : changes.appendIds)
                    m_scanRows->Insert(id);
                if (!changes.appendIds.empty())
                    FitScanListColumns(*m_scanList, *m_scanRows);
            }
            for (std::size_t row = 0, rows = m_scanRows->GetRowCount(); row < rows; ++row)
                m_scanRows->Update(row, MakeScanRowText(*node, m_scanRows->GetId(row)));
        }
    }
    if (selectionTouched)
        ShowHighlightedScan();
}

void ProjectPanel::SelectFirstScanRow()
{
    ShowScanRow(0);
}

void ProjectPanel::ShowScanRow(long row)
{
    const auto rows = static_cast<long>(m_scanRows->GetRowCount());
    if (rows == 0)
    {
        ClearScanView();
        return;
    }
    ShowScanRows({static_cast<std::size_t>(std::clamp(row, 0L, rows - 1))});
}

void ProjectPanel::ShowScanRows(const std::vector<std::size_t>& rows)
{
    if (rows.empty())
        return;
    {
        const ScanListChange change(*this);
        m_scanList->UnselectAll();
        for (const std::size_t row : rows)
            m_scanList->Select(m_scanRows->ItemOf(row));
        // The cursor is where the arrow keys and Shift ranges start.
        m_scanList->SetCurrentItem(m_scanRows->ItemOf(rows.back()));
        ScrollRowIntoView(*m_scanList, static_cast<unsigned>(rows.back()));
    }
    ShowHighlightedScan();
}

std::vector<std::size_t> ProjectPanel::GetSelectedScanRows() const
{
    // The native list hands its selection over top to bottom as it shows
    // the rows, which a sort by a column may put in another order than the
    // rows' own.
    wxDataViewItemArray items;
    m_scanList->GetSelections(items);
    std::vector<std::size_t> rows;
    rows.reserve(items.size());
    for (const wxDataViewItem& item : items)
        if (const auto row = m_scanRows->RowOf(item))
            rows.push_back(*row);
    return rows;
}

void ProjectPanel::OnScanSelectionChanged(wxDataViewEvent&)
{
    ShowHighlightedScanSoon();
}

void ProjectPanel::ShowHighlightedScanSoon()
{
    if (m_changingScanList != 0 || m_showPending)
        return;
    // Shown once the events already on their way are handled: building a
    // scan's view takes a while, and an arrow key held down would otherwise
    // build one for every row it passes.
    m_showPending = true;
    CallAfter([this] {
        m_showPending = false;
        ShowHighlightedScan();
    });
}

void ProjectPanel::ShowHighlightedScan()
{
    std::optional<std::size_t> shown;
    const wxDataViewItem current = m_scanList->GetCurrentItem();
    if (const auto row = m_scanRows->RowOf(current); row && m_scanList->IsSelected(current))
        shown = row;
    else if (const auto rows = GetSelectedScanRows(); !rows.empty())
        shown = rows.back();
    if (shown)
        ShowScanOfRow(*shown);
    else
        ClearScanView();
}

void ProjectPanel::ClearScanView()
{
    m_shownScan.reset();
    m_scanView->Freeze();
    m_scanView->ClearView();
    m_scanView->Thaw();
}

void ProjectPanel::ShowScanOfRow(std::size_t row)
{
    const std::uint64_t id = m_scanRows->GetId(row);
    // Scan ids are the project's own, so one id is one scan: the view keeps
    // a scan it already shows rather than building it again, and the log
    // names a scan once, as it comes into view.
    if (m_shownScan == id)
        return;
    LogInfo("[UI] Scan List: Selected scan ID #{}", id);
    const auto node = GetCurrentNode();
    m_scanView->SetNode(node);
    m_scanView->Freeze();
    bool shown = false;
    if (const auto* task = dynamic_cast<const TaskNode*>(node.get()))
    {
        if (auto entry = task->GetEntry(id))
        {
            m_scanView->SetScanDataEntry(entry);
            shown = true;
        }
    }
    else if (const auto* comparisons = dynamic_cast<const ComparisonNode*>(node.get()))
    {
        if (const auto found = comparisons->comparisons.find(id); found != comparisons->comparisons.end())
        {
            m_scanView->SetComparisonData(found->second);
            shown = true;
        }
    }
    if (!shown)
        m_scanView->ClearView();
    m_scanView->Thaw();
    m_shownScan = shown ? std::optional<std::uint64_t>(id) : std::nullopt;
}

void ProjectPanel::OnScanListKey(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    const int modifiers = event.GetModifiers();
    // GTK takes Shift+Tab from the rows to the column headers, which only
    // name the columns; the keyboard goes back to the tree above instead.
    if (key == WXK_TAB && modifiers == wxMOD_SHIFT)
    {
        m_tree->SetFocus();
        return;
    }
    // GTK's list selects the cursor's row alone on Enter and Space, and
    // opens it on both: a range highlighted for the menu was lost to a key
    // that only meant to open a scan. Enter opens the cursor's scan as a
    // double click does and Space does nothing; with a modifier (Ctrl+Space
    // toggles the cursor's row) they stay GTK's.
    if (modifiers == wxMOD_NONE)
    {
        switch (key)
        {
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER: ShowScanSettings(m_scanList->GetCurrentItem()); return;
        case WXK_SPACE:
        case WXK_NUMPAD_SPACE: return;
        default: break;
        }
    }
    event.Skip();
}

void ProjectPanel::OnScanActivated(wxDataViewEvent& event)
{
    ShowScanSettings(event.GetItem());
}

void ProjectPanel::ShowScanSettings(const wxDataViewItem& item)
{
    const auto node = GetCurrentNode();
    const auto row = m_scanRows->RowOf(item);
    if (!dynamic_cast<const ScanNode*>(node.get()) || !row)
        return;
    const auto entry =
        static_cast<const TaskNode&>(dynamic_cast<const ScanNode&>(*node)).GetEntry(m_scanRows->GetId(*row));
    if (!entry || !entry->data)
        return;
    const auto* scan = dynamic_cast<const SAScanData*>(entry->data.get());
    if (scan == nullptr)
    {
        ShowProjectMessage("This feature is not available for this node type.", MessageIcon::Warning);
        return;
    }
    if (scan->GetAnalyzerParameters() == nullptr || scan->GetScannerParameters() == nullptr)
        return;
    // The settings the scan was made with, on a copy the project never sees.
    std::shared_ptr<Node> copy = node->Create(nullptr);
    auto* analyzer = dynamic_cast<IAnalyzerNode*>(copy.get());
    auto* scanner = dynamic_cast<IScannerNode*>(copy.get());
    if (analyzer == nullptr || scanner == nullptr)
        return;
    analyzer->SetAnalyzerParameters(scan->GetAnalyzerParameters());
    scanner->CopyScannerParameters(scan->GetScannerParameters());
    OpenNodeProperties(copy, {}, true);
}

int ProjectPanel::OpenNodeProperties(const std::shared_ptr<Node>& node, std::string_view pageTitle, bool readOnly)
{
    if (!node)
        return wxID_CANCEL;
    int result = wxID_CANCEL;
    if (const auto& runner = PropertiesRunnerSlot())
        result = runner(*this, node, pageTitle, readOnly);
    else
    {
        NodePropertiesDialog dialog(m_tree, m_tree, ToItem(node->GetTreeItem()), node.get(), readOnly);
        if (!pageTitle.empty())
            dialog.SelectPage(pageTitle);
        result = dialog.ShowModal();
    }
    // Also for Cancel and read-only: the dialog may have touched the node's
    // devices, and closing the page must ask.
    m_project.modified = true;
    UpdateFrameTools(GetCurrentNode());
    return result;
}

bool ProjectPanel::CanRunContinuously(const std::shared_ptr<Node>& node)
{
    return qel::CanRunContinuously(node);
}

std::optional<std::uint64_t> ProjectPanel::RunNode(const std::shared_ptr<Node>& node, bool continuous)
{
    auto* taskNode = dynamic_cast<TaskNode*>(node.get());
    if (taskNode == nullptr)
    {
        GetProjectUi().ShowMessage("Tasks can not be run from this node.", " ", MessageIcon::Warning);
        return std::nullopt;
    }
    // A run of a task node that cannot start ends the project's continuous
    // run before the user is told: the box is modal, and passes started
    // under it would each bring another.
    if (const auto& pending = RefreshPendingSlot(); pending && pending())
    {
        ClearContinuousProject();
        ShowProjectMessage("Devices are currently being refreshed, a scan cannot be run now.",
                           MessageIcon::Information);
        return std::nullopt;
    }

    std::uint64_t scanId = static_cast<std::uint64_t>(-1);
    const auto assigned = [&] { return scanId != static_cast<std::uint64_t>(-1); };
    try
    {
        std::unique_ptr<Task> task = taskNode->MakeTask(&scanId);
        std::shared_ptr<ScanDataEntry> entry;
        if (assigned())
        {
            entry = taskNode->GetEntry(scanId);
            if (!entry)
            {
                ClearContinuousProject();
                ShowProjectMessage("Failed to find the data entry from ID", MessageIcon::Error);
                return std::nullopt;
            }
        }
        if (task)
        {
            task->SetContinuous(continuous);
            const std::string name = node->GetName();
            std::string description = node->GetDescription();
            if (assigned())
            {
                // Only the list of this node takes its row: another node's
                // list (Run all, a continuous project's passes) would show a
                // scan not its own, highlighted in place of the user's, until
                // the next refresh took it out and left nothing shown.
                const bool listed = node == m_scanListNode.lock();
                const long row = listed ? AddScanListRow(scanId) : -1;
                const auto* analyzer = dynamic_cast<const IAnalyzerNode*>(node.get());
                if (description.empty() && analyzer && analyzer->analyzerParameters)
                    description = MakeScanDescription(*analyzer->analyzerParameters);
                if (entry->data)
                {
                    entry->data->SetDescription(description);
                    const auto* scanner = dynamic_cast<const IScannerNode*>(node.get());
                    const ScannerParameters* scannerParameters =
                        scanner ? scanner->scannerParameters.get() : nullptr;
                    if (auto* sa = dynamic_cast<SAScanData*>(entry->data.get()))
                    {
                        if (scannerParameters)
                            sa->SetScannerParameters(scannerParameters);
                        if (analyzer && analyzer->analyzerParameters)
                            sa->SetAnalyzerParameters(analyzer->analyzerParameters.get());
                    }
                    else if (auto* vna = dynamic_cast<VnaSweepScanData*>(entry->data.get()))
                    {
                        const auto* vnaNode = dynamic_cast<const IVnaNode*>(node.get());
                        if (scannerParameters)
                            vna->SetScannerParameters(scannerParameters);
                        if (vnaNode && vnaNode->vnaParameters)
                            vna->SetVnaParameters(vnaNode->vnaParameters.get());
                    }
                }
                if (listed)
                    ShowScanRow(row);
            }
            if (m_scheduler != nullptr &&
                !m_scheduler->AddTask(std::move(task), node, entry ? entry->viewOptions : nullptr, name,
                                      TaskScheduler::Priority::Default))
            {
                // Refused (a second live-tracking scan; the scheduler tells
                // the user): the entry made for it would stay empty forever.
                ClearContinuousProject();
                if (assigned())
                {
                    taskNode->RemoveEntry(scanId);
                    RefreshScanList();
                }
                return std::nullopt;
            }
            ++m_queuedRuns;
        }
        m_project.modified = true;
    }
    catch (const std::exception& error)
    {
        ClearContinuousProject();
        ShowProjectMessage(fmt::format("Failed to start scan: {}", error.what()), MessageIcon::Warning);
        if (assigned())
        {
            taskNode->RemoveEntry(scanId);
            RefreshScanList();
        }
    }
    if (!assigned())
        return std::nullopt;
    return scanId;
}

int ProjectPanel::RunAllTopLevelNodes()
{
    int count = 0;
    // A copy: a run may change the tree through the scheduler's callbacks.
    const auto children = m_project.GetRoot()->GetChildren();
    for (const auto& child : children)
        if (dynamic_cast<TaskNode*>(child.get()))
        {
            RunNode(child, false);
            ++count;
        }
    return count;
}

void ProjectPanel::RunProjectContinuously()
{
    if (m_continuousProject != 0)
        return;
    m_continuousProject = 1;
    if (m_scheduler != nullptr)
        m_armedRun = m_scheduler->ArmContinuousRun();
    RunContinuousPass(true);
}

void ProjectPanel::ClearContinuousProject()
{
    m_continuousProject = 0;
    m_armedRun.reset();
}

void ProjectPanel::RunContinuousPass(bool first)
{
    const std::uint64_t queuedBefore = m_queuedRuns;
    // A copy: a run may change the tree through the scheduler's callbacks.
    const auto children = m_project.GetRoot()->GetChildren();
    for (const auto& child : children)
    {
        // A run that could not start has ended the continuous run; the runs
        // already queued finish as they would.
        if (m_continuousProject == 0)
            break;
        // A node whose properties are up as it is added may still be
        // cancelled, and its settings are not yet the ones the user chose.
        if (child.get() == m_nodeBeingAdded)
            continue;
        if (dynamic_cast<TaskNode*>(child.get()) && (!first || CanRunContinuously(child)))
            RunNode(child, false);
    }
    // Nothing queued, nothing to wait for: no count would come to start
    // another pass, and a later single run would set the passes off again.
    if (m_queuedRuns == queuedBefore)
        ClearContinuousProject();
}

void ProjectPanel::EndContinuousRunWithoutTaskNodes()
{
    if (m_continuousProject == 0)
        return;
    const auto& children = m_project.GetRoot()->GetChildren();
    if (std::none_of(children.begin(), children.end(),
                     [](const std::shared_ptr<Node>& child) { return dynamic_cast<TaskNode*>(child.get()); }))
        ClearContinuousProject();
}

bool ProjectPanel::HasQueuedRuns() const
{
    return m_scheduler != nullptr && m_scheduler->GetScheduler().HasEntry([this](const TaskContext& context) {
        return context.node && context.node->GetProject() == &m_project;
    });
}

void ProjectPanel::OnCount(int count)
{
    if (count != 0 || m_continuousProject == 0)
        return;
    // The count comes from the scheduler's thread through the event queue:
    // an empty queue may be told after this page has queued a pass since
    // (the first one, from a click handled before the count). A pass starts
    // once the previous one has left the queue; the queue's next emptying is
    // told again. Other projects' runs hold no pass back: another continuous
    // project queues its own pass on the same count, before this page or
    // after it.
    if (HasQueuedRuns())
        return;
    if (m_passHolds > 0)
        m_passDue = true;
    else
        RunContinuousPass(false);
}

void ProjectPanel::HoldContinuousPasses(bool hold)
{
    if (hold)
    {
        ++m_passHolds;
        return;
    }
    if (m_passHolds == 0 || --m_passHolds > 0)
        return;
    // The count that would have started the next pass came while held and
    // comes no more: the pass starts here, unless something was queued since
    // (its end brings the count again).
    if (std::exchange(m_passDue, false) && m_continuousProject != 0 && m_scheduler != nullptr &&
        m_scheduler->GetScheduler().GetEntryCount() == 0)
        RunContinuousPass(false);
}

void ProjectPanel::ShowNodeRunning(const std::shared_ptr<Node>& node, bool running)
{
    if (!node)
        return;
    const wxTreeItemId item = ToItem(node->GetTreeItem());
    if (!item.IsOk())
        return;
    m_tree->SetItemBold(item, running);
    if (running)
        m_tree->SelectItem(item);
    m_tree->EnsureVisible(item);
}

void ProjectPanel::OnTimer(wxTimerEvent&)
{
    RefreshScanList();
}

} // namespace qel
