#include "RVL/Device/Analyzer/Harogic/HarogicStatus.h"

#include <stdexcept>
#include <string>

namespace qel {

bool HarogicIsWarning(std::int32_t s)
{
    return (s >= -1003 && s <= -1000) || s == -100 || (s >= -41 && s <= -36) || s == -34 || s == -33 ||
           (s >= -30 && s <= -27) || (s >= -19 && s <= -14) || s == -12 || s == -10;
}

std::string_view HarogicStatusText(std::int32_t status)
{
    switch (status)
    {
    case 0: return "No Error";
    case -1: return "Error - Please check the driver installation and data cable connection.";
    case -3: return "Error - RF calibration file is missing. Please copy the RF calibration file to the CalFile folder.";
    case -4: return "Error - IF calibration file is missing. Please copy the IF calibration file to the CalFile folder.";
    case -7:
        return "Error - Failed to deliver the configuration to device. Please check whether multiple programs call "
               "the device simultaneously.";
    case -8: return "Error - Bus transmission error. Please check the power supply of the device.";
    case -12: return "Warning - IF saturation / overflow (signal power exceeds reference level).";
    case -14: return "Warning - Temperature changed, reconfiguration recommended.";
    case -43:
        return "Error - IQ calibration file is missing. Please copy the IQ calibration file to the CalFile folder.";
    case -100:
        return "Warning - No VSG Function Option. The IQ calibration file of the individual device is lost, and the "
               "system loads the default calibration file.";
    case -304: return "Warning - Data not ready.";
    default: return "Error - An unknown error occurred.";
    }
}

void HarogicCheckStatus(std::int32_t status)
{
    if (status != 0 && !HarogicIsWarning(status))
        throw std::runtime_error(std::string(HarogicStatusText(status)));
}

} // namespace qel
