/*
 * Fills the view with one plot window and funnels both the hand-off's timer and the fresh-data
 * calls into the same Update.
 */
#include "GUI/Views/PlotDataView.h"

#include "GUI/Graphics/InteractiveWindow.h"
#include "RVL/Core/GlobalTables.h"
#include "RVL/Image/Image.h"

#include <wx/sizer.h>

namespace qel {

PlotDataView::PlotDataView(wxWindow* parent)
    : BaseDataView(parent), m_handoff(this, DataReadyEventId, UpdateTimerId, [this] { Update(); })
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    // The parent window deletes its children, so m_window is a plain pointer.
    m_window = new InteractiveWindow(this);
    sizer->Add(m_window, 1, wxEXPAND);
    m_window->SetBackgroundTop(kBackgroundTop);
    m_window->SetBackgroundBottom(kBackgroundBottom);
}

PlotDataView::~PlotDataView() = default;

void PlotDataView::WaitForDataAndUpdate()
{
    RequestFreshData();
    m_fresh->Wait();
    UpdateIfFresh();
}

void PlotDataView::RequestFreshData()
{
    // A repeated request replaces the earlier one; only the latest is waited for.
    m_fresh = RequestData();
}

bool PlotDataView::UpdateIfFresh()
{
    // With no request outstanding this updates at once and returns true.
    if (m_fresh && !m_fresh->HasEnded())
        return false;
    // Cleared first, so a request made during Update is kept.
    m_fresh.reset();
    Update();
    return true;
}

Image PlotDataView::RenderToImage(Vector<int, 2> size, float scale)
{
    return m_window->RenderToImage(size, scale);
}

void PlotDataView::CopyImageToClipboard(Vector<int, 2> size)
{
    m_window->CopyImageToClipboard(size);
}

} // namespace qel
