#include "RVL/Device/Analyzer/Harogic/HarogicStatus.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>

namespace qel {

namespace {

struct StatusEntry
{
    std::int32_t code;
    bool warning;
    std::string_view text;
};

// The codes the library's maker publishes with a meaning the driver can
// name, in the maker's order. Every code the maker marks as a warning is
// here, so that a warning is never taken for an error nor shown as one;
// the texts say what the maker's name for the code says.
constexpr StatusEntry kStatuses[] = {
    {0, false, "No Error"},
    {-1, false, "Error - Please check the driver installation and data cable connection."},
    {-3, false, "Error - RF calibration file is missing. Please copy the RF calibration file to the CalFile folder."},
    {-4, false, "Error - IF calibration file is missing. Please copy the IF calibration file to the CalFile folder."},
    {-7, false,
     "Error - Failed to deliver the configuration to device. Please check whether multiple programs call the device "
     "simultaneously."},
    {-8, false, "Error - Bus transmission error. Please check the power supply of the device."},
    {-10, true, "Warning - Bus time-out: no data came back (the trigger did not come or the bus failed)."},
    {-12, true, "Warning - IF saturation / overflow (signal power exceeds reference level)."},
    {-14, true, "Warning - Temperature changed, reconfiguration recommended."},
    {-15, true, "Warning - System clock unlocked."},
    {-16, true, "Warning - ADC clock unlocked."},
    {-17, true, "Warning - Receiver IF local oscillator unlocked."},
    {-18, true, "Warning - Receiver RF local oscillator unlocked."},
    {-19, true, "Warning - ADC configuration error."},
    {-27, true, "Warning - VNA calibration kit file is missing."},
    {-28, true, "Warning - VNA calibration result file is missing."},
    {-29, true, "Warning - Transmit level calibration file is missing."},
    {-30, true, "Warning - Transmit level exceeds the reference level."},
    {-33, true, "Warning - Default RF amplitude calibration file loaded (the device's own file is missing)."},
    {-34, true, "Warning - Default IF amplitude calibration file loaded (the device's own file is missing)."},
    {-36, true, "Warning - System clock relocked."},
    {-37, true, "Warning - ADC clock relocked."},
    {-38, true, "Warning - Receiver IF local oscillator relocked."},
    {-39, true, "Warning - Receiver RF local oscillator relocked."},
    {-40, true, "Warning - Default VNA calibration kit file loaded (the device's own file is missing)."},
    {-41, true, "Warning - Default VNA calibration result file loaded (the device's own file is missing)."},
    {-42, true, "Warning - Default transmit level calibration file loaded (the device's own file is missing)."},
    {-43, false,
     "Error - IQ calibration file is missing. Please copy the IQ calibration file to the CalFile folder."},
    {-44, true, "Warning - Default IQ calibration file loaded (the device's own file is missing)."},
    {-50, true, "Warning - Transmit quadrature error calibration (QEC) file is missing."},
    {-51, true, "Warning - Default QEC file loaded (the device's own file is missing)."},
    {-100, true,
     "Warning - No VSG Function Option. The IQ calibration file of the individual device is lost, and the system "
     "loads the default calibration file."},
    {-203, true, "Warning - Carrier lost: no signal above the carrier threshold in the phase noise measurement."},
    {-204, true, "Warning - Measurement updated: the device under test changed and the data is acquired again."},
    {-303, true, "Warning - Last packet, and a trigger was missed during the acquisition."},
    {-304, true, "Warning - Data not ready."},
    {-305, true, "Warning - Signal generator clock unlocked."},
    {-1000, true, "Warning - Receive correction table not loaded."},
    {-1001, true, "Warning - Time base correction table not loaded."},
    {-1002, true, "Warning - Transmit correction table not loaded."},
    {-1003, true, "Warning - Insertion loss correction table not loaded."},
};

const StatusEntry* Find(std::int32_t status)
{
    const auto found = std::find_if(std::begin(kStatuses), std::end(kStatuses),
                                    [status](const StatusEntry& e) { return e.code == status; });
    return found == std::end(kStatuses) ? nullptr : found;
}

} // namespace

bool HarogicIsWarning(std::int32_t status)
{
    const StatusEntry* entry = Find(status);
    return entry != nullptr && entry->warning;
}

std::string_view HarogicStatusText(std::int32_t status)
{
    const StatusEntry* entry = Find(status);
    return entry != nullptr ? entry->text : "Error - An unknown error occurred.";
}

void HarogicCheckStatus(std::int32_t status)
{
    if (status != 0 && !HarogicIsWarning(status))
        throw std::runtime_error(std::string(HarogicStatusText(status)));
}

} // namespace qel
