#include "RVL/App/UserChoice/UserChoice.h"

#include "RVL/Base/Error.h"

#include <utility>

namespace qel {

namespace {

UserChoiceCallback& CallbackSlot()
{
    static UserChoiceCallback callback;
    return callback;
}

thread_local TaskEventHandler* t_taskEventHandler = nullptr;
thread_local std::shared_ptr<const std::atomic<bool>> t_withdrawn;

} // namespace

std::int32_t AskForUserChoice(const UserChoiceRequest& request)
{
    const UserChoiceCallback& callback = CallbackSlot();
    if (!callback)
        throw Error("input is required but no callback was set");
    if (t_taskEventHandler)
        return t_taskEventHandler->OnUserChoice(request);
    return callback(request);
}

std::int32_t TaskEventHandler::OnUserChoice(const UserChoiceRequest& request)
{
    return CallbackSlot()(request);
}

void SetUserChoiceCallback(UserChoiceCallback callback)
{
    // Swap, then let the old callable die here rather than inside the slot.
    UserChoiceCallback old = std::exchange(CallbackSlot(), std::move(callback));
}

void SetThreadUserChoiceWithdrawn(std::shared_ptr<const std::atomic<bool>> withdrawn)
{
    t_withdrawn = std::move(withdrawn);
}

std::shared_ptr<const std::atomic<bool>> GetThreadUserChoiceWithdrawn()
{
    return t_withdrawn;
}

void SetThreadTaskEventHandler(TaskEventHandler* handler)
{
    t_taskEventHandler = handler;
}

std::int32_t PostTaskEvent(TaskEvent event, std::int32_t value)
{
    if (!t_taskEventHandler)
        return static_cast<std::int32_t>(TaskEventResponse::Default);
    return static_cast<std::int32_t>(t_taskEventHandler->OnTaskEvent(event, value));
}

} // namespace qel
