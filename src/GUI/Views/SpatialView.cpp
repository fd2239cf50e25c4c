#include "GUI/Views/SpatialView.h"

#include "GUI/Graphics/InteractiveWindow.h"
#include "GUI/Views/Processors/SpatialProcessor.h"
#include "GUI/Views/ViewErrorBox.h"
#include "RVL/App/Data/DataViewOptions.h"
#include "RVL/App/Data/ICombinedDataViewOptions.h"
#include "RVL/App/Data/IGeneralDataViewOptions.h"
#include "RVL/App/Data/IScanData.h"
#include "RVL/App/Data/ISpatialDataViewOptions.h"
#include "RVL/App/Data/ISpectralDataViewOptions.h"
#include "RVL/Base/Log.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Graphics/SpatialGraph/SpatialCameraView.h"
#include "RVL/Graphics/SpatialGraph/SpatialGraph.h"
#include "RVL/Graphics/VerticalScaler/VerticalScaler.h"
#include "RVL/Image/Image.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <string>

#include <wx/menu.h>
#include <wx/sizer.h>

namespace qel {
namespace {

constexpr int CameraTimerId = 0;
constexpr int UpdateTimerId = 1;
constexpr int DataReadyEventId = 0;
// Board cells, in metres.
constexpr float CellMetres = 0.0075f;
// A live camera picture fills this side (42 board cells) from the origin.
constexpr float CameraSide = 0.315f;
// The scale spans at least this many dB, so a flat map is not all one
// colour band.
constexpr float MinimumSpan = 5.0f;

bool IsUsableRange(float minimum, float maximum)
{
    return std::isfinite(minimum) && std::isfinite(maximum) && minimum < maximum;
}

} // namespace

SpatialView::SpatialView(wxWindow* parent)
    : BaseDataView(parent), m_processor(std::make_unique<SpatialProcessor>()), m_cameraTimer(this, CameraTimerId),
      m_updateTimer(this, UpdateTimerId)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    m_window = new InteractiveWindow(this);
    sizer->Add(m_window, 1, wxEXPAND);
    m_window->SetBackgroundTop({0.0f, 70 / 255.0f, 120 / 255.0f, 1.0f});
    m_window->SetBackgroundBottom({0.0f, 0.0f, 64 / 255.0f, 1.0f});

    m_window->PushHorizontalSizer(1, 0, 0);
    m_graph = new SpatialGraph();
    m_window->AddElement(m_graph, 1, 10);
    m_scaler = new VerticalScaler();
    m_window->AddElement(m_scaler, 0.01f, 48);

    m_graph->SetDpiScale(static_cast<float>(GetDPIScaleFactor()));
    m_graph->SetFrequencyFormat("Frequency: {:.4f} MHz");
    m_graph->SetValueFormat("Amplitude: {:.1f} dBm");

    m_cellConnection = m_graph->CellSelectionChanged.connect([this] { OnCellSelection(); });
    m_regionConnection = m_graph->RegionSelected.connect([this] { OnRegionSelected(); });
    m_cameraConnection = m_graph->CameraChanged.connect([this] { OnCameraChanged(); });
    m_rangeConnection = m_scaler->RangeChanged.connect([this] { OnRangeChanged(); });
    // The scaler draws its state whenever the window paints but asks for no
    // paint itself: hover and drags must reach the screen.
    m_scaler->Changed.connect([window = m_window] { window->Refresh(false); });

    Bind(wxEVT_CONTEXT_MENU, &SpatialView::OnContextMenu, this);
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) { RunMenuCommand(event.GetId()); }, ResetZoomId, CopyImageId);
    Bind(wxEVT_TIMER, &SpatialView::OnCameraTimer, this, CameraTimerId);
    Bind(wxEVT_TIMER, &SpatialView::OnUpdateTimer, this, UpdateTimerId);
    Bind(wxEVT_THREAD, &SpatialView::OnThreadEvent, this, DataReadyEventId);
}

SpatialView::~SpatialView()
{
    m_cameraTimer.Stop();
    m_updateTimer.Stop();
    // The processor thread is joined before anything its slot reaches goes;
    // events it queued die with this handler.
    m_dataReadyConnection.disconnect();
    m_processor.reset();
}

void SpatialView::SetData(const std::shared_ptr<IScanData>& data)
{
    if (data != m_data)
    {
        m_data = data;
        if (m_spatial)
            m_spatial->selectedRegion.reset();
        m_graph->ClearRegionSelection();
    }
    if (m_data)
        m_processor->SetScanData(m_data);
    m_dataReadyConnection = m_processor->dataReady.connect([this] { OnDataReady(); });
    Update();
}

void SpatialView::SetViewOptions(const std::shared_ptr<DataViewOptions>& options)
{
    m_options = options;
    DataViewOptions* o = options.get();
    m_general = dynamic_cast<IGeneralDataViewOptions*>(o);
    m_spectral = dynamic_cast<ISpectralDataViewOptions*>(o);
    m_spatial = dynamic_cast<ISpatialDataViewOptions*>(o);
    m_combined = dynamic_cast<ICombinedDataViewOptions*>(o);
    m_processor->SetViewOptions(options);
    if (m_spatial)
    {
        OnOptionsChanged();
        m_optionsConnection = m_spatial->changeSignal.connect([this] { OnOptionsChanged(); });
    }
    else
        m_optionsConnection.disconnect();
}

void SpatialView::Update()
{
    ++m_updates;
    ApplyGridBoundsAndZoom();
    m_updatePending.exchange(0);
    const auto result = m_processor->GetData();
    if (result)
    {
        m_graph->SetGridData({result->origin[0], result->origin[1]}, {result->size[0], result->size[1]},
                             result->cellSize, result->frequency.data(), result->amplitude.data());
        // A pass that found nothing yet (every scan begins with one) reports
        // +inf and -inf: the scale keeps what it showed.
        if (std::isfinite(result->minimum) && std::isfinite(result->maximum) && result->minimum <= result->maximum)
        {
            m_dataMin = result->minimum;
            m_dataMax = std::max(result->maximum, result->minimum + MinimumSpan);
        }
    }
    else
        m_graph->ClearGridData();

    const bool haveRange = IsUsableRange(m_dataMin, m_dataMax);
    if (haveRange)
        m_scaler->SetDataRange(m_dataMin, m_dataMax);
    if (m_spatial && m_general)
    {
        const auto& manual = m_spatial->manualColorRange;
        if (manual && IsUsableRange(manual->first, manual->second))
            m_graph->SetValueRange(manual->first, manual->second);
        else if (haveRange)
            m_graph->SetValueRange(m_dataMin, m_dataMax);
    }
    if (m_general)
    {
        const char* unit = m_general->resultUnit == 0   ? "dBm"
                           : m_general->resultUnit == 1 ? "dBuV"
                                                        : "UNKNOWN_UNIT";
        m_graph->SetValueFormat(fmt::format("Amplitude: {{:.1f}} {}", unit));
    }
    Refresh();
    // Painted now rather than at the toolkit's next frame: a live scan's
    // records reach the screen one frame sooner.
    m_window->Refresh(false);
    m_window->Update();
}

void SpatialView::WaitForDataAndUpdate()
{
    m_processor->AwaitSpatialData();
    Update();
}

Image SpatialView::RenderToImage(Vector<int, 2> size)
{
    return m_window->RenderToImage(size);
}

void SpatialView::CopyImageToClipboard(Vector<int, 2> size)
{
    m_window->CopyImageToClipboard(size);
}

void SpatialView::OnDataReady()
{
    // Processor thread: only the flag and the toolkit's event queue.
    std::uint8_t idle = 0;
    if (!m_updatePending.compare_exchange_strong(idle, 1))
        return;
    m_queuedEvents.fetch_add(1);
    wxQueueEvent(this, new wxThreadEvent(wxEVT_THREAD, DataReadyEventId));
}

void SpatialView::OnThreadEvent(wxThreadEvent&)
{
    if (!m_updateTimer.IsRunning())
        m_updateTimer.StartOnce(1);
}

void SpatialView::OnUpdateTimer(wxTimerEvent&)
{
    Update();
}

void SpatialView::ApplyGridBoundsAndZoom()
{
    if (!m_spatial)
        return;
    if (const auto& bounds = m_spatial->mapBounds)
        m_processor->SetGridBounds({bounds->minimum[0], bounds->minimum[1]}, {bounds->maximum[0], bounds->maximum[1]},
                                   m_spatial->cellSize);
    if (const auto& zoom = m_spatial->selectedRegion)
    {
        // Nudged inwards so that a box on cell borders gives the cells
        // inside it, not their neighbours.
        const auto a = SpatialGraph::MetresToCell({zoom->minimum[0] + 7.5e-7f, zoom->minimum[1] + 7.5e-7f});
        const auto b = SpatialGraph::MetresToCell({zoom->maximum[0] - 1.5e-6f, zoom->maximum[1] - 1.5e-6f});
        m_graph->SelectRegion(a, b);
    }
    else
        m_graph->ClearRegionSelection();
}

void SpatialView::OnOptionsChanged()
{
    m_graph->ApplyOptions(m_spatial);
    if (m_graph->HasCamera())
    {
        if (!m_cameraTimer.IsRunning())
            m_cameraTimer.Start(1);
    }
    else
        m_cameraTimer.Stop();
    Update();
}

void SpatialView::OnCameraTimer(wxTimerEvent&)
{
    const auto camera = m_graph->GetCamera();
    const auto texture = camera ? camera->GetFrameTexture() : nullptr;
    if (m_spatial && texture && texture->GetWidth() > 0 && texture->GetHeight() > 0)
    {
        const float w = static_cast<float>(texture->GetWidth());
        const float h = static_cast<float>(texture->GetHeight());
        const float m = std::max(w, h);
        auto& placement = m_spatial->overlayPlacement;
        placement.position = {0.0f, 0.0f, 0.0f};
        placement.size = {CameraSide * w / m, CameraSide * h / m, 0.0f};
        ViewBox bounds;
        bounds.minimum = placement.position;
        for (int i = 0; i < 3; ++i)
            bounds.maximum[i] = placement.position[i] + placement.size[i];
        m_spatial->mapBounds = bounds;
        ApplyGridBoundsAndZoom();
        SpatialGraphPlacement graphPlacement;
        graphPlacement.position = {placement.position[0], placement.position[1], placement.position[2]};
        graphPlacement.size = {placement.size[0], placement.size[1], placement.size[2]};
        graphPlacement.rotation = placement.rotation;
        m_graph->SetOverlayPlacement(graphPlacement);
    }
    Refresh();
    m_window->Refresh(false);
}

void SpatialView::OnCellSelection()
{
    if (!m_spatial)
        return;
    if (const auto cell = m_graph->GetSelectedCell())
    {
        constexpr float inf = std::numeric_limits<float>::infinity();
        ViewBox box;
        box.minimum = {static_cast<float>(cell->x) * CellMetres, static_cast<float>(cell->y) * CellMetres, -inf};
        box.maximum = {static_cast<float>(cell->x + 1) * CellMetres, static_cast<float>(cell->y + 1) * CellMetres,
                       inf};
        m_spatial->selectedCell = box;
    }
    else
        m_spatial->selectedCell.reset();
    m_spatial->changeSignal();
}

void SpatialView::OnRegionSelected()
{
    if (!m_spatial)
        return;
    if (const auto region = m_graph->GetSelectedRegion())
    {
        const auto low = SpatialGraph::CellToMetres(region->first);
        const auto high = SpatialGraph::CellToMetres(region->second + Vector<int, 2>{1, 1});
        ViewBox box = m_spatial->selectedRegion.value_or(ViewBox{});
        box.minimum[0] = low.x;
        box.minimum[1] = low.y;
        box.maximum[0] = high.x;
        box.maximum[1] = high.y;
        m_spatial->selectedRegion = box;
    }
    else
        m_spatial->selectedRegion.reset();
    m_spatial->changeSignal();
}

void SpatialView::OnCameraChanged()
{
    if (m_spatial)
        m_graph->GetCameraAngles(m_spatial);
}

void SpatialView::OnRangeChanged()
{
    // The scale also moves when it follows new data; only a range the user
    // has set by hand is a fixed colour range. Otherwise every pass would
    // store the data's range as a manual one and redraw the view twice.
    if (!m_spatial || !m_scaler->IsRangeManual())
        return;
    m_spatial->manualColorRange = m_scaler->GetRange();
    m_spatial->changeSignal();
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
        if (!m_spatial)
            return;
        m_spatial->selectedRegion.reset();
        m_spatial->changeSignal();
    }
    else if (id == CopyImageId)
        CopyWindowImage(m_window, "Spatial Graph");
}

} // namespace qel
