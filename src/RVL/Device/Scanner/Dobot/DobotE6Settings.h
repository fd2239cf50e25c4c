#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "RVL/Device/Scanner/Dobot/DobotAlarmTable.h"

namespace qel {

// Where the E6 controller is and how long the driver waits for it. The
// defaults are the controller's factory address and ports and the timings
// the arm needs; tests replace them with a loopback peer and short waits.
struct DobotE6Settings
{
    std::string host = "192.168.5.1";
    std::string dashboardPort = "29999";
    std::string feedbackPort = "30004";

    // Limit of every dashboard write and reply.
    float dashboardTimeoutSeconds = 30.0f;
    // Limit of one feedback read; a stopped reader ends within it.
    float feedbackReadTimeoutSeconds = 0.5f;
    // Wait before the feedback port is tried again after a refused connection.
    std::chrono::milliseconds feedbackRetryPause{1000};
    // Wait after the feedback connection broke, so that a dead controller
    // is not hammered with reconnections.
    std::chrono::milliseconds feedbackErrorPause{100};

    // Settling times of the alarm-clearing sequence.
    std::chrono::milliseconds clearErrorPause{500};
    std::chrono::milliseconds stopPause{200};
    std::chrono::milliseconds powerOnPause{1000};
    std::chrono::milliseconds enablePause{500};

    std::vector<std::string> alarmTablePaths = DefaultDobotAlarmTablePaths();
};

} // namespace qel
