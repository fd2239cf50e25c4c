#include "GUI/Robot/DobotE6ArmRelease.h"

#include <wx/app.h>

#include "RVL/Base/Log.h"
#include "RVL/Device/Scanner.h"

namespace qel {
namespace {

constexpr int PollMilliseconds = 50;

} // namespace

void DobotE6ArmRelease::Start(std::shared_ptr<Scanner> scanner, std::unique_lock<std::timed_mutex> lock,
                              std::shared_ptr<E6MotionsInFlight> motions)
{
    auto* release = new DobotE6ArmRelease(std::move(scanner), std::move(lock), std::move(motions));
    if (!release->m_motions || release->m_motions->None()) {
        release->Release();
        delete release;
        return;
    }
    LogInfo("Dobot E6 is still moving: it stays connected and reserved until its move has ended.");
    release->wxTimer::Start(PollMilliseconds);
}

DobotE6ArmRelease::DobotE6ArmRelease(std::shared_ptr<Scanner> scanner, std::unique_lock<std::timed_mutex> lock,
                                     std::shared_ptr<E6MotionsInFlight> motions)
    : m_scanner(std::move(scanner)), m_lock(std::move(lock)), m_motions(std::move(motions))
{
}

void DobotE6ArmRelease::Notify()
{
    if (!m_motions->None())
        return;
    wxTimer::Stop();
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
