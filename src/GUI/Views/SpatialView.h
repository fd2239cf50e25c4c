#pragma once

#include "GUI/Views/BaseDataView.h"
#include "RVL/Graphics/Vector.h"

#include <boost/signals2/connection.hpp>

#include <atomic>
#include <cstdint>
#include <memory>

#include <wx/timer.h>

class wxContextMenuEvent;
class wxThreadEvent;

namespace qel {

class ICombinedDataViewOptions;
class IGeneralDataViewOptions;
class Image;
class InteractiveWindow;
class ISpatialDataViewOptions;
class ISpectralDataViewOptions;
class SpatialGraph;
class SpatialProcessor;
class VerticalScaler;

// A spatial scan (or the spatial half of a combined one) as a colour map of
// the strongest level per cell over the board overlay or a live camera,
// with its colour scale. The view's processor bins the records on its own
// thread; each finished pass reaches the GUI thread as at most one queued
// event and a one-shot 1 ms timer, so passes that finish while an update is
// pending fold into it. What the user picks in the map goes into the
// spatial part of the view options. GUI thread only, except the processor's
// data-ready slot.
class SpatialView : public BaseDataView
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

    // Waits for the processor's next pass, then updates: for callers that
    // take a picture of what the data show now.
    void WaitForDataAndUpdate();
    // The plot window drawn off screen at `size` (a negative component takes
    // the client size's). Throws Error when no picture can be drawn.
    Image RenderToImage(Vector<int, 2> size);
    // The same picture onto the clipboard. Throws Error when it cannot.
    void CopyImageToClipboard(Vector<int, 2> size);

    InteractiveWindow* GetInteractiveWindow() const { return m_window; }
    SpatialGraph* GetGraph() const { return m_graph; }
    VerticalScaler* GetScaler() const { return m_scaler; }
    SpatialProcessor& GetProcessor() const { return *m_processor; }
    // The range the scale shows the data over (minimum, maximum).
    Vector<float, 2> GetDataRange() const { return {m_dataMin, m_dataMax}; }
    bool IsCameraTimerRunning() const { return m_cameraTimer.IsRunning(); }
    // A result waits for its update (queued event or running timer).
    bool IsUpdatePending() const { return m_updatePending.load() != 0 || m_updateTimer.IsRunning(); }
    // Hand-offs queued by the processor thread, and Update calls made.
    std::uint64_t GetQueuedEventCount() const { return m_queuedEvents.load(); }
    std::uint64_t GetUpdateCount() const { return m_updates; }

    // Runs a context-menu command as if it had been picked.
    void RunMenuCommand(int id);

private:
    void OnDataReady();
    void OnThreadEvent(wxThreadEvent& event);
    void OnUpdateTimer(wxTimerEvent& event);
    void OnCameraTimer(wxTimerEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnOptionsChanged();
    void ApplyGridBoundsAndZoom();
    void OnCellSelection();
    void OnRegionSelected();
    void OnCameraChanged();
    void OnRangeChanged();

    std::unique_ptr<SpatialProcessor> m_processor;
    InteractiveWindow* m_window = nullptr;
    SpatialGraph* m_graph = nullptr;
    VerticalScaler* m_scaler = nullptr;
    wxTimer m_cameraTimer;
    wxTimer m_updateTimer;
    std::atomic<std::uint8_t> m_updatePending{0};
    std::atomic<std::uint64_t> m_queuedEvents{0};
    std::uint64_t m_updates = 0;

    std::shared_ptr<IScanData> m_data;
    std::shared_ptr<DataViewOptions> m_options;
    IGeneralDataViewOptions* m_general = nullptr;
    ISpectralDataViewOptions* m_spectral = nullptr;
    ISpatialDataViewOptions* m_spatial = nullptr;
    ICombinedDataViewOptions* m_combined = nullptr;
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
