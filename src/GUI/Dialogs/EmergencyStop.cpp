/*
 * Asks each registered device that offers a stop to stop, and keeps two process-wide settings
 * beside that: a follow-up action and an offered flag. Press reads the follow-up but not the flag,
 * which only serves windows deciding whether to show a button.
 */
#include "GUI/Dialogs/EmergencyStop.h"

#include <exception>
#include <utility>

#include <fmt/format.h>

#include "RVL/Base/Log.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/IEmergencyStop.h"
#include "RVL/Device/LegacyDevice.h"

namespace qel {

namespace {

std::function<void()>& FollowUp()
{
    static std::function<void()> followUp;
    return followUp;
}

bool& OfferedFlag()
{
    static bool offered = false;
    return offered;
}

} // namespace

int EmergencyStop::Press(const ReportFailure& reportFailure)
{
    int stopped = 0;
    std::string failures;
    {
        // Held for the whole loop and released before the follow-up and the report, so neither
        // runs with the registry locked by this call.
        auto lock = DeviceRegistry::LockShared();
        for (auto it = DeviceRegistry::Begin(); it != DeviceRegistry::End(); ++it)
        {
            // The cast also gives null for an empty entry, so the model name below is read only
            // from a real device.
            auto* stoppable = dynamic_cast<IEmergencyStop*>(it->second.get());
            if (stoppable == nullptr)
                continue;
            // One arm that fails to take the stop must not leave the
            // others moving: every arm is asked before anything is said.
            try
            {
                stoppable->EmergencyStop();
                ++stopped;
            }
            catch (const std::exception& e)
            {
                LogError("Emergency stop failed on {}: {}", it->second->model, e.what());
                // Each failure starts its own line, ready to be appended to the report's heading.
                failures += fmt::format("\n{}: {}", it->second->model, e.what());
            }
        }
        LogInfo("Emergency stop command sent to {} device(s)", stopped);
    }
    // A copy: what follows may set another follow-up.
    if (const auto followUp = FollowUp())
        followUp();
    if (!failures.empty() && reportFailure)
        reportFailure("The emergency stop did not reach every device:" + failures);
    return stopped;
}

void EmergencyStop::SetFollowUp(std::function<void()> followUp)
{
    FollowUp() = std::move(followUp);
}

void EmergencyStop::SetOffered(bool offered)
{
    OfferedFlag() = offered;
}

bool EmergencyStop::IsOffered()
{
    return OfferedFlag();
}

} // namespace qel
