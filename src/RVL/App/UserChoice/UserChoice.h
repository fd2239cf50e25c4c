#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace qel {

// A question for the user, asked from any thread. It only refers to its
// texts: the asker keeps them alive until AskForUserChoice returns.
struct UserChoiceRequest
{
    std::string_view title;
    std::string_view message; // paragraphs are separated by an empty line
    std::vector<std::string_view> choices;
};

using UserChoiceCallback = std::function<std::int32_t(const UserChoiceRequest&)>;

// Index of the chosen entry in request.choices, from the installed callback;
// on a thread with a task-event handler the handler passes the question on.
// Throws Error when no callback is installed.
std::int32_t AskForUserChoice(const UserChoiceRequest& request);

// Installed once during start-up, before any worker thread can ask: the slot
// has no lock. An empty callback empties it.
void SetUserChoiceCallback(UserChoiceCallback callback);

// A thread that asks on behalf of someone who may stop waiting for the
// answer sets, for the time of its question, the flag that this someone
// sets on withdrawing it (null: nobody can). Whoever shows questions looks
// at it right before one goes on screen, after every withdrawal that came
// earlier: a withdrawal that finds nothing to take off the screen yet still
// keeps the question off it.
void SetThreadUserChoiceWithdrawn(std::shared_ptr<const std::atomic<bool>> withdrawn);
std::shared_ptr<const std::atomic<bool>> GetThreadUserChoiceWithdrawn();

// What code running inside a scan task tells its scheduler entry.
enum class TaskEvent : std::int32_t
{
    Started = 1,
    Finished = 2,
    MoveBoardDown = 3,       // second pass of an interleaved scan
    RotateProbe = 4,         // second pass, probe turned by 90 degrees
    RestoreSetup = 5,        // put board and probe back after the second pass
    PositionUnreachable = 6,
};

// The answer to a task event; other values may come from a handler.
enum class TaskEventResponse : std::int32_t
{
    GoOn = 0,
    Default = 1,
    Declined = 2,
};

class TaskEventHandler
{
public:
    virtual ~TaskEventHandler() = default;
    // `value` is what the poster tells along with the event; 0 when the
    // event needs nothing more.
    virtual TaskEventResponse OnTaskEvent(TaskEvent event, std::int32_t value) = 0;
    // A question asked on the handler's thread (AskForUserChoice, with a
    // callback installed). The default asks the installed callback right
    // here; a handler that can end the wait for the answer takes it over.
    virtual std::int32_t OnUserChoice(const UserChoiceRequest& request);
};

// The calling thread's handler (not owned; null clears it). It must outlive
// every event posted and every question asked through it.
void SetThreadTaskEventHandler(TaskEventHandler* handler);

// The answer of the calling thread's handler to the event and its value, or
// 1 (the default) on a thread that runs no task.
std::int32_t PostTaskEvent(TaskEvent event, std::int32_t value);

} // namespace qel
