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

} // namespace

std::int32_t AskForUserChoice(const UserChoiceRequest& request)
{
    const UserChoiceCallback& callback = CallbackSlot();
    if (!callback)
        throw Error("input is required but no callback was set");
    return callback(request);
}

void SetUserChoiceCallback(UserChoiceCallback callback)
{
    // Swap, then let the old callable die here rather than inside the slot.
    UserChoiceCallback old = std::exchange(CallbackSlot(), std::move(callback));
}

void SetThreadTaskEventHandler(TaskEventHandler* handler)
{
    t_taskEventHandler = handler;
}

std::int32_t PostTaskEvent(TaskEvent event)
{
    if (!t_taskEventHandler)
        return static_cast<std::int32_t>(TaskEventResponse::Default);
    return static_cast<std::int32_t>(t_taskEventHandler->OnTaskEvent(event));
}

} // namespace qel
