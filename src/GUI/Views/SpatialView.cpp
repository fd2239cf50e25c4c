/*
 * Draws binned scan levels as a map of board cells beside a vertical colour scale and keeps both
 * in step with the shared view options. New results travel from the processor's thread through the
 * handoff to Update on the GUI thread, which hands them to the graph and the scale. Picks travel
 * the other way: a graph or scale signal writes the spatial options and fires their changeSignal,
 * which comes back through OnOptionsChanged to Update. The spatial and general option parts may be
 * absent, so code that needs them tests first. While the graph has a camera, a timer keeps fitting
 * the map bounds to the picture.
 */
#include "GUI/Views/SpatialView.h"

#include "GUI/Graphics/InteractiveWindow.h"
#include "GUI/Views/Processors/SpatialProcessor.h"
#include "GUI/Views/ViewErrorBox.h"
#include "RVL/App/Data/DataViewOptions.h"
#include "RVL/App/Data/IGeneralDataViewOptions.h"
#include "RVL/App/Data/IScanData.h"
#include "RVL/App/Data/ISpatialDataViewOptions.h"
#include "RVL/Base/Log.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Graphics/SpatialGraph/SpatialCameraView.h"
#include "RVL/Graphics/SpatialGraph/SpatialGraph.h"
#include "RVL/Graphics/VerticalScaler/VerticalScaler.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <string>

#include <wx/menu.h>

namespace qel {
namespace {

constexpr int CameraTimerId = 0;
// Board cells, in metres.
constexpr float CellMetres = 0.0075f;
// A live camera picture fills this side (42 board cells) from the origin.
constexpr float CameraSide = 0.315f;
// The scale spans at least this many dB, so a flat map is not all one
// colour band.
constexpr float MinimumSpan = 5.0f;

// The comparison is strict, so a range of no width is refused. That includes the 0 to 0 pair the
// view starts with, which therefore counts as having no data range yet. The finite tests also keep
// out NaN and the infinities of an empty pass.
bool IsUsableRange(float minimum, float maximum)
{
    return std::isfinite(minimum) && std::isfinite(maximum) && minimum < maximum;
}

} // namespace

SpatialView::SpatialView(wxWindow* parent)
    : PlotDataView(parent), m_processor(std::make_unique<SpatialProcessor>()), m_cameraTimer(this, CameraTimerId)
{
    InteractiveWindow* window = GetInteractiveWindow();
    window->PushHorizontalSizer(1, 0, 0);
    // The window gives its entities its framebuffer's scale.
    m_graph = new SpatialGraph();
    window->AddElement(m_graph, 1, 10);
    m_scaler = new VerticalScaler();
    window->AddElement(m_scaler, 0.01f, 48);

    m_graph->SetFrequencyFormat("Frequency: {:.4f} MHz");
    // This unit is only a starting value; Update replaces the format once general options are
    // there.
    m_graph->SetValueFormat("Amplitude: {:.1f} dBm");

    // These slots capture this, so their connections are kept in scoped members that cut them off
    // when the view is destroyed.
    m_cellConnection = m_graph->CellSelectionChanged.connect([this] { OnCellSelection(); });
    m_regionConnection = m_graph->RegionSelected.connect([this] { OnRegionSelected(); });
    m_cameraConnection = m_graph->CameraChanged.connect([this] { OnCameraChanged(); });
    m_rangeConnection = m_scaler->RangeChanged.connect([this] { OnRangeChanged(); });
    // The scaler draws its state whenever the window paints but asks for no
    // paint itself: hover and drags must reach the screen.
    m_scaler->Changed.connect([window] { window->Refresh(false); });

    Bind(wxEVT_CONTEXT_MENU, &SpatialView::OnContextMenu, this);
    // One handler covers the whole id range from ResetZoomId to CopyImageId, here 0 to 1. A new
    // command needs an id inside that range, or its menu entry will not reach RunMenuCommand.
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) { RunMenuCommand(event.GetId()); }, ResetZoomId, CopyImageId);
    Bind(wxEVT_TIMER, &SpatialView::OnCameraTimer, this, CameraTimerId);
}

SpatialView::~SpatialView()
{
    m_cameraTimer.Stop();
    // The handoff is stopped while the processor still exists, because its thread can call Notify
    // until the reset below has joined it.
    GetHandoff().Stop();
    // The processor thread is joined before anything its slot reaches goes;
    // events it queued die with this handler.
    m_dataReadyConnection.disconnect();
    // The reset is explicit because members are destroyed in reverse order of declaration. The
    // processor is declared first, so left to itself it would outlive the connections, the scan
    // data and the options.
    m_processor.reset();
}

// Handing over the same scan again keeps the zoom; a different one drops it from both the options
// and the graph, since a region picked on one scan means nothing on another. No changeSignal is
// fired for that, as the Update at the end redraws anyway. A null scan also drops the zoom, but is
// not passed on to the processor.
void SpatialView::SetData(const std::shared_ptr<IScanData>& data)
{
    if (data != m_data)
    {
        m_data = data;
        if (m_parts.spatial)
            m_parts.spatial->selectedRegion.reset();
        m_graph->ClearRegionSelection();
    }
    if (m_data)
        m_processor->SetScanData(m_data);
    // Assigning to the scoped connection drops the previous one, so repeated calls leave a single
    // slot. The slot runs on the processor's thread and therefore only notifies the handoff,
    // without touching any window.
    m_dataReadyConnection = m_processor->dataReady.connect([this] { GetHandoff().Notify(); });
    Update();
}

void SpatialView::SetViewOptions(const std::shared_ptr<DataViewOptions>& options)
{
    m_options = options;
    // The parts are found through a plain pointer, so m_options has to hold the options for as
    // long as m_parts is in use.
    m_parts = ViewOptionParts::Of(options.get());
    m_processor->SetViewOptions(options);
    if (m_parts.spatial)
    {
        // The options are applied once by hand, because the signal connected next reports later
        // changes only.
        OnOptionsChanged();
        m_optionsConnection = m_parts.spatial->changeSignal.connect([this] { OnOptionsChanged(); });
    }
    else
        m_optionsConnection.disconnect();
}

// Bounds and zoom go first, so the processor and the graph know the current area before a result
// is fetched. Without a result the grid is cleared, but m_dataMin and m_dataMax keep their last
// values, so the colour scale does not jump.
void SpatialView::Update()
{
    ApplyGridBoundsAndZoom();
    GetHandoff().BeginUpdate();
    const auto result = m_processor->GetData();
    if (result)
    {
        m_graph->SetGridData({result->origin[0], result->origin[1]}, {result->size[0], result->size[1]},
                             result->cellSize, result->frequency.data(), result->amplitude.data());
        // A pass that found nothing yet (every scan begins with one) reports
        // +inf and -inf: the scale keeps what it showed.
        if (std::isfinite(result->minimum) && std::isfinite(result->maximum) && result->minimum <= result->maximum)
        {
            // The span is widened upwards only: levels from -60 to -58 give a scale from -60 to
            // -55, while -90 to -40 stays as it is.
            m_dataMin = result->minimum;
            m_dataMax = std::max(result->maximum, result->minimum + MinimumSpan);
        }
    }
    else
        m_graph->ClearGridData();

    const bool haveRange = IsUsableRange(m_dataMin, m_dataMax);
    if (haveRange)
        m_scaler->SetDataRange(m_dataMin, m_dataMax);
    if (m_parts.spatial && m_parts.general)
    {
        // A range set by hand wins over the data's, but only for the graph's colours; the scale
        // has been given the data range either way. An unusable manual range, such as -80 to -80,
        // falls back to the data's.
        const auto& manual = m_parts.spatial->manualColorRange;
        if (manual && IsUsableRange(manual->first, manual->second))
            m_graph->SetValueRange(manual->first, manual->second);
        else if (haveRange)
            m_graph->SetValueRange(m_dataMin, m_dataMax);
    }
    if (m_parts.general)
    {
        const char* unit = m_parts.general->resultUnit == 0   ? "dBm"
                           : m_parts.general->resultUnit == 1 ? "dBuV"
                                                        : "UNKNOWN_UNIT";
        // The doubled braces survive this call as single ones, so the graph receives "Amplitude:
        // {:.1f} dBuV" and fills in the number itself.
        m_graph->SetValueFormat(fmt::format("Amplitude: {{:.1f}} {}", unit));
    }
    Refresh();
    // Painted now rather than at the toolkit's next frame: a live scan's
    // records reach the screen one frame sooner.
    GetInteractiveWindow()->Refresh(false);
    GetInteractiveWindow()->Update();
}

NextFiring SpatialView::RequestData()
{
    return m_processor->RequestData();
}

// Runs on each Update and on each camera tick that has a picture. Missing map bounds leave the
// processor with those it had, whereas a missing zoom region actively clears the graph's.
void SpatialView::ApplyGridBoundsAndZoom()
{
    if (!m_parts.spatial)
        return;
    if (const auto& bounds = m_parts.spatial->mapBounds)
        m_processor->SetGridBounds({bounds->minimum[0], bounds->minimum[1]}, {bounds->maximum[0], bounds->maximum[1]},
                                   m_parts.spatial->cellSize);
    if (const auto& zoom = m_parts.spatial->selectedRegion)
    {
        // Nudged inwards so that a box on cell borders gives the cells
        // inside it, not their neighbours.
        const auto a = SpatialGraph::MetresToCell({zoom->minimum[0] + 7.5e-7f, zoom->minimum[1] + 7.5e-7f});
        // The upper corner is the last cell inside, not one past it. With cells of 0.0075 m, a box
        // from 0.030 to 0.060 covers cells 4 to 7, but 0.060 itself is already the edge of cell 8.
        // OnRegionSelected does the reverse by adding one cell.
        const auto b = SpatialGraph::MetresToCell({zoom->maximum[0] - 1.5e-6f, zoom->maximum[1] - 1.5e-6f});
        m_graph->SelectRegion(a, b);
    }
    else
        m_graph->ClearRegionSelection();
}

// Both callers make sure that the spatial part exists. The camera test comes after ApplyOptions,
// because the new options may have changed whether the graph has a camera.
void SpatialView::OnOptionsChanged()
{
    m_graph->ApplyOptions(m_parts.spatial);
    if (m_graph->HasCamera())
    {
        // Starting a running timer would restart its interval, so a stream of option changes could
        // hold back the next tick.
        if (!m_cameraTimer.IsRunning())
            m_cameraTimer.Start(1);
    }
    else
        m_cameraTimer.Stop();
    Update();
}

// Writes the placement and bounds straight into the options without firing changeSignal; otherwise
// each tick would run the full OnOptionsChanged and Update. Until a picture with a real size
// arrives, a tick only repaints.
void SpatialView::OnCameraTimer(wxTimerEvent&)
{
    const auto camera = m_graph->GetCamera();
    const auto texture = camera ? camera->GetFrameTexture() : nullptr;
    if (m_parts.spatial && texture && texture->GetWidth() > 0 && texture->GetHeight() > 0)
    {
        const float w = static_cast<float>(texture->GetWidth());
        const float h = static_cast<float>(texture->GetHeight());
        // The longer side gets the full CameraSide and the other keeps the picture's proportions:
        // 640 by 480 pixels become 0.315 by 0.23625 m.
        const float m = std::max(w, h);
        auto& placement = m_parts.spatial->overlayPlacement;
        placement.position = {0.0f, 0.0f, 0.0f};
        placement.size = {CameraSide * w / m, CameraSide * h / m, 0.0f};
        ViewBox bounds;
        bounds.minimum = placement.position;
        for (int i = 0; i < 3; ++i)
            bounds.maximum[i] = placement.position[i] + placement.size[i];
        m_parts.spatial->mapBounds = bounds;
        ApplyGridBoundsAndZoom();
        SpatialGraphPlacement graphPlacement;
        graphPlacement.position = {placement.position[0], placement.position[1], placement.position[2]};
        graphPlacement.size = {placement.size[0], placement.size[1], placement.size[2]};
        graphPlacement.rotation = placement.rotation;
        m_graph->SetOverlayPlacement(graphPlacement);
    }
    Refresh();
    GetInteractiveWindow()->Refresh(false);
}

// Turns the picked cell into a box in metres that is unbounded in height. Cell (3, 2) gives x from
// 0.0225 to 0.03 and y from 0.015 to 0.0225. With no cell picked, the stored box is removed.
void SpatialView::OnCellSelection()
{
    if (!m_parts.spatial)
        return;
    if (const auto cell = m_graph->GetSelectedCell())
    {
        constexpr float inf = std::numeric_limits<float>::infinity();
        ViewBox box;
        box.minimum = {static_cast<float>(cell->x) * CellMetres, static_cast<float>(cell->y) * CellMetres, -inf};
        box.maximum = {static_cast<float>(cell->x + 1) * CellMetres, static_cast<float>(cell->y + 1) * CellMetres,
                       inf};
        m_parts.spatial->selectedCell = box;
    }
    else
        m_parts.spatial->selectedCell.reset();
    m_parts.spatial->changeSignal();
}

void SpatialView::OnRegionSelected()
{
    if (!m_parts.spatial)
        return;
    if (const auto region = m_graph->GetSelectedRegion())
    {
        const auto low = SpatialGraph::CellToMetres(region->first);
        // The region's second cell is still part of it, so one is added in both directions to
        // reach its far corner.
        const auto high = SpatialGraph::CellToMetres(region->second + Vector<int, 2>{1, 1});
        // Starting from the stored box keeps its height limits, as only x and y are picked in the
        // map.
        ViewBox box = m_parts.spatial->selectedRegion.value_or(ViewBox{});
        box.minimum[0] = low.x;
        box.minimum[1] = low.y;
        box.maximum[0] = high.x;
        box.maximum[1] = high.y;
        m_parts.spatial->selectedRegion = box;
    }
    else
        m_parts.spatial->selectedRegion.reset();
    m_parts.spatial->changeSignal();
}

// Copies the angles without firing changeSignal: they come from the graph, which already shows
// them.
void SpatialView::OnCameraChanged()
{
    if (m_parts.spatial)
        m_graph->GetCameraAngles(m_parts.spatial);
}

void SpatialView::OnRangeChanged()
{
    // The scale also moves when it follows new data; only a range the user
    // has set by hand is a fixed colour range. Otherwise every pass would
    // store the data's range as a manual one and redraw the view twice.
    if (!m_parts.spatial || !m_scaler->IsRangeManual())
        return;
    m_parts.spatial->manualColorRange = m_scaler->GetRange();
    // Comes back through OnOptionsChanged to Update, which then prefers the stored range for the
    // graph's colours.
    m_parts.spatial->changeSignal();
}

void SpatialView::OnContextMenu(wxContextMenuEvent&)
{
    wxMenu menu;
    menu.Append(ResetZoomId, "Reset zoom");
    menu.Append(CopyImageId, "Copy image to clipboard");
    PopupMenu(&menu);
}

void SpatialView::RunMenuCommand(int id)
{
    if (id == ResetZoomId)
    {
        if (!m_parts.spatial)
            return;
        // Only the option is cleared here. The signal leads to ApplyGridBoundsAndZoom, which
        // clears the graph's region to match.
        m_parts.spatial->selectedRegion.reset();
        m_parts.spatial->changeSignal();
    }
    else if (id == CopyImageId)
        CopyWindowImage(GetInteractiveWindow(), "Spatial Graph");
}

} // namespace qel
