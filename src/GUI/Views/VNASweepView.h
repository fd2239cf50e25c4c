#pragma once

#include "GUI/Views/BaseDataView.h"

#include <boost/signals2/connection.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class wxContextMenuEvent;
class wxPanel;
class wxThreadEvent;

namespace qel {

class Graph;
class InteractiveWindow;
class ISpatialDataViewOptions;
class SpatialGraph;
class VnaSweepDataViewOptions;
class VnaSweepScanData;

// An S21 scan: the Hx and Hy amplitude and phase maps of one swept
// frequency in a 2 x 2 grid, and below them the strongest amplitude found
// on the board at every frequency, where picking a frequency chooses the
// one the maps show. No processor: every stored sweep queues one event and
// each event reads the scan data on the GUI thread under a shared lock it
// only tries to take, so the GUI never waits for the scan task. GUI thread
// only, except the sweep slot.
class VNASweepView : public BaseDataView
{
public:
    // Context-menu commands; the map commands add the map's index (0 Hx
    // amplitude, 1 Hy amplitude, 2 Hx phase, 3 Hy phase).
    static constexpr int ResetScaleId = 0;
    static constexpr int RemoveSelectionId = 1;
    static constexpr int SelectMaximumId = 2;
    static constexpr int CopyPeaksImageId = 3;
    static constexpr int ResetZoomId = 4;
    static constexpr int CopyMapImageId = 8;
    static constexpr int MapCount = 4;

    explicit VNASweepView(wxWindow* parent);
    ~VNASweepView() override;

    void SetData(const std::shared_ptr<IScanData>& data) override;
    void SetViewOptions(const std::shared_ptr<DataViewOptions>& options) override;
    // Redraws the peaks graph and the maps from the scan data; skipped while
    // the scan task holds the data's lock.
    void Update() override;

    // Runs a context-menu command as if it had been picked.
    void RunMenuCommand(int id);

    InteractiveWindow* GetPeaksWindow() const { return m_peaksWindow; }
    Graph* GetPeaksGraph() const { return m_peaksGraph; }
    InteractiveWindow* GetMapWindow(int index) const { return m_mapWindows.at(static_cast<std::size_t>(index)); }
    SpatialGraph* GetMap(int index) const { return m_maps.at(static_cast<std::size_t>(index)); }
    // The frequency point the maps showed at the last update that drew.
    std::uint64_t GetShownIndex() const { return m_shownIndex; }
    // Updates that drew, and events queued by the scan task and handled.
    std::uint64_t GetDrawnUpdateCount() const { return m_drawnUpdates; }
    std::uint64_t GetQueuedEventCount() const;
    std::uint64_t GetHandledEventCount() const { return m_handledEvents; }

private:
    // What the scan task's thread reaches: the view while it lives.
    struct SweepSink;

    void OnThreadEvent(wxThreadEvent& event);
    void OnPeaksContextMenu(wxContextMenuEvent& event);
    void OnMapContextMenu(int index);
    void OnSelectionChanged();
    void ApplySpatialOptions();

    wxPanel* m_panel = nullptr;
    InteractiveWindow* m_peaksWindow = nullptr;
    Graph* m_peaksGraph = nullptr;
    std::array<InteractiveWindow*, MapCount> m_mapWindows{};
    std::array<SpatialGraph*, MapCount> m_maps{};

    std::shared_ptr<IScanData> m_data;
    VnaSweepScanData* m_sweepData = nullptr;
    std::shared_ptr<DataViewOptions> m_options;
    VnaSweepDataViewOptions* m_sweepOptions = nullptr;
    ISpatialDataViewOptions* m_spatial = nullptr;

    std::shared_ptr<SweepSink> m_sink;
    std::uint64_t m_shownIndex = 0;
    std::uint64_t m_drawnUpdates = 0;
    std::uint64_t m_handledEvents = 0;

    boost::signals2::scoped_connection m_dataConnection;
    boost::signals2::scoped_connection m_selectionConnection;
    boost::signals2::scoped_connection m_spectralConnection;
    boost::signals2::scoped_connection m_spatialConnection;
};

} // namespace qel
