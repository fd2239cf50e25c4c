#pragma once

#include <cstdint>

namespace qel {

// Implemented by positioners that can be stopped at once (the robot arms);
// the application finds them by casting registered devices to this.
class IEmergencyStop
{
public:
    virtual ~IEmergencyStop() = default;
    virtual void EmergencyStop() = 0;
    // A mark of the emergency stops pressed so far, whether or not they
    // reached the arm; any thread. A scan takes it when the user starts it
    // and hands it to the device (Scanner::BeginScan): a stop pressed since
    // then ends that scan.
    virtual std::uint64_t StopMark() const = 0;
};

} // namespace qel
