#pragma once

#include "GUI/Views/BaseDataView.h"
#include "RVL/Graphics/Vector.h"

#include <boost/signals2/connection.hpp>

#include <atomic>
#include <cstdint>
#include <memory>

#include <wx/timer.h>

class wxContextMenuEvent;
class wxMenu;
class wxThreadEvent;

namespace qel {

class Graph;
class ICombinedDataViewOptions;
class IGeneralDataViewOptions;
class Image;
class InteractiveWindow;
class ISpatialDataViewOptions;
class ISpectralDataViewOptions;
class SpectralProcessor;

// The spectrum of a spectral scan (or the spectral half of a combined one):
// the composite trace, the trace of the cells picked on the map and markers
// at the scan's peaks. The picked frequency and frequency region live in the
// spectral part of the view options; from the context menu the user starts
// a spatial scan at a frequency or a combined scan over the region. Results
// reach the GUI thread as in the spatial view: at most one queued event and
// a one-shot 1 ms timer. GUI thread only, except the processor's data-ready
// slot.
class SpectralView : public BaseDataView
{
public:
    // Context-menu commands.
    static constexpr int ResetScaleId = 0;
    static constexpr int RemoveSelectionId = 1;
    static constexpr int SelectMaximumId = 2;
    static constexpr int RunSpatialId = 3;
    static constexpr int RunCombinedId = 4;
    static constexpr int CopyImageId = 5;
    // The traces of the graph.
    static constexpr int CompositeTrace = 0;
    static constexpr int SelectedTrace = 1;

    explicit SpectralView(wxWindow* parent);
    ~SpectralView() override;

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

    // A new spatial scan node at `frequency` (Hz), or combined scan node over
    // the range, under the node this view's window shows; it is shown in the
    // project's page and run once after the current event has been handled,
    // which replaces this view. False, with nothing made, without a node or
    // a page.
    bool RunSpatialScanAtFrequency(double frequency);
    bool RunCombinedScanInRange(double start, double stop);

    // The context menu for the current state; null while no result is shown.
    std::unique_ptr<wxMenu> MakeContextMenu() const;
    // Runs a context-menu command as if it had been picked.
    void RunMenuCommand(int id);

    InteractiveWindow* GetInteractiveWindow() const { return m_window; }
    Graph* GetGraph() const { return m_graph; }
    SpectralProcessor& GetProcessor() const { return *m_processor; }
    bool HasData() const { return m_hasData; }
    // A result waits for its update (queued event or running timer).
    bool IsUpdatePending() const { return m_updatePending.load() != 0 || m_updateTimer.IsRunning(); }
    std::uint64_t GetUpdateCount() const { return m_updates; }

private:
    void OnDataReady();
    void OnThreadEvent(wxThreadEvent& event);
    void OnUpdateTimer(wxTimerEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnSelectionChanged();
    void StoreSelection();
    void ApplySelection();
    void ApplyHeatmapRange();
    void SetHeatmapShading(bool on);
    bool CanRunFollowUp();

    std::unique_ptr<SpectralProcessor> m_processor;
    InteractiveWindow* m_window = nullptr;
    Graph* m_graph = nullptr;
    wxTimer m_updateTimer;
    std::atomic<std::uint8_t> m_updatePending{0};
    bool m_hasData = false;
    bool m_selectionApplied = false;
    std::uint64_t m_updates = 0;

    std::shared_ptr<DataViewOptions> m_options;
    IGeneralDataViewOptions* m_general = nullptr;
    ISpectralDataViewOptions* m_spectral = nullptr;
    ISpatialDataViewOptions* m_spatial = nullptr;
    ICombinedDataViewOptions* m_combined = nullptr;

    boost::signals2::scoped_connection m_dataReadyConnection;
    boost::signals2::scoped_connection m_spectralConnection;
    boost::signals2::scoped_connection m_spatialConnection;
    boost::signals2::scoped_connection m_redrawConnection;
    boost::signals2::scoped_connection m_selectionConnection;
    boost::signals2::scoped_connection m_regionConnection;
};

} // namespace qel
