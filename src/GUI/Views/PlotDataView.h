#pragma once

#include "GUI/Views/BaseDataView.h"
#include "GUI/Views/Processors/ProcessorThread.h"
#include "GUI/Views/UpdateHandoff.h"
#include "RVL/Graphics/Vector.h"

#include <cstdint>
#include <optional>

namespace qel {

class Image;
class InteractiveWindow;

// A data view drawn in one plot window that fills it, from the results of
// a processor thread. Each finished pass reaches the GUI thread through the
// view's update hand-off: at most one queued event and a one-shot 1 ms
// timer, so passes that finish while an update is pending fold into it.
// The subclass hands the processor's data-ready signal to NotifyDataReady,
// calls BeginUpdate as its Update begins, and in its destructor stops the
// updates, drops that connection and joins the processor before its
// members go.
class PlotDataView : public BaseDataView
{
public:
    ~PlotDataView() override;

    // Waits for the processor's next pass, then updates: for callers that
    // take a picture of what the data show now.
    void WaitForDataAndUpdate();
    // The same in two steps, for callers on the GUI thread that go on
    // handling events meanwhile: RequestFreshData asks the processor for its
    // next pass, and UpdateIfFresh, called until it returns true, updates
    // once that pass has ended.
    void RequestFreshData();
    bool UpdateIfFresh();
    // The plot window drawn off screen at `size` (a negative component takes
    // the framebuffer's), at `scale` pixels per logical pixel. Throws Error
    // when no picture can be drawn.
    Image RenderToImage(Vector<int, 2> size, float scale);
    // The same picture onto the clipboard. Throws Error when it cannot.
    void CopyImageToClipboard(Vector<int, 2> size);

    InteractiveWindow* GetInteractiveWindow() const { return m_window; }
    // A result waits for its update (queued event or running timer).
    bool IsUpdatePending() const { return m_handoff.IsPending(); }
    // Update calls made.
    std::uint64_t GetUpdateCount() const { return m_handoff.GetUpdateCount(); }

protected:
    // The hand-off's event and timer come with these ids; a subclass's own
    // timers take others.
    static constexpr int DataReadyEventId = 0;
    static constexpr int UpdateTimerId = 1;

    explicit PlotDataView(wxWindow* parent);

    UpdateHandoff& GetHandoff() { return m_handoff; }
    // Hand-offs queued by the processor thread.
    std::uint64_t GetQueuedEventCount() const { return m_handoff.GetQueuedEventCount(); }

private:
    // Asks the processor for its next pass.
    virtual NextFiring RequestData() = 0;

    InteractiveWindow* m_window = nullptr;
    UpdateHandoff m_handoff;
    std::optional<NextFiring> m_fresh;
};

} // namespace qel
