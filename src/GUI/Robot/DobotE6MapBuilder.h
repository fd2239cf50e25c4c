#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "RVL/Device/Scanner/Dobot/DobotE6Geometry.h"
#include "RVL/Device/Scanner/Dobot/DobotE6MotionStop.h"
#include "RVL/Device/Scanner/Dobot/DobotE6MoveWatch.h"

class wxWindow;

namespace qel {

class DobotE6Arm;
class DobotMagicianE6Parameters;
class IRobotPanelHost;
class RobotProgress;
class Scanner;

// Builds the E6 reachability map on a worker thread and, back on the GUI
// thread, stores it with its plane into the parameters and the host's
// canvas. One build at a time: a new one stops and joins the last, whose
// late results are dropped by their generation.
//
// Callbacks: busy(true) when a build starts; exactly once at its end
// done(true) when the map was stored, or stopped() when an emergency stop
// pressed since the build started ended it (nothing stored, the arm's plane
// as the build left it), then busy(false). A build overtaken by a newer one
// ends without callbacks.
//
// The arm's moves run on threads of their own, each counted among the
// motions in flight of whoever holds the arm: a stop ends the build at once
// and leaves a move to end on the arm, which its holder keeps until then.
// A build started meanwhile first stops that move at the controller and
// sends nothing before it has ended: the arm runs one motion at a time.
class DobotE6MapBuilder
{
public:
    using Callback = std::function<void(bool)>;
    using StoppedCallback = std::function<void()>;

    struct Timings
    {
        std::chrono::milliseconds alignPause{50};
        // How often a worker waiting for the GUI looks at the stop flag.
        std::chrono::milliseconds stopPoll{50};
    };

    DobotE6MapBuilder();
    explicit DobotE6MapBuilder(Timings timings, std::shared_ptr<E6MotionsInFlight> motions = {});
    ~DobotE6MapBuilder();
    DobotE6MapBuilder(const DobotE6MapBuilder&) = delete;
    DobotE6MapBuilder& operator=(const DobotE6MapBuilder&) = delete;

    // Around the arm's current tool pose. `verify`: let the robot check the
    // border cells, with a progress dialog.
    void BuildE6Map(wxWindow* parent, IRobotPanelHost* host, std::shared_ptr<Scanner> scanner,
                    std::shared_ptr<DobotE6Arm> arm, bool verify, DobotMagicianE6Parameters* parameters, Callback busy,
                    Callback done, StoppedCallback stopped = {});
    // On the plane through three recorded tool poses; the arm moves onto it.
    void BuildPointBasedMap(const std::vector<E6Pose>& poses, wxWindow* parent, IRobotPanelHost* host,
                            std::shared_ptr<Scanner> scanner, std::shared_ptr<DobotE6Arm> arm, bool verify,
                            DobotMagicianE6Parameters* parameters, Callback busy, Callback done,
                            StoppedCallback stopped = {});

    // Stops and joins a running worker; questions it is waiting on are
    // answered as closed and taken off the screen, so the join always ends.
    // A move the worker started goes on to its end, unless the next build
    // stops it.
    void Stop();

    bool IsRunning() const { return m_worker.joinable(); }

private:
    struct Build;
    struct Result;
    struct Move;
    // Wakes a worker waiting for the GUI or its move as soon as either
    // answers or a stop is asked; shared with the detached move thread.
    struct Wake
    {
        std::mutex mutex;
        std::condition_variable changed;
        void Notify()
        {
            { std::lock_guard lock(mutex); }
            changed.notify_all();
        }
    };
    // This build is stopped, or whoever holds the arm is done with it: no
    // move may begin.
    bool Stopping() const;
    template <class Ready>
    bool WaitUntil(const Ready& ready, const std::shared_ptr<std::atomic<bool>>& cancel);

    void Start(std::shared_ptr<Build> build, bool verify, const char* title, const char* message, bool cancellable,
               void (DobotE6MapBuilder::*work)(std::shared_ptr<Build>));
    // A move started and not yet ended.
    static bool Running(const std::shared_ptr<Move>& move);
    // Stops at the controller the move of an earlier build that may still
    // run, and waits until it has ended; false when this build was stopped
    // meanwhile.
    bool EndEarlierMove(const Build& build, DobotE6Arm& arm);
    // Ends the build that an emergency stop ended, without a map.
    void EndStopped(const std::shared_ptr<Build>& build);
    void WorkAroundTool(std::shared_ptr<Build> build);
    void WorkOnPlane(std::shared_ptr<Build> build);
    bool ProgressStep(const std::shared_ptr<Build>& build, int index, int count);
    bool GuiProgressStep(const Build& build, int index, int count);
    void Complete(const std::shared_ptr<Build>& build, const std::shared_ptr<Result>& result);
    void Fail(const std::shared_ptr<Build>& build, const std::string& message);
    void Post(const std::shared_ptr<Build>& build, std::function<void()> call);
    // `began`: the stop the build took when it started, so that an emergency
    // stop pressed since ends the move.
    std::shared_ptr<Move> StartMove(std::shared_ptr<Scanner> scanner, std::shared_ptr<DobotE6Arm> arm,
                                    const E6Pose& pose, const E6MotionStop& began);
    // Waits for the move, or for a stop (false), which also keeps the move
    // from being sent again after an alarm.
    bool WaitForMove(const std::shared_ptr<Move>& move);

    const Timings m_timings;
    const std::shared_ptr<E6MotionsInFlight> m_motions;
    std::thread m_worker;
    std::atomic<bool> m_stop{false};
    std::shared_ptr<Wake> m_wake = std::make_shared<Wake>();
    std::unique_ptr<RobotProgress> m_progress;
    // The build that ran last; its worker is joined before it is looked at.
    std::shared_ptr<Build> m_last;
    std::uint64_t m_generation = 0;
    // Calls queued to the parent window check it before touching the builder.
    std::shared_ptr<DobotE6MapBuilder*> m_self;
};

} // namespace qel
