#include "GUI/Dialogs/EmergencyStopPanel.h"

#include <wx/app.h>
#include <wx/dcbuffer.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "GUI/Dialogs/EmergencyStop.h"
#include "GUI/Dips.h"
#include "GUI/TaskScheduler/TaskSchedulerPanel.h"
#include "GUI/WxUtf8.h"
#include "RVL/System/Version.h"

namespace qel {

namespace {

const wxColour kRed(255, 0, 0);
const wxColour kWhite(255, 255, 255);

} // namespace

EmergencyStopButton::EmergencyStopButton(wxWindow* parent, wxWindowID id, const wxString& label)
    : wxControl(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE),
      m_text(kRed), m_background(parent->GetBackgroundColour())
{
    SetLabel(label);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    wxFont font = GetFont();
    font.MakeBold().MakeLarger();
    SetFont(font);
    Bind(wxEVT_PAINT, &EmergencyStopButton::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &EmergencyStopButton::OnMouseDown, this);
    Bind(wxEVT_LEFT_DCLICK, &EmergencyStopButton::OnMouseDown, this);
    Bind(wxEVT_LEFT_UP, &EmergencyStopButton::OnMouseUp, this);
}

void EmergencyStopButton::SetColours(const wxColour& text, const wxColour& background)
{
    m_text = text;
    m_background = background;
    Refresh(false);
}

wxSize EmergencyStopButton::DoGetBestClientSize() const
{
    const wxSize text = GetTextExtent(GetLabel());
    return {text.x + FromDIP(24), text.y + FromDIP(16)};
}

void EmergencyStopButton::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxRect area = GetClientRect();
    dc.SetPen(wxPen(m_text, m_pressed ? 3 : 1));
    dc.SetBrush(wxBrush(m_background));
    dc.DrawRectangle(area);
    dc.SetFont(GetFont());
    dc.SetTextForeground(m_text);
    dc.DrawLabel(GetLabel(), area, wxALIGN_CENTER);
}

void EmergencyStopButton::OnMouseDown(wxMouseEvent&)
{
    m_pressed = true;
    CaptureMouse();
    Refresh(false);
}

void EmergencyStopButton::OnMouseUp(wxMouseEvent& event)
{
    if (!m_pressed)
        return;
    m_pressed = false;
    if (HasCapture())
        ReleaseMouse();
    Refresh(false);
    if (GetClientRect().Contains(event.GetPosition()))
    {
        wxCommandEvent click(wxEVT_BUTTON, GetId());
        click.SetEventObject(this);
        ProcessWindowEvent(click);
    }
}

EmergencyStopPanel::EmergencyStopPanel(wxWindow* parent, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    m_button = new EmergencyStopButton(this, wxID_ANY, "EMERGENCY STOP");
    m_button->Bind(wxEVT_BUTTON, &EmergencyStopPanel::OnEmergencyStop, this);
    sizer->Add(m_button, 1, wxEXPAND);
    reportFailure = [this](const std::string& text) {
        wxMessageBox(FromUtf8(text), FromUtf8(GetProductName()),
                     wxOK | wxICON_WARNING, this);
    };
    if (wxTheApp)
        wxTheApp->Bind(EVT_TASK_COUNT, &EmergencyStopPanel::OnTaskCountChanged, this);
    // At least as large as a hand finds it at once, and as wide and high as
    // its text in the font as the desktop scales it: at a fixed width large
    // text lost both its ends.
    wxSize least = Dips(*this, 180, 30);
    least.IncTo(GetBestSize());
    SetMinSize(least);
}

EmergencyStopPanel::~EmergencyStopPanel()
{
    if (wxTheApp)
        wxTheApp->Unbind(EVT_TASK_COUNT, &EmergencyStopPanel::OnTaskCountChanged, this);
}

void EmergencyStopPanel::FollowOffer(std::function<void()> relayout)
{
    Show(EmergencyStop::IsOffered());
    wxGetTopLevelParent(this)->Bind(wxEVT_IDLE, [this, relayout = std::move(relayout)](wxIdleEvent& event) {
        event.Skip();
        if (IsShown() == EmergencyStop::IsOffered())
            return;
        Show(EmergencyStop::IsOffered());
        relayout();
    });
}

int EmergencyStopPanel::StopAll()
{
    return EmergencyStop::Press(reportFailure);
}

void EmergencyStopPanel::OnEmergencyStop(wxCommandEvent&)
{
    StopAll();
}

void EmergencyStopPanel::OnTaskCountChanged(wxCommandEvent& event)
{
    if (event.GetInt() > 0)
        m_button->SetColours(kWhite, kRed);
    else
        m_button->SetColours(kRed, kWhite);
    m_button->Refresh(false);
    event.Skip();
}

} // namespace qel
