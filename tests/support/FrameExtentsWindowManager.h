#pragma once

#include <atomic>
#include <thread>

namespace qel::test {

// The part of a window manager that a program's first window waits for, on
// the test's X server: it says it gives windows their border widths on
// request (_NET_REQUEST_FRAME_EXTENTS), and answers each request as common
// window managers do, with a configure notice of the window's place and
// size and then the widths (_NET_FRAME_EXTENTS: none, or those it is given,
// as a desktop's title bar and borders take them). It manages nothing
// else: windows map and move as without a window manager, and no frame is
// drawn. Another X client, it answers from a thread of its own, as soon as
// asked.
class FrameExtentsWindowManager
{
public:
    // The widths of a frame's sides, in the screen's pixels.
    struct Extents
    {
        long left = 0, right = 0, top = 0, bottom = 0;
    };

    FrameExtentsWindowManager();
    explicit FrameExtentsWindowManager(Extents extents);
    ~FrameExtentsWindowManager();
    FrameExtentsWindowManager(const FrameExtentsWindowManager&) = delete;
    FrameExtentsWindowManager& operator=(const FrameExtentsWindowManager&) = delete;

    bool Ok() const { return m_display != nullptr; }
    // The requests answered so far.
    int Answered() const { return m_answered.load(); }

private:
    void Serve();

    void* m_display = nullptr;
    unsigned long m_checkWindow = 0;
    const Extents m_extents;
    int m_stop[2] = {-1, -1};
    std::atomic<int> m_answered{0};
    std::thread m_thread;
};

} // namespace qel::test
