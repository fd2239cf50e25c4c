#include "GUI/Views/VNASweepView.h"

#include "GUI/Dips.h"
#include "GUI/Graphics/InteractiveWindow.h"
#include "GUI/Views/ViewErrorBox.h"
#include "RVL/App/Data/DataViewOptions.h"
#include "RVL/App/Data/IScanData.h"
#include "RVL/App/Data/VnaSweepDataViewOptions.h"
#include "RVL/App/Data/VnaSweepScanData.h"
#include "RVL/Base/Log.h"
#include "RVL/Core/GlobalTables.h"
#include "RVL/Graphics/Graph/Graph.h"
#include "RVL/Graphics/SpatialGraph/SpatialGraph.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <span>

#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/wupdlock.h>

namespace qel {
namespace {

constexpr int SweepEventId = 0;
constexpr const char* MapTitles[] = {"Hx Amplitude", "Hy Amplitude", "Hx Phase", "Hy Phase"};

// The smallest and largest finite values of the maps, or nothing.
bool FiniteRange(std::initializer_list<std::span<const float>> maps, float& minimum, float& maximum)
{
    minimum = std::numeric_limits<float>::infinity();
    maximum = -std::numeric_limits<float>::infinity();
    for (const auto& map : maps)
        for (const float v : map)
            if (std::isfinite(v))
            {
                minimum = std::min(minimum, v);
                maximum = std::max(maximum, v);
            }
    return std::isfinite(minimum);
}

} // namespace

// The scan task's thread queues through this, under its mutex; the view
// clears the pointer before it goes, so a sweep stored while the user
// leaves the scan never reaches a freed view.
struct VNASweepView::SweepSink
{
    std::mutex mutex;
    wxEvtHandler* view = nullptr;
    std::atomic<std::uint64_t> queued{0};

    void Post()
    {
        std::lock_guard lock(mutex);
        if (!view)
            return;
        queued.fetch_add(1);
        wxQueueEvent(view, new wxThreadEvent(wxEVT_THREAD, SweepEventId));
    }
};

VNASweepView::VNASweepView(wxWindow* parent) : BaseDataView(parent), m_sink(std::make_shared<SweepSink>())
{
    m_sink->view = this;
    auto* viewSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(viewSizer);
    m_panel = new wxPanel(this);
    viewSizer->Add(m_panel, 1, wxEXPAND);
    auto* panelSizer = new wxBoxSizer(wxVERTICAL);
    m_panel->SetSizer(panelSizer);
    auto* grid = new wxGridSizer(2, 4, 4);
    panelSizer->Add(grid, 3, wxEXPAND);

    m_peaksWindow = new InteractiveWindow(m_panel);
    panelSizer->Add(m_peaksWindow, 1, wxEXPAND | wxTOP, 4);
    m_peaksGraph = new Graph();
    m_peaksWindow->AddElement(m_peaksGraph, 1, 1);
    m_peaksWindow->SetBackgroundTop(kBackgroundTop);
    m_peaksWindow->SetBackgroundBottom(kBackgroundBottom);
    m_peaksWindow->Hide();

    // Each window gives its map its framebuffer's scale.
    for (int i = 0; i < MapCount; ++i)
    {
        auto* window = new InteractiveWindow(m_panel);
        grid->Add(window, 1, wxEXPAND);
        window->SetMinSize(Dips(*this, 300, 300));
        window->SetBackgroundTop(kBackgroundTop);
        window->SetBackgroundBottom(kBackgroundBottom);
        auto* map = new SpatialGraph();
        window->AddElement(map, 1, 0);
        map->SetScannerKind(1);
        map->SetFrequencyFormat("{:.0f} MHz");
        m_mapWindows[static_cast<std::size_t>(i)] = window;
        m_maps[static_cast<std::size_t>(i)] = map;
    }

    m_peaksGraph->SetTitle("Near Field Peaks");
    m_peaksGraph->SetXUnit("MHz");
    m_peaksGraph->SetYUnit("dB");
    m_peaksGraph->SetXLabel("Frequency");
    m_peaksGraph->SetYLabel("Power Ratio");
    m_peaksGraph->SetYMin(-100.0f);
    m_peaksGraph->SetYMax(0.0f);
    m_peaksGraph->SetPeakTracking(true);
    m_peaksGraph->AddTrace(0, "", {1.0f, 1.0f, 0.0f, 1.0f});

    for (int i = 0; i < MapCount; ++i)
    {
        SpatialGraph* map = m_maps[static_cast<std::size_t>(i)];
        map->SetTitle(MapTitles[i]);
        if (i < 2)
            map->SetValueFormat("{:.1f} dB");
        else
        {
            map->SetValueFormat("{:.0f} degrees");
            map->SetValueRange(-180.0f, 180.0f);
            map->SetHueRange(180.0f, -180.0f);
        }
        map->SetInterpolation(false);
    }

    Bind(wxEVT_THREAD, &VNASweepView::OnThreadEvent, this);
    m_peaksWindow->Bind(wxEVT_CONTEXT_MENU, &VNASweepView::OnPeaksContextMenu, this);
    for (int i = 0; i < MapCount; ++i)
        m_mapWindows[static_cast<std::size_t>(i)]->Bind(wxEVT_CONTEXT_MENU,
                                                          [this, i](wxContextMenuEvent&) { OnMapContextMenu(i); });
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) { RunMenuCommand(event.GetId()); }, ResetScaleId,
         CopyMapImageId + MapCount - 1);
    Layout();
}

VNASweepView::~VNASweepView()
{
    // Disconnected first, so no new call starts; then a call already under
    // way finishes before the pointer goes, and any later one finds none.
    m_dataConnection.disconnect();
    std::lock_guard lock(m_sink->mutex);
    m_sink->view = nullptr;
}

std::uint64_t VNASweepView::GetQueuedEventCount() const
{
    return m_sink->queued.load();
}

void VNASweepView::SetData(const std::shared_ptr<IScanData>& data)
{
    m_data = data;
    m_sweepData = dynamic_cast<VnaSweepScanData*>(data.get());
    if (m_sweepData)
    {
        m_dataConnection = m_sweepData->sweepSignal.connect([sink = m_sink] { sink->Post(); });
        Update();
    }
    else
        m_dataConnection.disconnect();
}

void VNASweepView::SetViewOptions(const std::shared_ptr<DataViewOptions>& options)
{
    m_options = options;
    m_sweepOptions = dynamic_cast<VnaSweepDataViewOptions*>(options.get());
    m_spatial = dynamic_cast<ISpatialDataViewOptions*>(options.get());
    if (m_sweepOptions)
    {
        ISpectralDataViewOptions* spectral = m_sweepOptions;
        m_selectionConnection = m_peaksGraph->selectionChangedSignal.connect([this] { OnSelectionChanged(); });
        m_spectralConnection = spectral->changeSignal.connect([this, spectral] {
            m_peaksGraph->RestoreState(spectral);
            Update();
        });
        m_peaksGraph->RestoreState(spectral);
        Update();
    }
    else
    {
        m_selectionConnection.disconnect();
        m_spectralConnection.disconnect();
    }
    if (m_spatial)
    {
        ApplySpatialOptions();
        Update();
        m_spatialConnection = m_spatial->changeSignal.connect([this] {
            ApplySpatialOptions();
            Update();
        });
    }
    else
        m_spatialConnection.disconnect();
}

void VNASweepView::ApplySpatialOptions()
{
    for (SpatialGraph* map : m_maps)
        map->ApplyOptions(m_spatial);
}

void VNASweepView::Update()
{
    if (!m_sweepData)
    {
        LogError("tried to update VNA sweep scan view with no data assigned!");
        return;
    }
    const VnaSweepScanData& data = *m_sweepData;
    std::shared_lock lock(data.dataLock, std::try_to_lock);
    if (!lock.owns_lock())
        return; // the next stored sweep signals again
    if (data.amplitudeMaps.empty())
        return;

    const double start = data.startFrequency;
    const double step = data.frequencyStep;
    const std::uint64_t count = data.pointCount;
    const bool showPeaks = count >= 2;
    if (m_peaksWindow->IsShown() != showPeaks)
    {
        wxWindowUpdateLocker freeze(m_panel);
        m_peaksWindow->Show(showPeaks);
        m_panel->Layout();
    }
    if (showPeaks)
    {
        const std::uint64_t points = std::min<std::uint64_t>(count, data.peakAmplitudes.size());
        m_peaksGraph->SetTraceData(0, {static_cast<float>(start * 1e-6), static_cast<float>(step * 1e-6), points},
                                   data.peakAmplitudes.data());
        m_peaksGraph->SetXMin(static_cast<float>(start * 1e-6));
        m_peaksGraph->SetXMax(static_cast<float>((start + step * static_cast<double>(count - 1)) * 1e-6));
        // Points that no cell has reached yet hold -inf: they give the axis
        // no bound.
        float low = 0.0f, high = 0.0f;
        if (FiniteRange({std::span<const float>(data.peakAmplitudes.data(), points)}, low, high))
        {
            m_peaksGraph->SetYMin(low);
            m_peaksGraph->SetYMax(high);
        }
    }

    std::uint64_t index = 0;
    const bool selected = m_sweepOptions && m_sweepOptions->frequencySelected;
    if (selected && step != 0.0 && count > 0)
    {
        const double last = start + step * static_cast<double>(count - 1);
        const double f = std::clamp(m_sweepOptions->selectedFrequency, std::min(start, last), std::max(start, last));
        index = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::llround((f - start) / step)), count - 1);
    }

    const std::span<const float> maps[MapCount] = {data.GetHxAmplitudeMap(index), data.GetHyAmplitudeMap(index),
                                                   data.GetHxPhaseMap(index), data.GetHyPhaseMap(index)};
    // One range for both orientations, so their colours compare.
    float low = 0.0f, high = 0.0f;
    if (!FiniteRange({maps[0], maps[1]}, low, high))
    {
        low = -100.0f;
        high = 0.0f;
    }
    m_maps[0]->SetValueRange(low, high);
    m_maps[1]->SetValueRange(low, high);

    const float frequency = selected ? static_cast<float>(m_sweepOptions->selectedFrequency * 1e-6)
                                     : std::numeric_limits<float>::quiet_NaN();
    const std::size_t cells = static_cast<std::size_t>(std::max(data.gridWidth, 0)) *
                              static_cast<std::size_t>(std::max(data.gridHeight, 0));
    for (int i = 0; i < MapCount; ++i)
    {
        const auto& values = maps[i];
        if (values.size() != cells || cells == 0)
            continue;
        m_maps[static_cast<std::size_t>(i)]->SetGridDataUniform({data.gridOriginX, data.gridOriginY},
                                                                {data.gridWidth, data.gridHeight}, data.cellSize,
                                                                frequency, values.data());
    }
    m_shownIndex = index;
    ++m_drawnUpdates;
}

void VNASweepView::OnThreadEvent(wxThreadEvent& event)
{
    if (event.GetId() != SweepEventId)
        return;
    ++m_handledEvents;
    Update();
}

void VNASweepView::OnSelectionChanged()
{
    if (!m_sweepOptions)
        return;
    PickedSample sample;
    m_sweepOptions->frequencySelected = m_peaksGraph->GetSelection(sample);
    if (m_sweepOptions->frequencySelected)
    {
        const float mhz = static_cast<float>(sample.index) * sample.sampling.step + sample.sampling.start;
        m_sweepOptions->selectedFrequency = static_cast<double>(mhz) * 1'000'000.0;
    }
    Update();
}

void VNASweepView::OnPeaksContextMenu(wxContextMenuEvent&)
{
    wxMenu menu;
    menu.Append(ResetScaleId, "Reset frequency scale");
    menu.Append(SelectMaximumId, "Select maximum frequency in region");
    menu.Append(RemoveSelectionId, "Remove selection");
    menu.Enable(RemoveSelectionId, false);
    menu.AppendSeparator();
    menu.Append(CopyPeaksImageId, "Copy image to clipboard");
    PopupMenu(&menu);
}

void VNASweepView::OnMapContextMenu(int index)
{
    wxMenu menu;
    menu.Append(ResetZoomId + index, "Reset zoom");
    menu.Append(CopyMapImageId + index, "Copy image to clipboard");
    PopupMenu(&menu);
}

void VNASweepView::RunMenuCommand(int id)
{
    ISpectralDataViewOptions* spectral = m_sweepOptions;
    if (id == ResetScaleId)
    {
        m_peaksGraph->ClearRegion(true);
        m_peaksGraph->StoreState(spectral);
    }
    else if (id == SelectMaximumId)
    {
        m_peaksGraph->SelectPeak(m_peaksGraph->GetRegionStart(), m_peaksGraph->GetRegionEnd());
        m_peaksGraph->StoreState(spectral);
    }
    else if (id == CopyPeaksImageId)
        CopyWindowImage(m_peaksWindow, "S21 view");
    else if (id >= ResetZoomId && id < ResetZoomId + MapCount)
        m_maps[static_cast<std::size_t>(id - ResetZoomId)]->ClearRegionSelection();
    else if (id >= CopyMapImageId && id < CopyMapImageId + MapCount)
        CopyWindowImage(m_mapWindows[static_cast<std::size_t>(id - CopyMapImageId)], "S21 view");
}

} // namespace qel
