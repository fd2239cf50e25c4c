#include "GUI/Dialogs/UserChoiceDialog.h"
#include "GUI/WxUtf8.h"

#include <algorithm>
#include <atomic>

#include <wx/button.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "GUI/Dialogs/ChoiceMessage.h"
#include "GUI/Dialogs/EmergencyStopPanel.h"
#include "RVL/App/UserChoice/UserChoice.h"

namespace qel {

namespace {

// Long enough for a click already on its way to another window when the
// question opens over it, as desktops keep windows that come up by
// themselves from taking the user's input at once; short enough that a user
// who reads the question first never meets it.
std::atomic<long long> g_answerDelayMilliseconds{500};

} // namespace

UserChoiceDialog::UserChoiceDialog(wxWindow* parent, const UserChoiceRequest& request)
    : wxDialog(parent, wxID_ANY, wxString())
{
    SetTitle(FromUtf8(request.title));
    auto* mainSizer = new wxBoxSizer(wxVERTICAL);
    auto* textColumn = new wxBoxSizer(wxVERTICAL);
    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);

    const auto paragraphs = StructureChoiceMessage(request.message);
    if (paragraphs.empty())
    {
        textColumn->Add(new wxStaticText(this, wxID_ANY, FromUtf8(request.message)), 1, wxEXPAND);
    }
    else
    {
        for (std::size_t i = 0; i < paragraphs.size(); ++i)
        {
            const int top = i == 0 ? 0 : 12;
            const auto& paragraph = paragraphs[i];
            if (!paragraph.structured)
            {
                textColumn->Add(new wxStaticText(this, wxID_ANY, FromUtf8(paragraph.body)), 0, wxTOP | wxEXPAND, top);
                continue;
            }
            auto* heading = new wxStaticText(this, wxID_ANY, FromUtf8(paragraph.heading));
            heading->SetFont(GetFont().Bold());
            textColumn->Add(heading, 0, wxTOP | wxEXPAND, top);
            if (!paragraph.body.empty())
                textColumn->Add(new wxStaticText(this, wxID_ANY, FromUtf8(paragraph.body)), 0, wxTOP | wxEXPAND, 6);
        }
    }
    mainSizer->Add(textColumn, 1, wxALL | wxEXPAND, 20);
    mainSizer->Add(buttonRow, 0, wxALL | wxEXPAND, 4);

    for (std::size_t i = 0; i < request.choices.size(); ++i)
    {
        const int index = static_cast<int>(i);
        auto* button = new wxButton(this, index, FromUtf8(request.choices[i]));
        button->Bind(wxEVT_BUTTON, [this, index](wxCommandEvent&) { EndModal(index); });
        button->Disable();
        m_answers.push_back(button);
        buttonRow->Add(button, 0, wxALL, 5);
    }
    // A question keeps the user from every other window while it waits, and
    // an arm may be moving meanwhile: the stop stays in reach here, apart
    // from the answers.
    buttonRow->AddStretchSpacer();
    m_stop = new EmergencyStopPanel(this, wxID_ANY);
    buttonRow->Add(m_stop, 0, wxALL | wxEXPAND, 5);
    m_stop->FollowOffer([this] {
        Fit();
        KeepOnScreen();
    });
    // The stop acts on Space and Enter as well, and the keyboard lands on it
    // as the question comes up: until the answers take clicks, a key meant
    // for the window the question came up over stops nothing.
    m_stop->GetButton().Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
        if (AnswersTakeClicks())
            event.Skip();
    });
    SetSizer(mainSizer);
    Layout();
    Fit();
    PlaceOverOwner();
    ShowAtOnce();

    m_answerDelay.SetOwner(this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { TakeClicks(); }, m_answerDelay.GetId());
    Bind(wxEVT_PAINT, &UserChoiceDialog::OnFirstPaint, this);
    // The owner takes its child windows with it when it goes: the question
    // stays, without an owner, until it is answered.
    if (parent != nullptr)
        parent->Bind(wxEVT_DESTROY, &UserChoiceDialog::OnOwnerDestroyed, this);
}

UserChoiceDialog::~UserChoiceDialog()
{
    if (wxWindow* owner = GetParent())
        owner->Unbind(wxEVT_DESTROY, &UserChoiceDialog::OnOwnerDestroyed, this);
}

bool UserChoiceDialog::AnswersTakeClicks() const
{
    return std::all_of(m_answers.begin(), m_answers.end(), [](const wxButton* answer) { return answer->IsEnabled(); });
}

void UserChoiceDialog::SetAnswerDelay(std::chrono::milliseconds delay)
{
    g_answerDelayMilliseconds = delay.count();
}

std::chrono::milliseconds UserChoiceDialog::GetAnswerDelay()
{
    return std::chrono::milliseconds(g_answerDelayMilliseconds.load());
}

void UserChoiceDialog::PlaceOverOwner()
{
    wxWindow* owner = GetParent();
    if (owner != nullptr && !owner->IsShownOnScreen())
        owner = nullptr;
    const int display = wxDisplay::GetFromWindow(owner != nullptr ? owner : this);
    const wxRect screen = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    const wxRect over = owner != nullptr ? owner->GetScreenRect() : screen;
    SetPosition(GetRect().CentreIn(over).GetPosition());
    KeepOnScreen();
}

void UserChoiceDialog::KeepOnScreen()
{
    const int display = wxDisplay::GetFromWindow(GetParent() != nullptr ? GetParent() : this);
    const wxRect screen = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    const wxRect placed = GetRect();
    const wxPoint whole(std::clamp(placed.x, screen.x, std::max(screen.x, screen.GetRight() + 1 - placed.width)),
                        std::clamp(placed.y, screen.y, std::max(screen.y, screen.GetBottom() + 1 - placed.height)));
    if (whole != placed.GetPosition())
        Move(whole);
}

void UserChoiceDialog::OnFirstPaint(wxPaintEvent& event)
{
    event.Skip();
    if (m_appeared)
        return;
    m_appeared = true;
    const auto delay = GetAnswerDelay();
    if (delay.count() <= 0)
        CallAfter([this] { TakeClicks(); });
    else
        m_answerDelay.StartOnce(static_cast<int>(std::min<long long>(delay.count(), 1'000'000'000)));
}

void UserChoiceDialog::TakeClicks()
{
    for (wxButton* answer : m_answers)
        answer->Enable();
    // The first answer holds the keyboard, as in a dialog whose buttons
    // took clicks from the start.
    if (!m_answers.empty() &&
        std::find(m_answers.begin(), m_answers.end(), FindFocus()) == m_answers.end())
        m_answers.front()->SetFocus();
}

void UserChoiceDialog::OnOwnerDestroyed(wxWindowDestroyEvent& event)
{
    event.Skip();
    wxWindow* owner = GetParent();
    if (owner == nullptr || event.GetEventObject() != owner)
        return;
    owner->Unbind(wxEVT_DESTROY, &UserChoiceDialog::OnOwnerDestroyed, this);
    owner->RemoveChild(this);
    SetParent(nullptr);
}

} // namespace qel
