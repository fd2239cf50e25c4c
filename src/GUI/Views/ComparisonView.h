#pragma once

#include "GUI/Views/BaseDataView.h"
#include "GUI/Views/Processors/ProcessorThread.h"
#include "GUI/Views/UpdateHandoff.h"
#include "RVL/Graphics/Vector.h"
#include "RVL/Image/Image.h"

#include <boost/signals2/connection.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class wxSplitterWindow;

namespace qel {

class ComparisonDataViewOptions;
class Graph;
class InteractiveWindow;
class ISpectralDataViewOptions;
class SpatialGraph;
class SpatialProcessor;
class SpectralProcessor;
class TextBox;

// Sets the scans of a comparison against each other in three plots: the
// spectrum of every scan, the difference of each scan's spectrum to the
// nearest earlier scan on the same frequency grid, and the cell-by-cell
// difference of the maps of the two lowest-numbered scans. Each compared
// scan gets its own processors; a finished pass of any of them reaches the
// GUI thread as at most one queued event and a one-shot 1 ms timer per
// plot kind, so that a burst of passes gives one comparison. GUI thread
// only, except the processors' data-ready slots.
class ComparisonView : public BaseDataView
{
public:
    // Context-menu commands: spectral, spectral delta, spatial delta.
    enum MenuId
    {
        ResetSpectralScaleId = 0,
        SelectSpectralPeakId = 1,
        RemoveSpectralSelectionId = 2,
        CopySpectralImageId = 3,
        ResetDeltaScaleId = 4,
        SelectDeltaPeakId = 5,
        RemoveDeltaSelectionId = 6,
        CopyDeltaImageId = 7,
        ResetSpatialZoomId = 8,
        CopySpatialImageId = 9,
    };

    // What a compared scan brings along.
    struct ScanRecord
    {
        ScanRecord() = default;
        ScanRecord(const ScanRecord&) = delete;
        ScanRecord& operator=(const ScanRecord&) = delete;
        // Disconnects before the processors stop, so no slot runs on a
        // record that is going.
        ~ScanRecord();

        std::shared_ptr<DataViewOptions> options;
        std::unique_ptr<SpectralProcessor> spectral;
        std::unique_ptr<SpatialProcessor> spatial;
        boost::signals2::scoped_connection spectralConnection;
        boost::signals2::scoped_connection spatialConnection;
        std::array<float, 3> colour{0.0f, 0.0f, 0.0f};
        std::int32_t slot = -1;
    };

    explicit ComparisonView(wxWindow* parent);
    ~ComparisonView() override;

    void SetComparisonData(const std::shared_ptr<ComparisonData>& comparison) override;
    void SetViewOptions(const std::shared_ptr<DataViewOptions>& options) override;

    // Follows the comparison's scan ids: records of scans that left it go,
    // scans new to it get a record, a colour and their processors.
    void UpdateComparingIDs();
    void UpdateSpectralComparison();
    void UpdateSpatialComparison();

    // Waits for a fresh pass of every processor, then compares at once: for
    // callers that take pictures of what the data show now.
    void WaitForDataAndUpdate();
    // The same in two steps, for callers on the GUI thread that go on
    // handling events meanwhile: RequestFreshData asks every processor for
    // a pass, and UpdateIfFresh, called until it returns true, compares once
    // the passes have ended.
    void RequestFreshData();
    bool UpdateIfFresh();
    // Part 0 the spectra, 1 their differences (each at the requested width
    // and half its height), 2 the map difference at the requested size;
    // none for another part; at `scale` pixels per logical pixel. Throws
    // Error when no picture can be drawn.
    std::optional<Image> RenderToImage(std::int32_t part, Vector<int, 2> size, float scale);
    // The same picture, at the window's own scale as the screen shows it,
    // onto the clipboard; false for another part. Throws Error when it
    // cannot.
    bool CopyImageToClipboard(std::int32_t part, Vector<int, 2> size);

    // Runs a context-menu command as if it had been picked.
    void RunMenuCommand(int id);
    // Whether the command is offered enabled in its menu.
    bool IsMenuCommandEnabled(int id) const;

    Graph* GetSpectralGraph() const { return m_spectralGraph; }
    Graph* GetDeltaGraph() const { return m_deltaGraph; }
    SpatialGraph* GetSpatialGraph() const { return m_spatialGraph; }
    InteractiveWindow* GetSpectralWindow() const { return m_spectralWindow; }
    InteractiveWindow* GetDeltaWindow() const { return m_deltaWindow; }
    InteractiveWindow* GetSpatialWindow() const { return m_spatialWindow; }
    const std::map<std::uint64_t, ScanRecord>& GetScanRecords() const { return m_records; }
    std::uint32_t GetSlotMask() const { return m_slotMask; }
    // The message over the window of part 0, 1 or 2; empty when none.
    const std::string& GetMessage(int part) const { return m_overlays.at(part).text; }
    // A comparison waits for its timer (queued event or running timer).
    bool IsComparisonPending() const;
    std::uint64_t GetSpectralComparisonCount() const { return m_spectralHandoff.GetUpdateCount(); }
    std::uint64_t GetSpatialComparisonCount() const { return m_spatialHandoff.GetUpdateCount(); }

private:
    struct MessageOverlay
    {
        boost::signals2::scoped_connection connection;
        std::unique_ptr<TextBox> box;
        std::string text;
        bool changed = false;
        // The scale the box was made for.
        float scale = 0.0f;
    };

    InteractiveWindow* NewPlotWindow(wxWindow* parent);
    InteractiveWindow* PartWindow(std::int32_t part) const;
    void ScheduleComparisons();
    void ShowCellSize(float before);
    void ShowMenu(int first);
    void CopyImageFromMenu(std::int32_t part);
    void DrawOverlay(MessageOverlay& overlay, float scale);
    void StoreSpectralState(Graph* graph, ISpectralDataViewOptions* part);
    // Steps of the map comparison: the pair compared (null when none) after
    // handing both processors the common bounds.
    std::pair<ScanRecord*, ScanRecord*> PrepareSpatialPair(std::uint64_t& first, std::uint64_t& second);

    std::shared_ptr<ComparisonData> m_comparison;
    std::shared_ptr<ComparisonDataViewOptions> m_options;
    wxSplitterWindow* m_innerSplitter = nullptr;
    wxSplitterWindow* m_outerSplitter = nullptr;
    InteractiveWindow* m_spectralWindow = nullptr;
    InteractiveWindow* m_deltaWindow = nullptr;
    InteractiveWindow* m_spatialWindow = nullptr;
    Graph* m_spectralGraph = nullptr;
    Graph* m_deltaGraph = nullptr;
    SpatialGraph* m_spatialGraph = nullptr;
    std::array<MessageOverlay, 3> m_overlays;
    std::map<std::uint64_t, ScanRecord> m_records;
    std::uint32_t m_slotMask = 0;
    UpdateHandoff m_spectralHandoff;
    UpdateHandoff m_spatialHandoff;
    // The passes RequestFreshData waits for, and the scans whose maps must
    // then lie on one grid.
    std::vector<NextFiring> m_fresh;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> m_freshPair;

    boost::signals2::scoped_connection m_spectralOptionsConnection;
    boost::signals2::scoped_connection m_deltaOptionsConnection;
    boost::signals2::scoped_connection m_spatialOptionsConnection;
    boost::signals2::scoped_connection m_spectralSelectionConnection;
    boost::signals2::scoped_connection m_spectralRegionConnection;
    boost::signals2::scoped_connection m_deltaSelectionConnection;
    boost::signals2::scoped_connection m_deltaRegionConnection;
    boost::signals2::scoped_connection m_spatialCellConnection;
    boost::signals2::scoped_connection m_spatialRegionConnection;
};

} // namespace qel
