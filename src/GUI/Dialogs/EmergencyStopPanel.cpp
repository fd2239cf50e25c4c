#include "GUI/Dialogs/EmergencyStopPanel.h"

#include <wx/app.h>
#include <wx/weakref.h>
#include <wx/dcbuffer.h>
#include <wx/msgdlg.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include "GUI/Dialogs/EmergencyStop.h"
#include "GUI/Dips.h"
#include "GUI/ModalHold.h"
#include "GUI/TaskScheduler/TaskSchedulerPanel.h"
#include "GUI/WxUtf8.h"
#include "RVL/System/Version.h"

namespace qel {

namespace {

const wxColour kRed(255, 0, 0);
const wxColour kWhite(255, 255, 255);

std::vector<EmergencyStopButton*>& Buttons()
{
    static std::vector<EmergencyStopButton*> buttons;
    return buttons;
}

} // namespace

EmergencyStopButton::EmergencyStopButton(wxWindow* parent, wxWindowID id, const wxString& label)
    : wxControl(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS),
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
    Bind(wxEVT_KEY_DOWN, &EmergencyStopButton::OnKeyDown, this);
    Bind(wxEVT_KEY_UP, &EmergencyStopButton::OnKeyUp, this);
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        event.Skip();
        Refresh(false);
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
        event.Skip();
        m_keyDown = false;
        Refresh(false);
    });
    Bind(wxEVT_IDLE, &EmergencyStopButton::OnIdle, this);
    Buttons().push_back(this);
}

EmergencyStopButton::~EmergencyStopButton()
{
    std::erase(Buttons(), this);
}

const std::vector<EmergencyStopButton*>& EmergencyStopButton::All()
{
    return Buttons();
}

void EmergencyStopButton::SetColours(const wxColour& text, const wxColour& background)
{
    m_text = text;
    m_background = background;
    Refresh(false);
}

bool EmergencyStopButton::TakesInput() const
{
    return IsEnabled() && !IsHeldFromInput(*this);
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
    m_drawnLive = TakesInput();
    // Disabled, it keeps its shape and place but loses its colours, as the
    // toolkit's own buttons do.
    const wxColour text = m_drawnLive ? m_text : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
    const wxColour fill = m_drawnLive ? m_background : GetParent()->GetBackgroundColour();
    dc.SetPen(wxPen(text, m_pressed ? 3 : 1));
    dc.SetBrush(wxBrush(fill));
    dc.DrawRectangle(area);
    dc.SetFont(GetFont());
    dc.SetTextForeground(text);
    dc.DrawLabel(GetLabel(), area, wxALIGN_CENTER);
    if (m_drawnLive && HasFocus())
        wxRendererNative::Get().DrawFocusRect(this, dc, wxRect(area).Deflate(FromDIP(3)));
}

void EmergencyStopButton::OnMouseDown(wxMouseEvent&)
{
    // The press shows until the button is let go: GTK hands the release to
    // the window the press went to, wherever the pointer is then.
    m_pressed = true;
    Refresh(false);
    Press();
}

void EmergencyStopButton::OnMouseUp(wxMouseEvent&)
{
    if (!m_pressed)
        return;
    m_pressed = false;
    Refresh(false);
}

void EmergencyStopButton::OnKeyDown(wxKeyEvent& event)
{
    switch (event.GetKeyCode())
    {
    case WXK_SPACE:
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
    case WXK_NUMPAD_SPACE:
        if (!m_keyDown)
        {
            m_keyDown = true;
            Press();
        }
        return;
    default:
        event.Skip();
    }
}

void EmergencyStopButton::OnKeyUp(wxKeyEvent& event)
{
    m_keyDown = false;
    event.Skip();
}

void EmergencyStopButton::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    // A modal window coming up over this one or going away changes nothing
    // here by itself: it is looked at whenever the program has done its work.
    if (IsShownOnScreen() && TakesInput() != m_drawnLive)
        Refresh(false);
}

void EmergencyStopButton::Press()
{
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    ProcessWindowEvent(click);
}

EmergencyStopPanel::EmergencyStopPanel(wxWindow* parent, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    m_button = new EmergencyStopButton(this, wxID_ANY, "EMERGENCY STOP");
    m_button->Bind(wxEVT_BUTTON, &EmergencyStopPanel::OnEmergencyStop, this);
    sizer->Add(m_button, 1, wxEXPAND);
    // The box opens once the press is over, never inside it: a modal box
    // that came up under the hand still pressing would take its release.
    reportFailure = [this](const std::string& text) {
        wxWeakRef<wxWindow> owner(wxGetTopLevelParent(this));
        wxTheApp->CallAfter([owner, text] {
            wxMessageBox(FromUtf8(text), FromUtf8(GetProductName()), wxOK | wxICON_WARNING, owner.get());
        });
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
