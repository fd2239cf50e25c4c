#include "GUI/Views/ComparisonView.h"

#include "App/Node/ComparisonData.h"
#include "App/Node/Node.h"
#include "App/Project/Project.h"
#include "GUI/Dips.h"
#include "GUI/Graphics/InteractiveWindow.h"
#include "GUI/Views/Processors/ScanComparison.h"
#include "GUI/Views/Processors/SpatialProcessor.h"
#include "GUI/Views/Processors/SpectralProcessor.h"
#include "GUI/Views/ScanViewWindow.h"
#include "GUI/Views/ViewErrorBox.h"
#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/ComparisonDataViewOptions.h"
#include "RVL/App/Data/ScanDataEntry.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Data/SpectralScanData.h"
#include "RVL/Base/Log.h"
#include "RVL/Core/GlobalTables.h"
#include "RVL/Graphics/Graph/Graph.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/SpatialGraph/SpatialGraph.h"
#include "RVL/Graphics/TextBox.h"

#include <fmt/format.h>

#include <exception>
#include <set>
#include <vector>

#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/splitter.h>

namespace qel {
namespace {

constexpr int SpectralTimerId = 0;
constexpr int SpatialTimerId = 1;
constexpr int SpectralEventId = 0;
constexpr int SpatialEventId = 1;

// Both graphs name a scan's trace by the low 32 bits of its id.
std::int32_t TraceId(std::uint64_t scanId)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(scanId));
}

TraceSampling SamplingOf(const SpectralProcessorData& data, std::size_t available)
{
    TraceSampling sampling;
    sampling.start = static_cast<float>(data.startFrequency * 1e-6);
    sampling.step = static_cast<float>(data.frequencyStep * 1e-6);
    // A trace is never read past the values it holds.
    sampling.count = std::min<std::uint64_t>(data.pointCount, available);
    return sampling;
}

} // namespace

ComparisonView::ScanRecord::~ScanRecord()
{
    spectralConnection.disconnect();
    spatialConnection.disconnect();
    spatial.reset();
    spectral.reset();
    options.reset();
}

ComparisonView::ComparisonView(wxWindow* parent)
    : BaseDataView(parent),
      m_spectralHandoff(this, SpectralEventId, SpectralTimerId, [this] { UpdateSpectralComparison(); }),
      m_spatialHandoff(this, SpatialEventId, SpatialTimerId, [this] { UpdateSpatialComparison(); })
{
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    SetSizer(sizer);
    const long splitterStyle = wxSP_3D | wxSP_LIVE_UPDATE;
    m_outerSplitter =
        new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, splitterStyle, "splitter");
    m_innerSplitter =
        new wxSplitterWindow(m_outerSplitter, wxID_ANY, wxDefaultPosition, wxDefaultSize, splitterStyle, "splitter");
    m_innerSplitter->SetMinimumPaneSize(Dips(*this, 20));
    m_innerSplitter->SetSashGravity(0.0);
    m_outerSplitter->SetMinimumPaneSize(Dips(*this, 20));
    m_outerSplitter->SetSashGravity(0.5);

    m_spectralWindow = NewPlotWindow(m_innerSplitter);
    m_spectralGraph = new Graph();
    m_spectralGraph->SetTitle("Spectral View");
    m_spectralGraph->SetXLabel("Frequency");
    m_spectralGraph->SetXUnit("MHz");
    m_spectralGraph->SetYLabel("Amplitude");
    m_spectralGraph->SetYUnit("dBm");
    m_spectralGraph->ClearRegion(true);
    auto storeSpectral = [this] {
        if (m_options)
            StoreSpectralState(m_spectralGraph, m_options.get());
    };
    m_spectralSelectionConnection = m_spectralGraph->selectionChangedSignal.connect(storeSpectral);
    m_spectralRegionConnection = m_spectralGraph->regionChangedSignal.connect(storeSpectral);
    m_spectralWindow->AddElement(m_spectralGraph, 1, 1);

    m_deltaWindow = NewPlotWindow(m_innerSplitter);
    m_deltaGraph = new Graph();
    m_deltaGraph->SetTitle("Spectral Delta View");
    m_deltaGraph->SetXLabel("Frequency");
    m_deltaGraph->SetXUnit("MHz");
    m_deltaGraph->SetYLabel("Ampl Delta");
    m_deltaGraph->SetYUnit("dB");
    m_deltaGraph->ClearRegion(true);
    auto storeDelta = [this] {
        if (m_options)
            StoreSpectralState(m_deltaGraph, &m_options->differenceSpectrum);
    };
    m_deltaSelectionConnection = m_deltaGraph->selectionChangedSignal.connect(storeDelta);
    m_deltaRegionConnection = m_deltaGraph->regionChangedSignal.connect(storeDelta);
    m_deltaWindow->AddElement(m_deltaGraph, 1, 1);

    m_spatialWindow = NewPlotWindow(m_outerSplitter);
    // The window gives the graph its framebuffer's scale.
    m_spatialGraph = new SpatialGraph();
    m_spatialGraph->SetFrequencyFormat("Frequency: {:.4f} MHz");
    m_spatialGraph->SetValueFormat("Amplitude Difference: {:.2f} dB");
    auto storeSpatial = [this] {
        if (m_options)
            m_spatialGraph->StoreOptions(m_options.get());
    };
    m_spatialCellConnection = m_spatialGraph->CellSelectionChanged.connect(storeSpatial);
    m_spatialRegionConnection = m_spatialGraph->RegionSelected.connect(storeSpatial);
    m_spatialWindow->AddElement(m_spatialGraph, 1, 1);

    m_innerSplitter->SplitHorizontally(m_spectralWindow, m_deltaWindow);
    m_outerSplitter->SplitHorizontally(m_innerSplitter, m_spatialWindow);
    sizer->Add(m_outerSplitter, 1, wxEXPAND);

    m_spectralWindow->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) { ShowMenu(ResetSpectralScaleId); });
    m_deltaWindow->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) { ShowMenu(ResetDeltaScaleId); });
    m_spatialWindow->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) { ShowMenu(ResetSpatialZoomId); });
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) { RunMenuCommand(event.GetId()); }, ResetSpectralScaleId,
         CopySpatialImageId);

    InteractiveWindow* windows[3] = {m_spectralWindow, m_deltaWindow, m_spatialWindow};
    for (int i = 0; i < 3; ++i)
    {
        MessageOverlay& overlay = m_overlays[static_cast<std::size_t>(i)];
        overlay.connection =
            windows[i]->renderedSignal.connect([this, &overlay](float scale) { DrawOverlay(overlay, scale); });
    }
}

ComparisonView::~ComparisonView()
{
    m_spectralHandoff.Stop();
    m_spatialHandoff.Stop();
    // The processor threads are joined here, before anything their slots
    // reach goes; events they queued die with this handler.
    m_records.clear();
    for (auto& overlay : m_overlays)
        overlay.connection.disconnect();
}

InteractiveWindow* ComparisonView::NewPlotWindow(wxWindow* parent)
{
    auto* window = new InteractiveWindow(parent);
    window->SetBackgroundTop(kBackgroundTop);
    window->SetBackgroundBottom(kBackgroundBottom);
    return window;
}

void ComparisonView::SetComparisonData(const std::shared_ptr<ComparisonData>& comparison)
{
    if (comparison == m_comparison)
        return;
    m_comparison = comparison;
    UpdateComparingIDs();
    ScheduleComparisons();
}

void ComparisonView::SetViewOptions(const std::shared_ptr<DataViewOptions>& options)
{
    if (options.get() == static_cast<DataViewOptions*>(m_options.get()) && options)
        return;
    m_options = std::dynamic_pointer_cast<ComparisonDataViewOptions>(options);
    if (m_options)
    {
        ISpectralDataViewOptions* spectral = m_options.get();
        ISpectralDataViewOptions* delta = &m_options->differenceSpectrum;
        ISpatialDataViewOptions* spatial = m_options.get();
        m_spectralGraph->RestoreState(spectral);
        m_spectralOptionsConnection =
            spectral->changeSignal.connect([this, spectral] { m_spectralGraph->RestoreState(spectral); });
        m_deltaGraph->RestoreState(delta);
        m_deltaOptionsConnection = delta->changeSignal.connect([this, delta] { m_deltaGraph->RestoreState(delta); });
        m_spatialGraph->ApplyOptions(spatial);
        m_spatialOptionsConnection =
            spatial->changeSignal.connect([this, spatial] { m_spatialGraph->ApplyOptions(spatial); });
    }
    else
    {
        m_spectralOptionsConnection.disconnect();
        m_deltaOptionsConnection.disconnect();
        m_spatialOptionsConnection.disconnect();
    }
    const std::shared_ptr<DataViewOptions> handed = m_options;
    for (auto& [id, record] : m_records)
    {
        if (record.spectral)
            record.spectral->SetViewOptions(handed);
        if (record.spatial)
            record.spatial->SetViewOptions(handed);
    }
    UpdateComparingIDs();
    ScheduleComparisons();
}

void ComparisonView::UpdateComparingIDs()
{
    Project* project = nullptr;
    if (ScanViewWindow* owner = GetScanViewWindow())
        if (const auto node = owner->GetNode())
            project = node->GetProject();
    const std::vector<std::uint64_t> ids = m_comparison ? m_comparison->GetScanIds() : std::vector<std::uint64_t>{};
    const std::set<std::uint64_t> compared(ids.begin(), ids.end());

    for (auto it = m_records.begin(); it != m_records.end();)
    {
        if (compared.contains(it->first))
        {
            ++it;
            continue;
        }
        FreeColourSlot(m_slotMask, it->second.slot);
        if (m_spectralGraph->HasTrace(TraceId(it->first)))
            m_spectralGraph->RemoveTrace(TraceId(it->first));
        it = m_records.erase(it);
    }

    const std::shared_ptr<DataViewOptions> handed = m_options;
    bool created = false;
    for (std::uint64_t id : ids)
    {
        auto [it, inserted] = m_records.try_emplace(id);
        if (!inserted)
            continue;
        created = true;
        const auto entry = project ? project->FindScanDataEntry(id) : nullptr;
        if (!entry)
            continue;
        ScanRecord& record = it->second;
        record.options = entry->viewOptions;
        record.slot = TakeColourSlot(m_slotMask);
        record.colour = ScanColour(record.slot, id);
        IScanData* data = entry->data.get();
        const bool combined = dynamic_cast<CombinedScanData*>(data) != nullptr;
        if (combined || dynamic_cast<SpectralScanData*>(data))
        {
            record.spectral = std::make_unique<SpectralProcessor>();
            record.spectral->SetScanData(entry->data);
            record.spectral->SetViewOptions(handed);
            record.spectralConnection = record.spectral->dataReady.connect([this] { m_spectralHandoff.Notify(); });
        }
        else
            record.spectralConnection.disconnect();
        if (combined || dynamic_cast<SpatialScanData*>(data))
        {
            record.spatial = std::make_unique<SpatialProcessor>();
            record.spatial->SetScanData(entry->data);
            record.spatial->SetViewOptions(handed);
            record.spatialConnection = record.spatial->dataReady.connect([this] { m_spatialHandoff.Notify(); });
        }
        else
            record.spatialConnection.disconnect();
    }

    if (created && m_options && project)
    {
        for (std::uint64_t id : ids)
        {
            const auto entry = project->FindScanDataEntry(id);
            const auto* spatial = entry ? dynamic_cast<const ISpatialDataViewOptions*>(entry->viewOptions.get())
                                        : nullptr;
            if (spatial)
            {
                const float before = m_options->cellSize;
                m_options->cellSize = spatial->cellSize;
                ShowCellSize(before);
                break;
            }
        }
    }
}

void ComparisonView::ShowCellSize(float before)
{
    // The options panel was built before the scans were known; it must not
    // go on showing a cell size the comparison no longer uses.
    if (ScanViewWindow* owner = GetScanViewWindow(); owner && m_options->cellSize != before)
        owner->UpdateCellSizeText();
}

void ComparisonView::ScheduleComparisons()
{
    m_spectralHandoff.Schedule();
    m_spatialHandoff.Schedule();
}

bool ComparisonView::IsComparisonPending() const
{
    return m_spectralHandoff.IsPending() || m_spatialHandoff.IsPending();
}

void ComparisonView::UpdateSpectralComparison()
{
    m_spectralHandoff.BeginUpdate();
    std::vector<std::pair<std::uint64_t, std::shared_ptr<const SpectralProcessorData>>> published;
    for (const auto& [id, record] : m_records)
        if (record.spectral)
            published.emplace_back(id, record.spectral->GetData());
    const SpectralComparison comparison = CompareSpectra(published);

    for (const SpectralScanComparison& scan : comparison.scans)
    {
        const ScanRecord& record = m_records.at(scan.id);
        const std::int32_t trace = TraceId(scan.id);
        if (!m_spectralGraph->HasTrace(trace))
            m_spectralGraph->AddTrace(trace, fmt::format("#{}", scan.id),
                                      {record.colour[0], record.colour[1], record.colour[2], 1.0f});
        const TraceSampling sampling = SamplingOf(*scan.data, scan.data->composite.size());
        m_spectralGraph->SetTraceData(trace, sampling, scan.data->composite.data());
        if (!scan.delta)
            continue;
        if (!m_deltaGraph->HasTrace(trace))
        {
            m_deltaGraph->AddTrace(trace, "", {0.0f, 1.0f, 0.0f, 1.0f});
            try
            {
                m_deltaGraph->SetTraceHeatmap(trace, 1);
            }
            catch (const std::exception& e)
            {
                // Without its program the trace is drawn in its plain colour.
                LogError(fmt::format("Comparison View: no heat-map shading for the delta trace: {}", e.what()));
            }
        }
        m_deltaGraph->SetTraceName(trace, fmt::format("#{}-#{}", scan.delta->earlierId, scan.id));
        if (scan.delta->minimum <= scan.delta->maximum)
            m_deltaGraph->SetHeatmapRange(trace, scan.delta->minimum, scan.delta->maximum);
        m_deltaGraph->SetTraceData(trace, SamplingOf(*scan.data, scan.delta->difference.size()),
                                   scan.delta->difference.data());
    }

    if (m_options)
    {
        const ISpectralDataViewOptions& spectral = *m_options;
        if (spectral.frequencySelected && !m_spectralGraph->HasSelection())
            m_spectralGraph->SelectFrequency(static_cast<float>(spectral.selectedFrequency * 1e-6));
        const ISpectralDataViewOptions& delta = m_options->differenceSpectrum;
        if (delta.frequencySelected && !m_deltaGraph->HasSelection())
            m_deltaGraph->SelectFrequency(static_cast<float>(delta.selectedFrequency * 1e-6));
    }

    const auto [xMin, xMax] = comparison.FrequencyAxis();
    for (Graph* graph : {m_spectralGraph, m_deltaGraph})
    {
        graph->SetXMin(xMin);
        graph->SetXMax(xMax);
    }
    const auto [yMin, yMax] = comparison.LevelAxis();
    m_spectralGraph->SetYMin(yMin);
    m_spectralGraph->SetYMax(yMax);
    const auto [dMin, dMax] = comparison.DifferenceAxis();
    m_deltaGraph->SetYMin(dMin);
    m_deltaGraph->SetYMax(dMax);

    if (m_options)
    {
        const std::string unit = ResultUnitText(m_options->resultUnit);
        if (unit != m_spectralGraph->GetYUnit())
        {
            m_spectralGraph->SetYUnit(unit);
            m_spectralGraph->InvalidateAll();
        }
        const bool logarithmic = static_cast<const ISpectralDataViewOptions&>(*m_options).logarithmicFrequencyAxis;
        if (logarithmic != m_spectralGraph->IsLogScale())
            m_spectralGraph->SetLogScale(logarithmic);
    }

    if (auto message = comparison.Message())
    {
        MessageOverlay& overlay = m_overlays[1];
        overlay.text = std::move(*message);
        overlay.changed = true;
    }
    m_spectralWindow->Refresh(false);
    m_deltaWindow->Refresh(false);
}

std::pair<ComparisonView::ScanRecord*, ComparisonView::ScanRecord*>
ComparisonView::PrepareSpatialPair(std::uint64_t& first, std::uint64_t& second)
{
    if (m_records.size() < 2 || !m_options)
        return {};
    auto it = m_records.begin();
    first = it->first;
    ScanRecord& a = it->second;
    ++it;
    second = it->first;
    ScanRecord& b = it->second;
    if (!a.spatial || !b.spatial)
        return {};
    const auto* pa = dynamic_cast<const ISpatialDataViewOptions*>(a.options.get());
    const auto* pb = dynamic_cast<const ISpatialDataViewOptions*>(b.options.get());
    if (!pa || !pb || !CanCompareMaps(*pa, *pb))
        return {};
    ISpatialDataViewOptions& mine = *m_options;
    const float before = mine.cellSize;
    CopyMapSettings(*pa, mine);
    ShowCellSize(before);
    const auto bounds = CommonBounds(pa->mapBounds, pb->mapBounds);
    if (!bounds)
        return {};
    m_spatialGraph->SetTitle(fmt::format("Spatial Delta View (#{} - #{})", first, second));
    m_spatialGraph->ApplyOptions(&mine);
    const std::array<float, 2> low{bounds->minimum[0], bounds->minimum[1]};
    const std::array<float, 2> high{bounds->maximum[0], bounds->maximum[1]};
    a.spatial->SetGridBounds(low, high, pa->cellSize);
    b.spatial->SetGridBounds(low, high, pa->cellSize);
    return {&a, &b};
}

void ComparisonView::UpdateSpatialComparison()
{
    m_spatialHandoff.BeginUpdate();
    std::uint64_t first = 0, second = 0;
    const auto [a, b] = PrepareSpatialPair(first, second);
    if (!a)
        return;
    const auto da = a->spatial->GetData();
    const auto db = b->spatial->GetData();
    if (!da || !db)
        return;
    // While one processor still shows the old bounds the grids differ; the
    // pass on the new bounds schedules this again.
    const auto delta = CompareMaps(*da, *db);
    if (!delta)
        return;
    m_spatialGraph->SetValueRange(delta->minimum, delta->maximum);
    m_spatialGraph->SetGridData({delta->origin[0], delta->origin[1]}, {delta->size[0], delta->size[1]},
                                delta->cellSize, delta->frequency.data(), delta->difference.data());
    m_spatialWindow->Refresh(false);
}

void ComparisonView::WaitForDataAndUpdate()
{
    RequestFreshData();
    while (!UpdateIfFresh())
        for (const NextFiring& pass : m_fresh)
            if (!pass.HasEnded())
                pass.Wait();
}

void ComparisonView::RequestFreshData()
{
    UpdateComparingIDs();
    // The common bounds first, so that the passes waited for are on them.
    std::uint64_t first = 0, second = 0;
    const auto [a, b] = PrepareSpatialPair(first, second);
    m_fresh.clear();
    for (auto& [id, record] : m_records)
    {
        if (record.spectral)
            m_fresh.push_back(record.spectral->RequestData());
        if (record.spatial)
            m_fresh.push_back(record.spatial->RequestData());
    }
    m_freshPair.reset();
    if (a)
        m_freshPair.emplace(first, second);
}

bool ComparisonView::UpdateIfFresh()
{
    for (const NextFiring& pass : m_fresh)
        if (!pass.HasEnded())
            return false;
    m_fresh.clear();
    if (const auto pair = std::exchange(m_freshPair, std::nullopt))
    {
        const auto a = m_records.find(pair->first);
        const auto b = m_records.find(pair->second);
        if (a != m_records.end() && b != m_records.end() && a->second.spatial && b->second.spatial)
        {
            // A pass already under way when the bounds changed ends the first
            // wait with the old grid; the one after it has the new.
            const auto da = a->second.spatial->GetData();
            const auto db = b->second.spatial->GetData();
            if (!da || !db || !CompareMaps(*da, *db))
            {
                m_fresh.push_back(a->second.spatial->RequestData());
                m_fresh.push_back(b->second.spatial->RequestData());
                return false;
            }
        }
    }
    UpdateSpectralComparison();
    UpdateSpatialComparison();
    return true;
}

InteractiveWindow* ComparisonView::PartWindow(std::int32_t part) const
{
    switch (part)
    {
    case 0:
        return m_spectralWindow;
    case 1:
        return m_deltaWindow;
    case 2:
        return m_spatialWindow;
    default:
        return nullptr;
    }
}

std::optional<Image> ComparisonView::RenderToImage(std::int32_t part, Vector<int, 2> size, float scale)
{
    InteractiveWindow* window = PartWindow(part);
    if (!window)
        return std::nullopt;
    if (part != 2)
        size[1] /= 2;
    return window->RenderToImage(size, scale);
}

bool ComparisonView::CopyImageToClipboard(std::int32_t part, Vector<int, 2> size)
{
    InteractiveWindow* window = PartWindow(part);
    if (!window)
        return false;
    if (part != 2)
        size[1] /= 2;
    window->CopyImageToClipboard(size);
    return true;
}

void ComparisonView::CopyImageFromMenu(std::int32_t part)
{
    if (InteractiveWindow* window = PartWindow(part))
        CopyWindowImage(window, "Comparison View");
}

void ComparisonView::StoreSpectralState(Graph* graph, ISpectralDataViewOptions* part)
{
    graph->StoreState(part);
}

bool ComparisonView::IsMenuCommandEnabled(int id) const
{
    if (id == RemoveSpectralSelectionId)
        return m_options && static_cast<const ISpectralDataViewOptions&>(*m_options).frequencySelected;
    if (id == RemoveDeltaSelectionId)
        return m_options && m_options->differenceSpectrum.frequencySelected;
    return id >= ResetSpectralScaleId && id <= CopySpatialImageId;
}

void ComparisonView::ShowMenu(int first)
{
    wxMenu menu;
    if (first == ResetSpatialZoomId)
    {
        menu.Append(ResetSpatialZoomId, "Reset zoom");
        menu.AppendSeparator();
        menu.Append(CopySpatialImageId, "Copy image to clipboard");
    }
    else
    {
        menu.Append(first, "Reset frequency scale");
        menu.AppendSeparator();
        menu.Append(first + 1, "Select maximum frequency in region");
        menu.Append(first + 2, "Remove selection");
        menu.Enable(first + 2, IsMenuCommandEnabled(first + 2));
        menu.AppendSeparator();
        menu.Append(first + 3, "Copy image to clipboard");
    }
    PopupMenu(&menu);
}

void ComparisonView::RunMenuCommand(int id)
{
    ISpectralDataViewOptions* spectral = m_options ? static_cast<ISpectralDataViewOptions*>(m_options.get()) : nullptr;
    ISpectralDataViewOptions* delta = m_options ? &m_options->differenceSpectrum : nullptr;
    Graph* graph = id < ResetDeltaScaleId ? m_spectralGraph : m_deltaGraph;
    ISpectralDataViewOptions* part = id < ResetDeltaScaleId ? spectral : delta;
    switch (id)
    {
    case ResetSpectralScaleId:
    case ResetDeltaScaleId:
        graph->ClearRegion(true);
        if (part)
            part->manualFrequencyRange = false;
        break;
    case SelectSpectralPeakId:
    case SelectDeltaPeakId:
        graph->SelectPeak(graph->GetRegionStart(), graph->GetRegionEnd());
        graph->StoreState(part);
        break;
    case RemoveSpectralSelectionId:
    case RemoveDeltaSelectionId:
        if (!IsMenuCommandEnabled(id))
            break;
        graph->ClearSelection();
        part->frequencySelected = false;
        break;
    case CopySpectralImageId:
        CopyImageFromMenu(0);
        break;
    case CopyDeltaImageId:
        CopyImageFromMenu(1);
        break;
    case ResetSpatialZoomId:
        m_spatialGraph->ClearRegionSelection();
        if (m_options)
            m_options->selectedRegion.reset();
        break;
    case CopySpatialImageId:
        CopyImageFromMenu(2);
        break;
    default:
        break;
    }
}

void ComparisonView::DrawOverlay(MessageOverlay& overlay, float scale)
{
    if (overlay.text.empty())
        return;
    // The box's place, size and font are logical pixels, drawn at the
    // scale of the picture: the screen's, or a report's.
    if (overlay.box && overlay.scale != scale)
    {
        overlay.box.reset();
        overlay.changed = true;
    }
    if (overlay.changed)
    {
        overlay.changed = false;
        if (!overlay.box)
        {
            overlay.scale = scale;
            overlay.box = std::make_unique<TextBox>();
            overlay.box->SetDpiScale(scale);
            overlay.box->SetBorderColor({0.0f, 0.0f, 0.0f, 0.0f});
            overlay.box->SetBackgroundColor({0.0f, 0.0f, 0.0f, 0.5f});
            overlay.box->SetPosition({32.0f * scale, 32.0f * scale});
            overlay.box->SetSize({400.0f * scale, 64.0f * scale});
            overlay.box->SetFont("SEGUISB", static_cast<std::uint32_t>(16.0f * scale), -1.0f);
        }
        overlay.box->Clear();
        overlay.box->AddText(overlay.text, {1.0f, 1.0f, 1.0f, 1.0f});
    }
    Graphics::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
    overlay.box->Draw();
    overlay.box->DrawText();
}

} // namespace qel
