#include "GUI/Robot/DobotE6ArmRelease.h"

#include <wx/app.h>

#include "RVL/Base/Log.h"
#include "RVL/Device/Scanner.h"

namespace qel {
namespace {

constexpr int PollMilliseconds = 50;

} // namespace

void DobotE6ArmRelease::Start(std::shared_ptr<Scanner> scanner, std::unique_lock<std::timed_mutex> lock,
                              std::shared_ptr<E6MotionsInFlight> motions, std::chrono::milliseconds limit)
{
    auto* release = new DobotE6ArmRelease(std::move(scanner), std::move(lock), std::move(motions), limit);
    if (!release->m_motions || release->m_motions->None()) {
        release->Release();
        delete release;
        return;
    }
    LogInfo("Dobot E6 is still moving: it stays connected and reserved until its move has ended.");
    release->wxTimer::Start(PollMilliseconds);
}

DobotE6ArmRelease::DobotE6ArmRelease(std::shared_ptr<Scanner> scanner, std::unique_lock<std::timed_mutex> lock,
                                     std::shared_ptr<E6MotionsInFlight> motions, std::chrono::milliseconds limit)
    : m_scanner(std::move(scanner)), m_lock(std::move(lock)), m_motions(std::move(motions)), m_limit(limit),
      m_deadline(std::chrono::steady_clock::now() + limit)
{
}

void DobotE6ArmRelease::Notify()
{
    const bool ended = m_motions->None();
    if (!ended && std::chrono::steady_clock::now() < m_deadline)
        return;
    wxTimer::Stop();
    if (!ended) {
        // Questions the motions still wait on go with them.
        m_motions->GiveUp();
        LogWarning("Dobot E6 did not report the end of its move within {:.1f} s; it is given back now.",
                   std::chrono::duration<double>(m_limit).count());
    }
    Release();
    // Not from inside the timer's own notification.
    wxTheApp->CallAfter([this] { delete this; });
}

void DobotE6ArmRelease::Release()
{
    if (m_scanner) {
        try {
            m_scanner->Disconnect();
        } catch (const std::exception& e) {
            LogInfo("Failed to disconnect Dobot E6: {}", e.what());
        }
    }
    if (m_lock.owns_lock())
        m_lock.unlock();
    m_scanner.reset();
}

} // namespace qel
