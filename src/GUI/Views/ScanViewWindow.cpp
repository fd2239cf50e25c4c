#include "GUI/Views/ScanViewWindow.h"

#include "App/Node/ComparisonData.h"
#include "App/Node/IScannerNode.h"
#include "App/Node/Node.h"
#include "GUI/Dips.h"
#include "GUI/ScrolledRoom.h"
#include "GUI/Views/BaseDataView.h"
#include "GUI/Views/ComparisonView.h"
#include "GUI/Views/SpatialView.h"
#include "GUI/Views/SpectralView.h"
#include "GUI/Views/VNASweepView.h"
#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/ComparisonDataViewOptions.h"
#include "RVL/App/Data/IGeneralDataViewOptions.h"
#include "RVL/App/Data/ISpatialDataViewOptions.h"
#include "RVL/App/Data/ISpectralDataViewOptions.h"
#include "RVL/App/Data/ScanDataEntry.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Data/SpectralScanData.h"
#include "RVL/App/Data/VnaSweepDataViewOptions.h"
#include "RVL/App/Data/VnaSweepScanData.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"

#include <algorithm>

#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/stattext.h>
#include <wx/wupdlock.h>

namespace qel {
namespace {

// The column of option controls, which scrolls up and down only. Where it
// does not scroll, the toolkit lays its sizer out at the window's own width,
// however much narrower than the controls need (a narrow main window leaves
// the scan view a sliver); GTK then refuses to lay out the squeezed controls
// (a check box asserts on every layout). The controls keep the width they
// need instead, and the window shows as much of them as fits.
class OptionsColumnPanel final : public wxScrolledWindow
{
public:
    explicit OptionsColumnPanel(wxWindow* parent)
        : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                           wxTAB_TRAVERSAL | wxNO_BORDER | wxVSCROLL)
    {
    }

    bool Layout() override
    {
        wxSizer* sizer = GetSizer();
        if (sizer == nullptr || GetClientSize().x >= sizer->GetMinSize().x)
            return wxScrolledWindow::Layout();
        // Laid out once, at the width it needs: the toolkit hands every
        // size on to GTK at once.
        sizer->SetDimension(CalcScrolledPosition(wxPoint(0, 0)), wxSize(sizer->GetMinSize().x, GetVirtualSize().y));
        return true;
    }
};

} // namespace

ScanViewWindow::ScanViewWindow(wxWindow* parent, const std::shared_ptr<ScanDataEntry>& entry)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, wxPanelNameStr)
{
    SetScanDataEntry(entry);
}

ScanViewWindow::~ScanViewWindow() = default;

int ScanViewWindow::GetMinimumViewWidth() const
{
    return Dips(*this, m_minimumViewWidth);
}

void ScanViewWindow::ClearView()
{
    SetScanDataEntry(nullptr);
}

void ScanViewWindow::SetScanDataEntry(const std::shared_ptr<ScanDataEntry>& entry)
{
    // One paint for the whole switch: the old views (and their processor
    // threads) go and the new ones come while the window is frozen.
    wxWindowUpdateLocker freeze(this);
    if (entry)
        m_content = entry;
    else
        m_content = std::monostate{};
    ResetContent();
    const std::shared_ptr<IScanData> data = entry ? entry->data : nullptr;
    const std::shared_ptr<DataViewOptions> options = entry ? entry->viewOptions : nullptr;
    TakeOptions(options);
    CopyReachabilityMap();
    LayOutFrame();
    RecreateOptionsPanel();
    if (data)
        CreateViews(ChooseView(data));
    for (BaseDataView* view : m_views)
        view->SetScanViewWindow(this);
    for (BaseDataView* view : m_views)
    {
        view->SetData(data);
        view->SetViewOptions(options);
    }
    SelectResultUnit();
    FinishLayout();
}

void ScanViewWindow::SetComparisonData(const std::shared_ptr<ComparisonData>& comparison)
{
    wxWindowUpdateLocker freeze(this);
    if (comparison)
        m_content = comparison;
    else
        m_content = std::monostate{};
    ResetContent();
    std::shared_ptr<DataViewOptions> options;
    if (comparison)
        options = comparison->GetViewOptions();
    TakeOptions(options);
    m_sweep = nullptr;
    CopyReachabilityMap();
    LayOutFrame();
    RecreateOptionsPanel();
    if (comparison)
        CreateViews(m_comparison ? ViewKind::Comparison : ViewKind::Message);
    for (BaseDataView* view : m_views)
        view->SetScanViewWindow(this);
    for (BaseDataView* view : m_views)
    {
        view->SetComparisonData(comparison);
        view->SetViewOptions(options);
    }
    SelectResultUnit();
    FinishLayout();
}

void ScanViewWindow::ResetContent()
{
    m_minimumViewWidth = MinimumSpatialViewWidth;
    SetSizer(new wxBoxSizer(wxHORIZONTAL), true);
    m_views.clear();
    m_viewSizer = nullptr;
    m_optionsPanel = nullptr;
    m_controls = {};
    // Destroys the old views at once, which joins their processors.
    DestroyChildren();
}

void ScanViewWindow::TakeOptions(const std::shared_ptr<DataViewOptions>& options)
{
    DataViewOptions* o = options.get();
    m_general = dynamic_cast<IGeneralDataViewOptions*>(o);
    m_spectral = dynamic_cast<ISpectralDataViewOptions*>(o);
    m_spatial = dynamic_cast<ISpatialDataViewOptions*>(o);
    m_comparison = dynamic_cast<ComparisonDataViewOptions*>(o);
    m_sweep = dynamic_cast<VnaSweepDataViewOptions*>(o);
}

void ScanViewWindow::CopyReachabilityMap()
{
    // The arm's reachability map reaches options that have no cell states
    // yet; a grid the options already hold is never replaced.
    if (!m_spatial || !m_node || m_spatial->cellStates.cells)
        return;
    const auto* scannerNode = dynamic_cast<const IScannerNode*>(m_node.get());
    if (!scannerNode)
        return;
    const auto* e6 = dynamic_cast<const DobotMagicianE6Parameters*>(scannerNode->scannerParameters.get());
    if (e6 && e6->cellStates.cells)
        m_spatial->cellStates = e6->cellStates;
}

void ScanViewWindow::LayOutFrame()
{
    wxSizer* sizer = GetSizer();
    m_viewSizer = new wxBoxSizer(wxVERTICAL);
    // The views keep their room when they step aside, so that the options
    // column stays at the right.
    sizer->Add(m_viewSizer, 1, wxEXPAND | wxRESERVE_SPACE_EVEN_IF_HIDDEN);
    sizer->AddSpacer(4);
    // The column scrolls rather than lets its controls run over each other
    // or off the window when the window is too low for all of them.
    m_optionsPanel = new OptionsColumnPanel(this);
    m_optionsPanel->SetScrollRate(0, m_optionsPanel->FromDIP(12));
    // Only as low as the window goes, which may be lower than its scrollbar.
    KeepScrolledPartsWithinRoom(*m_optionsPanel);
    SetOptionsColumnWidth(Dips(*this, 200) + 16);
    sizer->Add(m_optionsPanel, 0, wxEXPAND);
    sizer->AddSpacer(4);
}

void ScanViewWindow::SetOptionsColumnWidth(int controlsWidth)
{
    const int scrollBar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, m_optionsPanel);
    m_optionsPanel->SetMinSize(wxSize(controlsWidth + std::max(scrollBar, 0), 0));
}

int ScanViewWindow::MinimumViewWidth(ViewKind kind)
{
    switch (kind)
    {
    case ViewKind::Spectral:
        return MinimumSpectralViewWidth;
    case ViewKind::Combined:
        // The spectrum above the map, at one width.
        return std::max(MinimumSpectralViewWidth, MinimumSpatialViewWidth);
    case ViewKind::Comparison:
        return MinimumComparisonViewWidth;
    case ViewKind::Sweep:
        return MinimumSweepViewWidth;
    case ViewKind::None:
    case ViewKind::Spatial:
    case ViewKind::Message:
        break;
    }
    return MinimumSpatialViewWidth;
}

ScanViewWindow::ViewKind ScanViewWindow::ChooseView(const std::shared_ptr<IScanData>& data) const
{
    if (!data)
        return ViewKind::None;
    if (dynamic_cast<const CombinedScanData*>(data.get()))
        return ViewKind::Combined;
    if (dynamic_cast<const SpectralScanData*>(data.get()))
        return ViewKind::Spectral;
    if (dynamic_cast<const SpatialScanData*>(data.get()))
        return ViewKind::Spatial;
    if (m_comparison)
        return ViewKind::Comparison;
    if (dynamic_cast<const VnaSweepScanData*>(data.get()))
        return ViewKind::Sweep;
    return ViewKind::Message;
}

void ScanViewWindow::CreateViews(ViewKind kind)
{
    m_minimumViewWidth = MinimumViewWidth(kind);
    switch (kind)
    {
    case ViewKind::None:
        return;
    case ViewKind::Spatial:
        AddView(new SpatialView(this));
        return;
    case ViewKind::Comparison:
        AddView(new ComparisonView(this));
        return;
    case ViewKind::Spectral:
        AddView(new SpectralView(this));
        return;
    case ViewKind::Combined:
        CreateCombinedViews();
        return;
    case ViewKind::Sweep:
        AddView(new VNASweepView(this));
        return;
    case ViewKind::Message:
        ShowNoViewMessage();
        return;
    }
}

void ScanViewWindow::CreateCombinedViews()
{
    auto* splitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                          wxSP_3DSASH | wxSP_BORDER | wxSP_LIVE_UPDATE, "splitter");
    m_viewSizer->Add(splitter, 1, wxEXPAND);
    splitter->SetMinimumPaneSize(Dips(*this, 100));
    splitter->SetSashGravity(CombinedSashShare);
    // The sash position is a share of the height the splitter gets: all of
    // the window's, which it is given here also where the views have no
    // room to be shown yet.
    splitter->SetSize(GetClientSize());
    auto* spectral = new SpectralView(splitter);
    auto* spatial = new SpatialView(splitter);
    m_views.push_back(spectral);
    m_views.push_back(spatial);
    splitter->SplitHorizontally(spectral, spatial,
                                static_cast<int>(splitter->GetSize().y * CombinedSashShare));
}

void ScanViewWindow::AddView(BaseDataView* view)
{
    m_views.push_back(view);
    m_viewSizer->Add(view, 1, wxEXPAND);
}

void ScanViewWindow::ShowNoViewMessage()
{
    m_viewSizer->Add(new wxStaticText(this, wxID_ANY, NoViewText), 0, wxALL, 4);
}

void ScanViewWindow::SelectResultUnit()
{
    if (!m_general || !m_controls.resultUnit)
        return;
    if (m_general->resultUnit == 0)
        m_controls.resultUnit->SetSelection(0);
    else if (m_general->resultUnit == 1)
        m_controls.resultUnit->SetSelection(1);
}

bool ScanViewWindow::Layout()
{
    ShowViewsThatFit();
    return wxWindow::Layout();
}

void ScanViewWindow::ShowViewsThatFit()
{
    // A view squeezed to no width is not merely empty: GTK gives no child an
    // empty allocation, so the view's window would stay where its last one
    // put it, over the options column, and its OpenGL window would show
    // black there. Too narrow to show its whole picture, it is hidden.
    wxSizer* sizer = GetSizer();
    if (sizer == nullptr || m_viewSizer == nullptr)
        return;
    int room = GetClientSize().x;
    for (const wxSizerItem* item : sizer->GetChildren())
        if (item->GetSizer() != m_viewSizer && item->IsShown())
            room -= item->IsWindow() ? item->GetWindow()->GetMinSize().x : item->GetMinSize().x;
    m_viewSizer->ShowItems(room >= GetMinimumViewWidth());
}

void ScanViewWindow::FinishLayout()
{
    Layout();
    Refresh();
    wxWindow::Update();
}

} // namespace qel
