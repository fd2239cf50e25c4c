#pragma once

#include "GUI/Views/PlotDataView.h"
#include "GUI/Views/ViewOptionParts.h"

#include <boost/signals2/connection.hpp>

#include <memory>

class wxContextMenuEvent;
class wxMenu;

namespace qel {

class Graph;
class SpectralProcessor;

// The spectrum of a spectral scan (or the spectral half of a combined one):
// the composite trace, the trace of the cells picked on the map and markers
// at the scan's peaks. The picked frequency and frequency region live in the
// spectral part of the view options; from the context menu the user starts
// a spatial scan at a frequency or a combined scan over the region. GUI
// thread only, except the processor's data-ready slot.
class SpectralView : public PlotDataView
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

    Graph* GetGraph() const { return m_graph; }
    SpectralProcessor& GetProcessor() const { return *m_processor; }
    bool HasData() const { return m_hasData; }

private:
    NextFiring RequestData() override;
    void OnContextMenu(wxContextMenuEvent& event);
    void OnSelectionChanged();
    void StoreSelection();
    void ApplySelection();
    void ApplyHeatmapRange();
    void SetHeatmapShading(bool on);
    bool CanRunFollowUp();

    std::unique_ptr<SpectralProcessor> m_processor;
    Graph* m_graph = nullptr;
    bool m_hasData = false;
    bool m_selectionApplied = false;

    std::shared_ptr<DataViewOptions> m_options;
    ViewOptionParts m_parts;

    boost::signals2::scoped_connection m_dataReadyConnection;
    boost::signals2::scoped_connection m_spectralConnection;
    boost::signals2::scoped_connection m_spatialConnection;
    boost::signals2::scoped_connection m_redrawConnection;
    boost::signals2::scoped_connection m_selectionConnection;
    boost::signals2::scoped_connection m_regionConnection;
};

} // namespace qel
