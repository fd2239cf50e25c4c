#include "RVL/App/Task/Task.h"

#include <algorithm>
#include <cmath>

#include "RVL/Base/Error.h"

namespace qel {

Task::Task() : m_status(std::make_shared<const DisplayStatus>()) {}

Task::~Task() = default;

void Task::Finish(bool) {}

bool Task::GetProgress(float& progress)
{
    if (!m_hasProgress.load(std::memory_order_acquire))
        return false;
    progress = m_progress.load(std::memory_order_relaxed);
    return true;
}

void Task::Run()
{
    if (!LockResources())
    {
        // Whatever was obtained is given back before the caller hears of it.
        ReleaseResources();
        throw Error("The devices of this task are in use and could not be locked.");
    }
    while (Step())
    {
    }
    ReleaseResources();
}

void Task::SetProgress(float progress)
{
    if (!std::isnan(progress))
        progress = std::clamp(progress, 0.0f, 1.0f);
    m_progress.store(progress, std::memory_order_relaxed);
    m_hasProgress.store(true, std::memory_order_release);
}

void Task::SetDisplayStatus(std::string_view text, std::int32_t kind)
{
    if (text.empty() && m_blank)
        return;
    m_blank = text.empty();
    Publish(text, kind);
}

void Task::ClearDisplayStatus()
{
    if (m_blank)
        return;
    m_blank = true;
    Publish({}, 0);
}

Task::DisplayStatus Task::GetDisplayStatus() const
{
    return *m_status.load(std::memory_order_acquire);
}

void Task::Publish(std::string_view text, std::int32_t kind)
{
    m_status.store(std::make_shared<const DisplayStatus>(DisplayStatus{std::string(text), kind}),
                   std::memory_order_release);
    m_changed();
}

} // namespace qel
