#pragma once

namespace qel {

// Implemented by positioners that can be stopped at once (the robot arms);
// the application finds them by casting registered devices to this.
class IEmergencyStop
{
public:
    virtual ~IEmergencyStop() = default;
    virtual void EmergencyStop() = 0;
};

} // namespace qel
