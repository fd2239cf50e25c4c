#pragma once

#include "GUI/Views/PlotDataView.h"
#include "GUI/Views/ViewOptionParts.h"
#include "RVL/Graphics/Vector.h"

#include <boost/signals2/connection.hpp>

#include <memory>

#include <wx/timer.h>

class wxContextMenuEvent;

namespace qel {

class SpatialGraph;
class SpatialProcessor;
class VerticalScaler;

// A spatial scan (or the spatial half of a combined one) as a colour map of
// the strongest level per cell over the board overlay or a live camera,
// with its colour scale. The view's processor bins the records on its own
// thread. What the user picks in the map goes into the spatial part of the
// view options. GUI thread only, except the processor's data-ready slot.
class SpatialView : public PlotDataView
{
public:
    // Context-menu commands.
    static constexpr int ResetZoomId = 0;
    static constexpr int CopyImageId = 1;

    explicit SpatialView(wxWindow* parent);
    ~SpatialView() override;

    void SetData(const std::shared_ptr<IScanData>& data) override;
    void SetViewOptions(const std::shared_ptr<DataViewOptions>& options) override;
    // Redraws from the processor's latest result.
    void Update() override;

    using PlotDataView::GetQueuedEventCount;

    SpatialGraph* GetGraph() const { return m_graph; }
    VerticalScaler* GetScaler() const { return m_scaler; }
    SpatialProcessor& GetProcessor() const { return *m_processor; }
    // The range the scale shows the data over (minimum, maximum).
    Vector<float, 2> GetDataRange() const { return {m_dataMin, m_dataMax}; }
    bool IsCameraTimerRunning() const { return m_cameraTimer.IsRunning(); }

    // Runs a context-menu command as if it had been picked.
    void RunMenuCommand(int id);

private:
    NextFiring RequestData() override;
    void OnCameraTimer(wxTimerEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnOptionsChanged();
    void ApplyGridBoundsAndZoom();
    void OnCellSelection();
    void OnRegionSelected();
    void OnCameraChanged();
    void OnRangeChanged();

    std::unique_ptr<SpatialProcessor> m_processor;
    SpatialGraph* m_graph = nullptr;
    VerticalScaler* m_scaler = nullptr;
    wxTimer m_cameraTimer;

    std::shared_ptr<IScanData> m_data;
    std::shared_ptr<DataViewOptions> m_options;
    ViewOptionParts m_parts;
    float m_dataMin = 0.0f;
    float m_dataMax = 0.0f;

    boost::signals2::scoped_connection m_dataReadyConnection;
    boost::signals2::scoped_connection m_optionsConnection;
    boost::signals2::scoped_connection m_cellConnection;
    boost::signals2::scoped_connection m_regionConnection;
    boost::signals2::scoped_connection m_cameraConnection;
    boost::signals2::scoped_connection m_rangeConnection;
};

} // namespace qel
