#pragma once

#include <array>
#include <functional>

#include <wx/panel.h>

#include "RVL/Device/Scanner/Dobot/DobotMagician.h"

class wxButton;
class wxMouseEvent;

namespace qel {

// Six jog buttons that move an arm while one is held. It knows nothing of
// the arm: a press calls the press callback with the direction (false keeps
// the press from the button), and the end of the press calls the release
// callback once.
class RobotMovementGrid : public wxPanel
{
public:
    using PressCallback = std::function<bool(DobotMagicianDirection)>;
    using ReleaseCallback = std::function<void()>;

    RobotMovementGrid(wxWindow* parent, PressCallback press, ReleaseCallback release);
    RobotMovementGrid(wxWindow* parent, PressCallback press);
    ~RobotMovementGrid() override;

    void EnableButtons(bool enable);
    // In the order Back, Right, Front, Left, Up, Down (direction values).
    wxButton* GetButton(DobotMagicianDirection direction) const;

private:
    void OnLeftDown(wxMouseEvent& event, DobotMagicianDirection direction);
    // Ends a press that started a motion, whatever ended it: the button's
    // release, a lost capture, the pointer leaving, the focus moving away.
    void EndPress();

    PressCallback m_press;
    ReleaseCallback m_release;
    std::array<wxButton*, 6> m_buttons{};
    bool m_pressed = false;
};

} // namespace qel
