/*
 * Plots a scan's composite and selected traces over frequency, with peak markers, and turns picks
 * in the plot into view options or follow-up scans. Results reach Update from the processor's
 * thread by way of the handoff, while picks are written to the spectral options, whose
 * changeSignal runs Update again. The graph works in MHz, but results, options and scan commands
 * are in Hz, so values are scaled wherever they cross between the two. Follow-up scans are checked
 * at once but made in a deferred call, because showing one replaces this view.
 */
#include "GUI/Views/SpectralView.h"

#include "App/Node/FollowUpScan.h"
#include "App/Node/Node.h"
#include "App/Project/Project.h"
#include "GUI/Graphics/InteractiveWindow.h"
#include "GUI/Views/Processors/SpectralProcessor.h"
#include "GUI/Views/ScanViewWindow.h"
#include "GUI/Views/ViewErrorBox.h"
#include "GUI/WxUtf8.h"
#include "RVL/App/Data/DataViewOptions.h"
#include "RVL/App/Data/IGeneralDataViewOptions.h"
#include "RVL/App/Data/IScanData.h"
#include "RVL/App/Data/ISpatialDataViewOptions.h"
#include "RVL/App/Data/ISpectralDataViewOptions.h"
#include "RVL/Base/Log.h"
#include "RVL/Graphics/Graph/Graph.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include <wx/menu.h>

namespace qel {
namespace {

const Vector<float, 4> PeakColour{0.1f, 1.0f, 0.1f, 1.0f};

} // namespace

SpectralView::SpectralView(wxWindow* parent)
    : PlotDataView(parent), m_processor(std::make_unique<SpectralProcessor>())
{
    InteractiveWindow* window = GetInteractiveWindow();
    // The plot window takes the right clicks; the menu is the view's.
    window->Bind(wxEVT_CONTEXT_MENU, &SpectralView::OnContextMenu, this);
    // The ids between ResetScaleId and CopyImageId all land in this handler, so a new menu command
    // needs an id within those bounds.
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) { RunMenuCommand(event.GetId()); }, ResetScaleId, CopyImageId);

    m_graph = new Graph();
    window->AddElement(m_graph, 1, 1);
    m_graph->SetPosition({0.0f, 0.0f});
    m_graph->SetTitle("Spectral View");
    m_graph->SetXLabel("Frequency");
    m_graph->SetXUnit("MHz");
    m_graph->SetYLabel("Amplitude");
    m_graph->SetYUnit("dBm");
    m_graph->AddTrace(CompositeTrace, "Composite", {1.0f, 1.0f, 0.0f, 1.0f});
    m_graph->AddTrace(SelectedTrace, "Selected", {1.0f, 0.4f, 0.0f, 1.0f});
    // The plot starts without a picked region; ApplySelection brings back a stored one.
    m_graph->ClearRegion(true);

    m_redrawConnection = m_graph->redrawSignal.connect([this] { Refresh(false); });
    // The graph reports a picked sample and a dragged region separately. A picked sample needs
    // only the frequency stored, while a region goes through StoreSelection, which saves both.
    m_selectionConnection = m_graph->selectionChangedSignal.connect([this] { OnSelectionChanged(); });
    // A dragged region is a pick like a clicked frequency: it goes into the
    // options, so a reopened entry shows it again.
    m_regionConnection = m_graph->regionChangedSignal.connect([this] { StoreSelection(); });
}

SpectralView::~SpectralView()
{
    // Stopped before the processor goes, since its thread may call Notify right up to the join.
    GetHandoff().Stop();
    // The processor thread is joined before anything its slot reaches goes;
    // events it queued die with this handler.
    m_dataReadyConnection.disconnect();
    m_processor.reset();
}

void SpectralView::SetData(const std::shared_ptr<IScanData>& data)
{
    // No data keeps what the processor had: it refuses none.
    if (data)
        m_processor->SetScanData(data);
    // The assignment cuts the earlier connection, so calling SetData again does not notify twice
    // for one result. The slot runs on the processor's thread and leaves the drawing to Update.
    m_dataReadyConnection = m_processor->dataReady.connect([this] { GetHandoff().Notify(); });
    Update();
}

// A change in the spectral options redraws everything, whereas one in the spatial options only
// moves the colour range of the trace's shading. The shared pointer is stored because the parts
// are looked up through a plain pointer to the same object.
void SpectralView::SetViewOptions(const std::shared_ptr<DataViewOptions>& options)
{
    m_options = options;
    m_parts = ViewOptionParts::Of(options.get());
    if (m_parts.spectral)
        m_spectralConnection = m_parts.spectral->changeSignal.connect([this] { Update(); });
    else
        m_spectralConnection.disconnect();
    if (m_parts.spatial)
        m_spatialConnection = m_parts.spatial->changeSignal.connect([this] { ApplyHeatmapRange(); });
    m_processor->SetViewOptions(options);
    ApplySelection();
}

// Passes the processor's latest result to the graph, then sets axes, shading range and unit. It
// also runs with no result, leaving an empty plot with placeholder axes.
void SpectralView::Update()
{
    GetHandoff().BeginUpdate();
    const auto result = m_processor->GetData();
    // MakeContextMenu reads this flag and offers no menu until there is a result.
    m_hasData = result != nullptr;

    // Placeholder axes for an empty plot: 11 points in steps of 10 MHz from 10 MHz give an axis
    // from 10 to 110 MHz.
    double f0 = 10'000'000.0, df = 10'000'000.0;
    std::uint64_t n = 11;
    float minimum = -50.0f, maximum = 50.0f;
    if (result)
    {
        f0 = result->startFrequency;
        df = result->frequencyStep;
        n = result->pointCount;
        minimum = result->minimum;
        maximum = result->maximum;
        // The count is capped at the number of values there are, so the graph is never told of
        // more points than the array holds.
        const TraceSampling sampling{static_cast<float>(f0 * 1e-6), static_cast<float>(df * 1e-6),
                                     std::min<std::uint64_t>(n, result->composite.size())};
        m_graph->SetTraceData(CompositeTrace, sampling, result->composite.data());
        // The options hold a frequency, not an index, so the marked sample is looked up again in
        // the new sampling. 100 MHz is index 9 on a trace from 10 MHz in 10 MHz steps, but a
        // different one once start or step changes.
        if (m_parts.spectral && m_parts.spectral->frequencySelected && m_graph->HasTrace(CompositeTrace))
            m_graph->SelectSample(CompositeTrace, m_graph->GetTraceSampling(CompositeTrace)
                                                      .IndexOf(m_parts.spectral->selectedFrequency * 1e-6));
        SetHeatmapShading(m_parts.spectral && m_parts.spectral->heatMapShading);
        // An empty result clears the trace, or the previous selection's curve would stay on
        // screen.
        if (result->selected.empty())
            m_graph->ClearTraceData(SelectedTrace);
        else
        {
            // Both traces share start and step; only the count is taken from the selected trace's
            // own length.
            TraceSampling selected = sampling;
            selected.count = std::min<std::uint64_t>(n, result->selected.size());
            m_graph->SetTraceData(SelectedTrace, selected, result->selected.data());
        }

        if (!result->peakFrequencies.empty())
        {
            m_graph->ClearMarkers();
            // The last point lies n - 1 steps after the first. The test for zero matters because n
            // is unsigned and n - 1 would wrap to a huge number.
            const double last = f0 + static_cast<double>(n > 0 ? n - 1 : 0) * df;
            int k = 0;
            for (const double p : result->peakFrequencies)
            {
                ++k;
                // A peak outside the trace keeps its own frequency and takes
                // the level of the nearer end.
                std::int64_t i = 0;
                // Rounds to the nearest point: on a trace from 10 to 110 MHz in 10 MHz steps, a
                // peak at 47 MHz takes index 4, and one at 150 MHz is clamped to 110 MHz and takes
                // index 10. The min and max give clamp its limits in the right order even for a
                // negative step. A zero step cannot be divided by and leaves index 0.
                if (df != 0.0)
                    i = std::llround((std::clamp(p, std::min(f0, last), std::max(f0, last)) - f0) / df);
                // The point count may exceed the values present, so the index is checked against
                // the array itself; past its end the marker sits at level 0.
                const bool inside = i >= 0 && static_cast<std::uint64_t>(i) < result->composite.size();
                const float value = inside ? result->composite[static_cast<std::size_t>(i)] : 0.0f;
                m_graph->AddMarker(fmt::format("Peak {}", k), {static_cast<float>(p * 1e-6), value}, PeakColour);
            }
        }
    }
    else
    {
        m_graph->ClearTraceData(CompositeTrace);
        m_graph->ClearTraceData(SelectedTrace);
    }

    // Done once, after the trace has had its first chance to get data, since finding the stored
    // frequency's index needs the trace's sampling. Later updates leave the graph's region alone.
    if (!m_selectionApplied)
    {
        m_selectionApplied = true;
        ApplySelection();
    }

    m_graph->SetXMin(static_cast<float>(f0 * 1e-6));
    m_graph->SetXMax(static_cast<float>((f0 + static_cast<double>(n > 0 ? n - 1 : 0) * df) * 1e-6));
    m_graph->SetYMin(minimum);
    m_graph->SetYMax(maximum);
    // Has to follow the Y limits set just above, because without a manual colour range the shading
    // spans the Y axis.
    ApplyHeatmapRange();

    if (m_parts.general)
    {
        const char* unit = m_parts.general->resultUnit == 0   ? "dBm"
                           : m_parts.general->resultUnit == 1 ? "dBuV"
                                                        : "UNKNOWN_UNIT";
        if (m_graph->GetYUnit() != unit)
            m_graph->SetYUnit(unit);
    }
    if (m_parts.spectral && m_parts.spectral->logarithmicFrequencyAxis != m_graph->IsLogScale())
        m_graph->SetLogScale(m_parts.spectral->logarithmicFrequencyAxis);
    Refresh(false);
    GetInteractiveWindow()->Refresh(false);
}

void SpectralView::SetHeatmapShading(bool on)
{
    // The shading's program is read from the assets on first use; a missing
    // or broken one leaves the trace plain instead of ending the update.
    try
    {
        m_graph->SetTraceHeatmap(CompositeTrace, on ? 1 : 0);
    }
    catch (const std::exception& e)
    {
        LogError(fmt::format("Spectral Graph: heat-map shading unavailable: {}", e.what()));
    }
}

// A colour range set by hand in the spatial options also applies here, so the trace and the map
// can use the same colours. Without one, the lowest colour sits at the bottom of the Y axis and
// the highest at its top.
void SpectralView::ApplyHeatmapRange()
{
    if (m_parts.spatial && m_parts.spatial->manualColorRange)
        m_graph->SetHeatmapRange(CompositeTrace, m_parts.spatial->manualColorRange->first,
                                 m_parts.spatial->manualColorRange->second);
    else
        m_graph->SetHeatmapRange(CompositeTrace, m_graph->GetYMin(), m_graph->GetYMax());
}

NextFiring SpectralView::RequestData()
{
    return m_processor->RequestData();
}

// Stores a picked sample as a frequency in Hz, using the sampling that came with the pick. With
// nothing picked only the flag is cleared; selectedFrequency keeps its old value, so readers must
// test the flag first. The signal then runs Update.
void SpectralView::OnSelectionChanged()
{
    if (!m_parts.spectral)
        return;
    PickedSample sample;
    m_parts.spectral->frequencySelected = m_graph->GetSelection(sample);
    if (m_parts.spectral->frequencySelected)
        m_parts.spectral->selectedFrequency = sample.sampling.FrequencyAt(sample.index) * 1e6;
    m_parts.spectral->changeSignal();
}

// Copies the graph's selection and region into the options. The selection is announced separately
// only if it differs from the stored one; the region is then stored and announced on each call.
// The menu commands call this themselves after changing the graph.
void SpectralView::StoreSelection()
{
    if (!m_parts.spectral)
        return;
    PickedSample sample;
    const bool selected = m_graph->GetSelection(sample);
    const double frequency =
        selected ? m_graph->GetTraceSampling(CompositeTrace).FrequencyAt(sample.index) * 1e6 : 0.0;
    if (selected != m_parts.spectral->frequencySelected ||
        (selected && frequency != m_parts.spectral->selectedFrequency))
    {
        m_parts.spectral->frequencySelected = selected;
        if (selected)
            m_parts.spectral->selectedFrequency = frequency;
        m_parts.spectral->changeSignal();
    }
    m_parts.spectral->frequencySelected = selected;
    if (selected)
        m_parts.spectral->selectedFrequency = sample.sampling.FrequencyAt(sample.index) * 1e6;
    // The flag tells whether the two limits count as a user's choice. The limits are stored even
    // for a cleared region, so they must not be read as a manual range on their own.
    m_parts.spectral->manualFrequencyRange = !m_graph->IsRegionCleared();
    m_parts.spectral->frequencyLow = static_cast<double>(m_graph->GetRegionStart()) * 1e6;
    m_parts.spectral->frequencyHigh = static_cast<double>(m_graph->GetRegionEnd()) * 1e6;
    m_parts.spectral->changeSignal();
}

// The counterpart of StoreSelection: writes the stored frequency and region into the graph, scaled
// from Hz to MHz. It fires no changeSignal of its own.
void SpectralView::ApplySelection()
{
    if (!m_parts.spectral)
        return;
    if (!m_parts.spectral->frequencySelected)
        m_graph->ClearSelection();
    else if (m_graph->HasTrace(CompositeTrace))
        m_graph->SelectSample(CompositeTrace, m_graph->GetTraceSampling(CompositeTrace)
                                                  .IndexOf(m_parts.spectral->selectedFrequency * 1e-6));
    m_graph->ClearRegion(!m_parts.spectral->manualFrequencyRange);
    m_graph->SetRegionStart(static_cast<float>(m_parts.spectral->frequencyLow * 1e-6));
    m_graph->SetRegionEnd(static_cast<float>(m_parts.spectral->frequencyHigh * 1e-6));
}

// Returns null while there is no result, which the caller takes as no menu to show. The captions
// name the frequencies the commands would use.
std::unique_ptr<wxMenu> SpectralView::MakeContextMenu() const
{
    if (!m_hasData)
        return nullptr;
    auto menu = std::make_unique<wxMenu>();
    menu->Append(ResetScaleId, "Reset frequency scale");
    PickedSample hover;
    std::string spatial = "Run spatial scan at selected frequency";
    bool spatialEnabled = true;
    // A picked frequency goes before the one under the pointer, in the same order as in
    // RunMenuCommand, so caption and command agree. The stored value is in Hz and is scaled,
    // giving for example 433.92 MHz for 433920000; the hovered one is already in MHz. With
    // neither, the entry is greyed out.
    if (m_parts.spectral && m_parts.spectral->frequencySelected)
        spatial = fmt::format("Run spatial scan at selected frequency ({:g} MHz)",
                              m_parts.spectral->selectedFrequency * 1e-6);
    else if (m_graph->GetHover(hover))
        spatial = fmt::format("Run spatial scan at this frequency ({:g} MHz)", hover.sampling.FrequencyAt(hover.index));
    else
        spatialEnabled = false;
    menu->Append(RunSpatialId, FromUtf8(spatial));
    menu->Enable(RunSpatialId, spatialEnabled);
    menu->Append(RunCombinedId, FromUtf8(fmt::format("Run combined scan between {:g} and {:g} MHz",
                                                               m_graph->GetRegionStart(), m_graph->GetRegionEnd())));
    menu->AppendSeparator();
    menu->Append(SelectMaximumId, "Select maximum frequency in region");
    menu->Append(RemoveSelectionId, "Remove selection");
    menu->Enable(RemoveSelectionId, m_parts.spectral && m_parts.spectral->frequencySelected);
    menu->AppendSeparator();
    menu->Append(CopyImageId, "Copy image to clipboard");
    return menu;
}

void SpectralView::OnContextMenu(wxContextMenuEvent&)
{
    // The pointer lives until PopupMenu returns, so the menu exists for as long as it is open.
    if (auto menu = MakeContextMenu())
        PopupMenu(menu.get());
}

void SpectralView::RunMenuCommand(int id)
{
    switch (id)
    {
    case ResetScaleId:
        // The graph is changed first and then read back by StoreSelection, so the options record
        // that no manual range is set.
        m_graph->ClearRegion(true);
        StoreSelection();
        break;
    case RunSpatialId:
    {
        PickedSample hover;
        // The selection and the hover are looked up again here, not taken over from when the menu
        // was built. If neither is left by now, nothing runs.
        if (m_parts.spectral && m_parts.spectral->frequencySelected)
            RunSpatialScanAtFrequency(m_parts.spectral->selectedFrequency);
        else if (m_graph->GetHover(hover))
            RunSpatialScanAtFrequency(hover.sampling.FrequencyAt(hover.index) * 1e6);
        break;
    }
    case RunCombinedId:
        RunCombinedScanInRange(static_cast<double>(m_graph->GetRegionStart()) * 1e6,
                               static_cast<double>(m_graph->GetRegionEnd()) * 1e6);
        break;
    case SelectMaximumId:
        // The region's limits stay in MHz here because the graph searches its own axis; the scan
        // commands above need Hz.
        m_graph->SelectPeak(m_graph->GetRegionStart(), m_graph->GetRegionEnd());
        StoreSelection();
        break;
    case RemoveSelectionId:
        m_graph->ClearSelection();
        StoreSelection();
        break;
    case CopyImageId:
        CopyWindowImage(GetInteractiveWindow(), "Spectral Graph");
        break;
    default:
        break;
    }
}

namespace {

// The node is added only when the page that shows and runs it is still
// there: the project may have lost its page since the command was given.
void AddAndRunFollowUp(const std::shared_ptr<Node>& scanNode, const std::function<std::shared_ptr<Node>()>& add)
{
    // Tested again although CanRunFollowUp has passed, because this runs in a later call. A null
    // node is handled like a missing project.
    const Project* project = scanNode ? scanNode->GetProject() : nullptr;
    if (!project || !project->GetPanel())
    {
        LogWarning("Follow-up scan not made: its project is not shown on a page.");
        return;
    }
    try
    {
        // The node is made inside the try block, so an exception from making it or from running it
        // is logged and does not escape into the event loop.
        RunFollowUp(scanNode, add());
    }
    catch (const std::exception& error)
    {
        LogError(fmt::format("Spectral Graph: the follow-up scan could not be made: {}", error.what()));
    }
}

} // namespace

// A true result guarantees that the owner window and its node exist, which the two run methods
// rely on when they use both without further tests. On failure the user has already been told, so
// callers just return.
bool SpectralView::CanRunFollowUp()
{
    ScanViewWindow* owner = GetScanViewWindow();
    const auto node = owner ? owner->GetNode() : nullptr;
    const Project* project = node ? node->GetProject() : nullptr;
    if (project && project->GetPanel())
        return true;
    LogError("Spectral Graph: a follow-up scan needs the scan's node on a project page.");
    ShowViewError(this, "The follow-up scan could not be made: the scan shown here belongs to no open project page.");
    return false;
}

// Takes the frequency in Hz. True means that the scan has been queued, not that it was made: a
// failure in the deferred call shows up only in the log.
bool SpectralView::RunSpatialScanAtFrequency(double frequency)
{
    if (!CanRunFollowUp())
        return false;
    ScanViewWindow* owner = GetScanViewWindow();
    const auto scanNode = owner->GetNode();
    LogInfo(fmt::format("[UI] Spectral Graph: Run spatial scan at {:g} MHz", frequency * 1e-6));
    // Showing the new scan replaces this view: that waits until the menu
    // command that got here has returned. The window outlives its views,
    // and its pending calls die with it; so the node is made in that call
    // too, never to stay in the project unseen and not run.
    owner->CallAfter([scanNode, frequency] {
        // The outer lambda holds copies, so the node stays alive and the frequency valid after
        // this method has returned. The inner one may capture by reference because it is called
        // before the outer one ends.
        AddAndRunFollowUp(scanNode, [&] { return AddSpatialFollowUp(scanNode, frequency); });
    });
    return true;
}

bool SpectralView::RunCombinedScanInRange(double start, double stop)
{
    if (!CanRunFollowUp())
        return false;
    ScanViewWindow* owner = GetScanViewWindow();
    const auto scanNode = owner->GetNode();
    LogInfo(fmt::format("[UI] Spectral Graph: Run combined scan between {:g} and {:g} MHz", start * 1e-6,
                        stop * 1e-6));
    // Deferred for the same reason as the spatial follow-up, with the limits in Hz copied into the
    // call. The view may be gone when it runs, so the lambda does not capture this.
    owner->CallAfter([scanNode, start, stop] {
        AddAndRunFollowUp(scanNode, [&] { return AddCombinedFollowUp(scanNode, start, stop); });
    });
    return true;
}

} // namespace qel
