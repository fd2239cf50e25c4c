#pragma once

#include "GUI/Graphics/InteractiveWindow.h"
#include "GlWindowTest.h"
#include "RVL/Graphics/Vector.h"

#include <boost/signals2/connection.hpp>

namespace qel::test {

// One element hosted in an interactive window with the application's
// background, reached by the mouse through the window's routing.
class HostedElementTest : public GlWindowTest
{
protected:
    // The window, of the given client size, before its element is added.
    void MakeWindow(int width, int height)
    {
        window = new InteractiveWindow(Frame(width, height));
        window->SetBackgroundTop({0.0f, 70 / 255.0f, 120 / 255.0f, 1.0f});
        window->SetBackgroundBottom({0.0f, 0.0f, 64 / 255.0f, 1.0f});
    }

    // Fills the window with the element and returns once it has been painted.
    void ShowWith(IEntity* element)
    {
        window->AddElement(element, 1, 0);
        connection = window->renderedSignal.connect([this](float) { ++renders; });
        frame->Show();
        ASSERT_TRUE(PumpUntil([&] { return renders > 0; })) << "the window was never painted";
    }

    void Mouse(wxEventType type, Vector<float, 2> at)
    {
        wxMouseEvent event(type);
        event.m_x = static_cast<int>(at.x);
        event.m_y = static_cast<int>(at.y);
        event.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(event);
    }

    InteractiveWindow* window = nullptr;
    int renders = 0;
    boost::signals2::scoped_connection connection;
};

} // namespace qel::test
