#include "GUI/Robot/DobotE6MapBuilder.h"

#include <chrono>
#include <future>
#include <optional>

#include <wx/msgdlg.h>
#include <wx/window.h>

#include "GUI/RavelinApp/UserChoiceHook.h"
#include "GUI/Robot/RobotDialogs.h"
#include "GUI/Robot/RobotPanelHost.h"
#include "GUI/WxUtf8.h"
#include "RVL/App/UserChoice/StoppableUserChoice.h"
#include "RVL/Base/Log.h"
#include "RVL/Device/Scanner.h"
#include "RVL/Device/Scanner/Dobot/DobotE6Arm.h"
#include "RVL/Device/Scanner/Dobot/DobotE6Commands.h"
#include "RVL/Device/Scanner/Dobot/DobotE6PlaneMath.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/System/Version.h"

namespace qel {

using namespace std::chrono_literals;

struct DobotE6MapBuilder::Build
{
    wxWindow* parent = nullptr;
    IRobotPanelHost* host = nullptr;
    std::shared_ptr<Scanner> scanner;
    DobotMagicianE6Parameters* parameters = nullptr;
    std::uint64_t generation = 0;
    Callback busy, done;
    StoppedCallback stopped;
    // How its lines in the log begin.
    const char* tag = "[Create Map]";
    std::vector<E6Pose> poses;
    std::weak_ptr<DobotE6MapBuilder*> builder;
    // Taken on the GUI thread when the user started the build: an emergency
    // stop pressed after that ends its moves.
    E6MotionStop began;
    // Shared by the worker, its queued steps and the completion.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    // The move this build started (set by its worker), and the move of an
    // earlier build that may still run when this one starts.
    std::shared_ptr<Move> move;
    std::shared_ptr<Move> earlier;
};

struct DobotE6MapBuilder::Result
{
    std::optional<GridData<ScannerCellState>> map;
    E6Pose base = E6DefaultPlaneOrigin;
    E6Quaternion orientation = E6DefaultPlaneOrientation;
    bool moved = true;
};

struct DobotE6MapBuilder::Move
{
    std::promise<bool> moved; // or what the move threw
    std::future<bool> result = moved.get_future();
    // Set when the worker no longer waits (the build was stopped): the
    // move's questions go, and a move its alarm refused is not sent again.
    std::atomic<bool> stop{false};
    // Set once the driver no longer waits for the arm: the move has ended.
    std::atomic<bool> ended{false};
};

namespace {

bool Connected(Scanner& scanner)
{
    try {
        return scanner.IsConnected();
    } catch (const std::exception& e) {
        LogInfo("Failed to check if Dobot E6 is connected: {}", e.what());
        return false;
    }
}

} // namespace

DobotE6MapBuilder::DobotE6MapBuilder() : DobotE6MapBuilder(Timings{}) {}

DobotE6MapBuilder::DobotE6MapBuilder(Timings timings, std::shared_ptr<E6MotionsInFlight> motions)
    : m_timings(timings), m_motions(std::move(motions)), m_self(std::make_shared<DobotE6MapBuilder*>(this))
{
}

DobotE6MapBuilder::~DobotE6MapBuilder()
{
    Stop();
    m_self.reset();
}

template <class Ready>
bool DobotE6MapBuilder::WaitUntil(const Ready& ready, const std::shared_ptr<std::atomic<bool>>& cancel)
{
    std::unique_lock lock(m_wake->mutex);
    for (;;) {
        if (ready())
            return true;
        if (m_stop.load() || (cancel && cancel->load()))
            return false;
        m_wake->changed.wait_for(lock, m_timings.stopPoll);
    }
}

bool DobotE6MapBuilder::Stopping() const
{
    return m_stop.load() || (m_motions && m_motions->Stopped().load());
}

void DobotE6MapBuilder::Stop()
{
    if (m_worker.joinable()) {
        {
            std::lock_guard lock(m_wake->mutex);
            m_stop = true;
        }
        m_wake->changed.notify_all();
        m_worker.join();
        m_stop = false;
    }
    m_progress.reset();
}

void DobotE6MapBuilder::BuildE6Map(wxWindow* parent, IRobotPanelHost* host, std::shared_ptr<Scanner> scanner,
                                   std::shared_ptr<DobotE6Arm> arm, bool verify,
                                   DobotMagicianE6Parameters* parameters, Callback busy, Callback done,
                                   StoppedCallback stopped)
{
    if (!parameters || !parent || !host)
        return;
    auto build = std::make_shared<Build>();
    build->parent = parent;
    build->host = host;
    build->scanner = std::move(scanner);
    build->parameters = parameters;
    build->busy = std::move(busy);
    build->done = std::move(done);
    build->stopped = std::move(stopped);
    if (arm)
        build->began = arm->BeginMotion(E6NeverStopped);
    const bool showProgress = arm && verify && build->scanner && Connected(*build->scanner);
    Start(build, showProgress, "Creating Map", "Verifying physical reachability of map grid cells...", true,
          &DobotE6MapBuilder::WorkAroundTool);
}

void DobotE6MapBuilder::BuildPointBasedMap(const std::vector<E6Pose>& poses, wxWindow* parent, IRobotPanelHost* host,
                                           std::shared_ptr<Scanner> scanner, std::shared_ptr<DobotE6Arm> arm,
                                           bool verify, DobotMagicianE6Parameters* parameters, Callback busy,
                                           Callback done, StoppedCallback stopped)
{
    if (poses.size() != 3 || !parameters || !parent || !host)
        return;
    auto build = std::make_shared<Build>();
    build->parent = parent;
    build->host = host;
    build->scanner = std::move(scanner);
    build->parameters = parameters;
    build->busy = std::move(busy);
    build->done = std::move(done);
    build->stopped = std::move(stopped);
    build->tag = "[MapBuilder]";
    build->poses = poses;
    if (arm)
        build->began = arm->BeginMotion(E6NeverStopped);
    const bool showProgress = arm && verify && build->scanner && Connected(*build->scanner);
    Start(build, showProgress, "Moving & Creating Map",
          "Moving robot to target plane and calculating reachability map...", false, &DobotE6MapBuilder::WorkOnPlane);
}

void DobotE6MapBuilder::Start(std::shared_ptr<Build> build, bool showProgress, const char* title,
                              const char* message, bool cancellable,
                              void (DobotE6MapBuilder::*work)(std::shared_ptr<Build>))
{
    Stop();
    // The worker of the last build is joined: its move, or the earlier one
    // it was still waiting for, may yet run on the arm.
    if (m_last)
        build->earlier = Running(m_last->move) ? m_last->move : Running(m_last->earlier) ? m_last->earlier : nullptr;
    m_last = build;
    if (build->busy)
        build->busy(true);
    build->generation = ++m_generation;
    build->builder = m_self;
    if (showProgress)
        m_progress = RobotDialogs::Current().Progress(build->parent, title, message, cancellable);
    m_worker = std::thread([this, work, build] {
        StoppableUserChoice questions(m_stop, 10ms, UserChoiceHook::WithdrawLater);
        ThreadTaskEventHandlerScope scope(&questions);
        (this->*work)(build);
    });
}

void DobotE6MapBuilder::Post(const std::shared_ptr<Build>& build, std::function<void()> call)
{
    build->parent->CallAfter([weak = build->builder, call = std::move(call)] {
        if (auto self = weak.lock())
            call();
    });
}

std::shared_ptr<DobotE6MapBuilder::Move> DobotE6MapBuilder::StartMove(std::shared_ptr<Scanner> scanner,
                                                                     std::shared_ptr<DobotE6Arm> arm,
                                                                     const E6Pose& pose, const E6MotionStop& began)
{
    auto move = std::make_shared<Move>();
    // The move may take 25 s. Its thread keeps the arm alive and holds one of
    // the arm holder's motions, so that a stop need not wait for the move
    // while the holder still does.
    std::thread([move, scanner = std::move(scanner), arm = std::move(arm), pose, wake = m_wake, began,
                 motion = m_motions ? m_motions->Begin() : E6MotionsInFlight::Motion()] {
        StoppableUserChoice questions(move->stop, 10ms, UserChoiceHook::WithdrawLater);
        ThreadTaskEventHandlerScope scope(&questions);
        try {
            const E6MotionStop stop = began.WithHolder(move->stop);
            const bool moved = Connected(*scanner) && arm->MoveUserJoint(pose, 70, 70, true, stop);
            if (!moved && stop.ByEmergencyStop())
                LogInfo("[MapBuilder] The emergency stop ended the move to X:{:.1f} Y:{:.1f} Z:{:.1f}.", pose[0],
                        pose[1], pose[2]);
            move->moved.set_value(moved);
        } catch (...) {
            move->moved.set_exception(std::current_exception());
        }
        move->ended = true;
        wake->Notify();
    }).detach();
    return move;
}

bool DobotE6MapBuilder::WaitForMove(const std::shared_ptr<Move>& move)
{
    if (WaitUntil([&] { return move->ended.load(); }, nullptr))
        return true;
    move->stop = true;
    return false;
}

bool DobotE6MapBuilder::Running(const std::shared_ptr<Move>& move)
{
    return move && !move->ended.load();
}

bool DobotE6MapBuilder::EndEarlierMove(const Build& build, DobotE6Arm& arm)
{
    const std::shared_ptr<Move>& earlier = build.earlier;
    if (!Running(earlier))
        return true;
    LogInfo("{} The move of the map build before this one still runs: it is stopped first.", build.tag);
    try {
        if (Connected(*build.scanner))
            (void)arm.SendCommand(DobotE6Command::Stop);
    } catch (const std::exception& e) {
        LogError("{} Failed to stop the move of the map build before this one: {}", build.tag, e.what());
    }
    // Until the driver has seen the arm end that move, however long that
    // takes it: this build's questions and moves would meet it on the arm.
    return WaitUntil([&] { return !Running(earlier); }, nullptr);
}

void DobotE6MapBuilder::EndStopped(const std::shared_ptr<Build>& build)
{
    Post(build, [this, build] {
        if (build->generation != m_generation)
            return;
        m_progress.reset();
        // Told like a preset pose that the stop ended.
        LogError("{} The emergency stop ended the map build: no map was made, and the map stays as it was.",
                 build->tag);
        if (build->stopped)
            build->stopped();
        if (build->busy)
            build->busy(false);
    });
}

void DobotE6MapBuilder::WorkAroundTool(std::shared_ptr<Build> build)
{
    auto result = std::make_shared<Result>();
    std::shared_ptr<DobotE6Arm> arm = DobotE6ArmOf(build->scanner);
    if (!arm) {
        // Not an E6: end like a cancelled build, so the panel is not left busy.
        build->cancel->store(true);
        Post(build, [this, build, result] { Complete(build, result); });
        return;
    }
    if (!EndEarlierMove(*build, *arm))
        return;
    Scanner& scanner = *build->scanner;
    if (Connected(scanner)) {
        try {
            const E6Pose tool = arm->GetToolPose();
            const double pitch = AlignedPitch(tool[4]);
            const E6Pose aligned{tool[0], tool[1], tool[2], 180.0, pitch, 0.0};
            // A stopped build starts no move.
            if (arm->InverseKinematics(aligned) && !Stopping()) {
                build->move = StartMove(build->scanner, arm, aligned, build->began);
                if (!WaitForMove(build->move))
                    return;
                if (build->began.ByEmergencyStop())
                    return EndStopped(build);
                if (!build->move->result.get())
                    LogError("[Create Map] Failed to align orientation to Rx={:.1f}, Ry={:.1f}, Rz=0.0.", 180.0,
                             pitch);
                std::this_thread::sleep_for(m_timings.alignPause);
            }
            if (m_stop.load())
                return;
            // The pose where a stop left the arm is no plane to map.
            if (build->began.ByEmergencyStop())
                return EndStopped(build);
            const E6ArmFeedback feedback = arm->GetFeedback();
            result->base = arm->GetToolPose();
            result->orientation = feedback.toolOrientation;
            const auto& b = result->base;
            const auto& j = feedback.joints;
            LogInfo("[Create Map] Cartesian: X={:.2f}, Y={:.2f}, Z={:.2f} mm | Rx={:.2f}, Ry={:.2f}, Rz={:.2f} | "
                    "Joints: [{:.2f}, {:.2f}, {:.2f}, {:.2f}, {:.2f}, {:.2f}]",
                    b[0], b[1], b[2], b[3], b[4], b[5], j[0], j[1], j[2], j[3], j[4], j[5]);
        } catch (const std::exception& e) {
            LogError("Failed to get current pose from Dobot E6: {}", e.what());
        }
    }
    if (m_stop.load())
        return;
    if (build->began.ByEmergencyStop())
        return EndStopped(build);

    const bool connected = Connected(scanner);
    E6ReachabilityProgress progress;
    if (connected)
        progress = [this, build](int index, int count) { return ProgressStep(build, index, count); };
    const E6ReachabilityRobot robot{[&scanner] { return Connected(scanner); },
                                    [arm](const E6Pose& pose) { return arm->InverseKinematics(pose); }};
    try {
        arm->SetPlane(result->base, result->orientation);
        result->map = BuildReachabilityGrid(result->base, result->orientation, E6MapCellSize, E6MapSize, E6MapSize,
                                            E6MapCentre, E6MapCentre, &robot, progress);
    } catch (const std::exception& e) {
        LogError("[Create Map] Map computation failed: {}", e.what());
    }
    if (m_stop.load())
        build->cancel->store(true);
    // The robot's answers since the stop are no map either.
    else if (build->began.ByEmergencyStop())
        return EndStopped(build);
    Post(build, [this, build, result] { Complete(build, result); });
}

void DobotE6MapBuilder::WorkOnPlane(std::shared_ptr<Build> build)
{
    std::shared_ptr<DobotE6Arm> arm = DobotE6ArmOf(build->scanner);
    if (!arm) {
        build->cancel->store(true);
        Post(build, [this, build, result = std::make_shared<Result>()] { Complete(build, result); });
        return;
    }
    if (!EndEarlierMove(*build, *arm))
        return;
    const auto fit = FitPlaneThroughPoints(build->poses[0], build->poses[1], build->poses[2]);
    if (!fit) {
        Fail(build, "The 3 recorded points are collinear and cannot define a plane.");
        return;
    }
    auto result = std::make_shared<Result>();
    result->base = fit->basePose;
    result->orientation = fit->orientation;
    const E6Pose& b = result->base;

    std::shared_ptr<Scanner> scanner = build->scanner;
    std::array<double, 6> joints{};
    bool reachable = false;
    try {
        reachable = Connected(*scanner) && arm->InverseKinematicsNear(b, joints);
    } catch (const std::exception& e) {
        LogError("[MapBuilder] Inverse kinematics failed: {}", e.what());
    }
    if (!reachable) {
        LogInfo("[MapBuilder] Target BasePose: X:{:.1f} Y:{:.1f} Z:{:.1f} Rx:{:.2f} Ry:{:.2f} Rz:{:.2f} is UNREACHABLE!",
                b[0], b[1], b[2], b[3], b[4], b[5]);
        Fail(build, "The robot cannot reach the target position on the calculated plane.\n\nThe robot will remain in "
                    "its current position. Please select reachable calibration points.");
        return;
    }
    LogInfo("[MapBuilder] Target BasePose is reachable: X:{:.1f} Y:{:.1f} Z:{:.1f} Rx:{:.2f} Ry:{:.2f} Rz:{:.2f} -> "
            "Joints: [{:.2f}, {:.2f}, {:.2f}, {:.2f}, {:.2f}, {:.2f}]",
            b[0], b[1], b[2], b[3], b[4], b[5], joints[0], joints[1], joints[2], joints[3], joints[4], joints[5]);

    if (Stopping())
        return;
    build->move = StartMove(scanner, arm, b, build->began);
    const std::shared_ptr<Move>& move = build->move;

    try {
        arm->SetPlane(result->base, result->orientation);
        result->map = BuildReachabilityGrid(result->base, result->orientation, E6MapCellSize, E6MapSize, E6MapSize,
                                            E6MapCentre, E6MapCentre, nullptr, {});
    } catch (const std::exception& e) {
        LogError("[MapBuilder] Map computation failed: {}", e.what());
    }
    if (!WaitForMove(move))
        return;
    try {
        result->moved = move->result.get();
    } catch (const std::exception& e) {
        LogError("[MapBuilder] Movement error: {}", e.what());
        result->moved = false;
    } catch (...) {
        LogError("[MapBuilder] Movement error: unknown");
        result->moved = false;
    }
    if (m_stop.load())
        build->cancel->store(true);
    // Not a failed move, though the stop failed it: the plane is not mapped.
    else if (build->began.ByEmergencyStop())
        return EndStopped(build);
    Post(build, [this, build, result] { Complete(build, result); });
}

void DobotE6MapBuilder::Fail(const std::shared_ptr<Build>& build, const std::string& message)
{
    // The robot's answers after a stop say nothing of the plane.
    if (build->began.ByEmergencyStop())
        return EndStopped(build);
    Post(build, [this, build, message] {
        if (build->generation != m_generation)
            return;
        m_progress.reset();
        if (build->busy)
            build->busy(false);
        RobotDialogs::Current().Message(build->parent, FromUtf8(message),
                                        FromUtf8(GetProductName()), wxOK | wxICON_ERROR);
    });
}

bool DobotE6MapBuilder::ProgressStep(const std::shared_ptr<Build>& build, int index, int count)
{
    if (m_stop.load() || build->cancel->load() || build->began.ByEmergencyStop())
        return false;
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> future = answer->get_future();
    Post(build, [this, build, index, count, answer] {
        answer->set_value(GuiProgressStep(*build, index, count));
        m_wake->Notify();
    });
    if (!WaitUntil([&] { return future.wait_for(0s) == std::future_status::ready; }, build->cancel))
        return false;
    return future.get();
}

bool DobotE6MapBuilder::GuiProgressStep(const Build& build, int index, int count)
{
    if (build.generation != m_generation || m_stop.load() || build.cancel->load() || build.began.ByEmergencyStop())
        return false;
    if (!m_progress)
        // Without verification the robot check ends before its first cell.
        return false;
    const int value = count < 1 ? 0 : index * 100 / count;
    if (m_progress->Update(value))
        return true;
    build.cancel->store(true);
    return false;
}

void DobotE6MapBuilder::Complete(const std::shared_ptr<Build>& build, const std::shared_ptr<Result>& result)
{
    if (build->generation != m_generation)
        return;
    m_progress.reset();
    if (!result->moved && !build->cancel->load()) {
        RobotDialogs::Current().Message(nullptr, "Failed to move the robot to the target plane position.",
                                        FromUtf8(GetProductName()), wxOK | wxICON_ERROR);
        build->cancel->store(true);
    }
    // A computation that failed stores nothing, like a cancelled build.
    const bool store = !build->cancel->load() && result->map.has_value();
    if (store && build->done)
        build->done(true);
    if (build->busy)
        build->busy(false);
    if (!store)
        return;
    DobotMagicianE6Parameters& parameters = *build->parameters;
    parameters.cellStates = *result->map;
    parameters.heights.Resize(0, 0, 0);
    parameters.originPose = result->base;
    parameters.orientation = result->orientation;
    build->host->ShowReachabilityMap(parameters.cellStates);
}

} // namespace qel
