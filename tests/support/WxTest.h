#pragma once

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/thread.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "Display.h"
#include "ToolkitAssertions.h"

// The screen of the test program's X server in logical pixels; a test
// folder's SCREEN file gives its program another (tests/CMakeLists.txt).
#ifndef RVL_TEST_SCREEN_WIDTH
#define RVL_TEST_SCREEN_WIDTH 1280
#endif
#ifndef RVL_TEST_SCREEN_HEIGHT
#define RVL_TEST_SCREEN_HEIGHT 1024
#endif

namespace qel::test {

// The test program's application. It hands out its queued events for a
// second at most a call. On a starved CPU, threads may queue events (a task
// count that lays out and redraws a frame with OpenGL views) faster than one
// can be handled; the toolkit's own loop would then never return, neither to
// a test's wait nor to the X server's events and timers. What is left stays
// queued, and the toolkit's idle source stays on while anything is.
class BoundedEventsApp : public wxApp
{
public:
    void ProcessPendingEvents() override
    {
        if (!m_bDoPendingEventProcessing)
            return;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        for (;;)
        {
            wxEvtHandler* handler = nullptr;
            {
                wxCriticalSectionLocker lock(m_handlersWithPendingEventsLocker);
                if (m_handlersWithPendingEvents.IsEmpty())
                    break;
                handler = m_handlersWithPendingEvents[0];
            }
            // Handles one event, and leaves the list once it has no more.
            handler->ProcessPendingEvents();
            if (std::chrono::steady_clock::now() >= end)
                break;
        }
        // Handlers held back by a selective yield get their turn next time,
        // as the toolkit's own loop does it.
        wxCriticalSectionLocker lock(m_handlersWithPendingEventsLocker);
        if (!m_handlersWithPendingDelayedEvents.IsEmpty())
        {
            WX_APPEND_ARRAY(m_handlersWithPendingEvents, m_handlersWithPendingDelayedEvents);
            m_handlersWithPendingDelayedEvents.Clear();
        }
    }
};

// Base of the tests of wx windows: one private X server and one wx
// application for the whole test program, started on the main thread.
// A toolkit assertion fails the running test, from whatever thread, where
// the toolkit would show a dialog that nobody answers and the program would
// hang until its time-out.
class WxTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (display)
            return;
        // From the toolkit's start to the program's end, between tests too.
        programAssertions = new FailOnToolkitAssertions;
        display = std::make_unique<Display>(RVL_TEST_SCREEN_WIDTH, RVL_TEST_SCREEN_HEIGHT);
        if (!display->Ok())
            return;
        wxApp::SetInstance(new BoundedEventsApp);
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        started = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
    }

    void SetUp() override
    {
        RVL_REQUIRE_DISPLAY(*display);
        if (!started)
            GTEST_FAIL() << "wx did not start on " << display->Name();
    }

    // Runs what the toolkit has queued: events, idle handlers, paints.
    static void Pump()
    {
        for (int i = 0; i < 5; ++i)
        {
            wxTheApp->ProcessPendingEvents();
            wxTheApp->ProcessIdle();
            Dispatch();
        }
    }

    // Handles the toolkit's queued events, for a second at most. On a
    // starved CPU the queue may never run dry (a window with OpenGL views
    // that takes longer to draw than the next redraw takes to be asked for),
    // and a wait must still get to look at its condition and its deadline.
    static void Dispatch()
    {
        std::unique_ptr<wxEventLoopBase> temporary;
        std::unique_ptr<wxEventLoopActivator> activated;
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        if (loop == nullptr)
        {
            temporary = std::make_unique<wxGUIEventLoop>();
            activated = std::make_unique<wxEventLoopActivator>(temporary.get());
            loop = temporary.get();
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (loop->Pending() && std::chrono::steady_clock::now() < end)
            loop->Dispatch();
    }

    // Pumps until `done` holds, at most `limit`.
    static bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;)
        {
            Pump();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // The server and the application live until the program ends: wx cannot
    // be started twice in one process.
    static inline std::unique_ptr<Display> display;
    static inline bool started = false;

private:
    // Never undone: the toolkit lives as long.
    static inline FailOnToolkitAssertions* programAssertions = nullptr;
    // Each test's own, for as long as its fixture lives: a handler a test
    // set and left behind goes with that test.
    FailOnToolkitAssertions m_toolkitAssertions;
};

} // namespace qel::test
