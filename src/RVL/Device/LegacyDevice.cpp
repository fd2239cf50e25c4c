/*
 * Probes a device by a trial connection, also calling Disconnect after a failed Connect, and keeps
 * an existing connection.
 */
#include "RVL/Device/LegacyDevice.h"

#include <exception>

namespace qel {

bool LegacyDevice::CheckConnection()
{
    if (IsConnected())
        return true;
    bool connected = false;
    try {
        connected = Connect();
    } catch (const std::exception&) {
        connected = false;
    }
    try {
        Disconnect();
    } catch (const std::exception&) {
    }
    return connected;
}

} // namespace qel
