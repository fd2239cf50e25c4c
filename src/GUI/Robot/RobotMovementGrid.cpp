/*
 * Lays out six arrow buttons and turns mouse input on them into a press callback with a direction
 * and a release callback without one. A press that the callback accepts sets m_pressed. The button
 * coming up ends it, and so does losing the pointer, the mouse capture or the focus, since the
 * button-up event may then never arrive. Destroying the grid during a press also calls the release
 * callback, so what that callback uses must still exist then.
 */
#include "GUI/Robot/RobotMovementGrid.h"

#include <wx/button.h>
#include <wx/gbsizer.h>
#include <wx/sizer.h>

namespace qel {
namespace {

constexpr int ButtonSize = 24;

struct Placement
{
    int row, column;
    wchar_t arrow;
    const char* tip;
    DobotMagicianDirection direction;
};

constexpr wchar_t Left = 0x1F878, Up = 0x1F879, Right = 0x1F87A, Down = 0x1F87B;

// The direction's value is also the button's index in m_buttons: "Up" has value 4, sits at row 0,
// column 1, and is stored in m_buttons[4]. The values 0 to 5 occur once each, so no button
// overwrites another.
const std::array<Placement, 6> Placements{{
    {0, 1, Up, "Up", static_cast<DobotMagicianDirection>(4)},
    {0, 4, Up, "Back", static_cast<DobotMagicianDirection>(0)},
    {1, 0, Left, "Left", static_cast<DobotMagicianDirection>(3)},
    {1, 2, Right, "Right", static_cast<DobotMagicianDirection>(1)},
    {2, 1, Down, "Down", static_cast<DobotMagicianDirection>(5)},
    {2, 4, Down, "Front", static_cast<DobotMagicianDirection>(2)},
}};

} // namespace

RobotMovementGrid::RobotMovementGrid(wxWindow* parent, PressCallback press)
    : RobotMovementGrid(parent, std::move(press), ReleaseCallback{})
{
}

RobotMovementGrid::RobotMovementGrid(wxWindow* parent, PressCallback press, ReleaseCallback release)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE),
      m_press(std::move(press)), m_release(std::move(release))
{
    auto* grid = new wxGridBagSizer(2, 2);
    const wxSize size(ButtonSize, ButtonSize);
    for (const Placement& p : Placements) {
        auto* button = new wxButton(this, wxID_ANY, wxString(p.arrow), wxDefaultPosition, size, wxBU_EXACTFIT);
        button->SetMinSize(size);
        button->SetMaxSize(size);
        button->SetToolTip(p.tip);
        const auto direction = p.direction;
        button->Bind(wxEVT_LEFT_DOWN, [this, direction](wxMouseEvent& e) { OnLeftDown(e, direction); });
        button->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
            // Cleared before the callback, so that a leave or focus loss that follows does not
            // release again. Unlike EndPress, this path calls the callback without looking at the
            // flag.
            m_pressed = false;
            if (m_release)
                m_release();
            e.Skip();
        });
        // Not skipped: wxWidgets expects a window that captures the mouse to handle this event
        // itself.
        button->Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { EndPress(); });
        button->Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) {
            EndPress();
            e.Skip();
        });
        button->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
            EndPress();
            e.Skip();
        });
        m_buttons[static_cast<std::size_t>(direction)] = button;
        grid->Add(button, wxGBPosition(p.row, p.column), wxDefaultSpan, wxALIGN_CENTER);
    }
    // Spacers: the centre of the cross is a button wide, column 3 parts the
    // cross from the Back/Front pair.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 5; ++column) {
            // Six of the 15 cells hold buttons and a grid bag sizer takes one item per cell, so
            // only the other nine get spacers.
            if (grid->FindItemAtPosition(wxGBPosition(row, column)))
                continue;
            wxSize spacer(1, 1);
            if (row == 1 && column == 1)
                spacer = size;
            else if (column == 3)
                spacer = wxSize(16, 16);
            grid->Add(spacer.x, spacer.y, wxGBPosition(row, column));
        }
    auto* box = new wxBoxSizer(wxVERTICAL);
    box->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL);
    SetSizerAndFit(box);
}

RobotMovementGrid::~RobotMovementGrid()
{
    // An arm must not keep moving because its panel closed under the pointer.
    EndPress();
}

void RobotMovementGrid::EnableButtons(bool enable)
{
    for (wxButton* button : m_buttons)
        button->Enable(enable);
}

wxButton* RobotMovementGrid::GetButton(DobotMagicianDirection direction) const
{
    return m_buttons.at(static_cast<std::size_t>(direction));
}

void RobotMovementGrid::OnLeftDown(wxMouseEvent& event, DobotMagicianDirection direction)
{
    // A refused press leaves m_pressed false and the event unskipped, so the native button does
    // not show as pushed. Without a press callback, each press counts as accepted.
    if (m_press && !m_press(direction))
        return;
    m_pressed = true;
    event.Skip();
}

void RobotMovementGrid::EndPress()
{
    if (!m_pressed)
        return;
    // Reset first, so a focus or leave event raised inside the callback finds no press to end.
    m_pressed = false;
    if (m_release)
        m_release();
}

} // namespace qel
