#pragma once

namespace qel {

class DeviceLoader;
class TaskSchedulerPanel;

// Asks the loader for a full device pass with VISA. Refused, and logged,
// while the scheduler holds work: queued runs, or a continuous run armed in
// the moment between two passes, whose next pass a pending refresh would
// refuse. Whether the refresh was asked for.
bool AskForDeviceRefresh(DeviceLoader* loader, const TaskSchedulerPanel* scheduler);

} // namespace qel
