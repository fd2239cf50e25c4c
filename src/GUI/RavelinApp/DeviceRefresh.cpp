/*
 * Passes a refresh request on to the device loader unless the scheduler still holds work.
 */
#include "GUI/RavelinApp/DeviceRefresh.h"

#include "App/Devices/DeviceLoader.h"
#include "GUI/TaskScheduler/TaskSchedulerPanel.h"
#include "RVL/Base/Log.h"

namespace qel {

bool AskForDeviceRefresh(DeviceLoader* loader, const TaskSchedulerPanel* scheduler)
{
    // A null scheduler counts as idle, so a request is not refused for want of one.
    if (scheduler != nullptr && scheduler->CountHeldWork() != 0)
    {
        LogWarning("Cannot refresh devices while tasks are running.");
        return false;
    }
    if (loader == nullptr)
        return false;
    loader->RequestRefresh();
    return true;
}

} // namespace qel
