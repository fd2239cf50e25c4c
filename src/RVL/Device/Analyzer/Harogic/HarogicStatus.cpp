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

// Every code the library's maker names, in the order of the codes. Each
// warning is here, so that a warning is never taken for an error nor shown
// as one, and each named error, so that the user reads what went wrong
// rather than an unknown error; the texts say what the maker's name for
// the code says.
constexpr StatusEntry kStatuses[] = {
    {0, false, "No Error"},
    {-1, false, "Error - Please check the driver installation and data cable connection."},
    {-3, false, "Error - RF calibration file is missing. Please copy the RF calibration file to the CalFile folder."},
    {-4, false, "Error - IF calibration file is missing. Please copy the IF calibration file to the CalFile folder."},
    {-5, false, "Error - Device configuration file is missing; the device runs without its tuned configuration."},
    {-6, false, "Error - Device specification file is missing; the limits of the settings may be wrong."},
    {-7, false,
     "Error - Failed to deliver the configuration to device. Please check whether multiple programs call the device "
     "simultaneously."},
    {-8, false, "Error - Bus transmission error. Please check the power supply of the device."},
    {-9, false,
     "Error - Bus data error: a well-formed packet with wrong content (conflicting settings or interference on the "
     "cable)."},
    {-10, true, "Warning - Bus time-out: no data came back (the trigger did not come or the bus failed)."},
    {-11, false, "Error - The configuration could not be delivered to the device over the bus."},
    {-12, true, "Warning - IF saturation / overflow (signal power exceeds reference level)."},
    {-14, true, "Warning - Temperature changed, reconfiguration recommended."},
    {-15, true, "Warning - System clock unlocked."},
    {-16, true, "Warning - ADC clock unlocked."},
    {-17, true, "Warning - Receiver IF local oscillator unlocked."},
    {-18, true, "Warning - Receiver RF local oscillator unlocked."},
    {-19, true, "Warning - ADC configuration error."},
    {-20, false, "Error - Firmware update: the update file could not be opened."},
    {-21, false, "Error - Firmware update: the update program could not be started."},
    {-22, false, "Error - Firmware update: the firmware memory could not be erased."},
    {-23, false, "Error - Firmware update: the firmware could not be written to the device."},
    {-24, false, "Error - Firmware update: the update program could not be left."},
    {-25, false, "Error - Power mode setting out of range."},
    {-26, false, "Error - The power mode could not be changed."},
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
    {-45, false, "Error - The settings read back from the device differ from those sent to it."},
    {-46, false, "Error - ADC state error."},
    {-47, false, "Error - A hardware option these settings need is missing. Please check the MUXIO connection."},
    {-48, false, "Error - Cable loss file is missing."},
    {-49, false, "Error - The device's firmware version does not match the analyzer library."},
    {-50, true, "Warning - Transmit quadrature error calibration (QEC) file is missing."},
    {-51, true, "Warning - Default QEC file loaded (the device's own file is missing)."},
    {-98, false, "Error - Parameter out of range."},
    {-99, false, "Error - Internal error of the analyzer library."},
    {-100, true,
     "Warning - No VSG Function Option. The IQ calibration file of the individual device is lost, and the system "
     "loads the default calibration file."},
    {-201, false, "Error - Decimation factor out of range (1 to 65536)."},
    {-202, false, "Error - IQ stream data format not supported."},
    {-203, true, "Warning - Carrier lost: no signal above the carrier threshold in the phase noise measurement."},
    {-204, true, "Warning - Measurement updated: the device under test changed and the data is acquired again."},
    {-301, false, "Error - Firmware upgrade not allowed."},
    {-302, false, "Error - The device's power restart failed."},
    {-303, true, "Warning - Last packet, and a trigger was missed during the acquisition."},
    {-304, true, "Warning - Data not ready."},
    {-305, true, "Warning - Signal generator clock unlocked."},
    {-1000, true, "Warning - Receive correction table not loaded."},
    {-1001, true, "Warning - Time base correction table not loaded."},
    {-1002, true, "Warning - Transmit correction table not loaded."},
    {-1003, true, "Warning - Insertion loss correction table not loaded."},
    {10054, false, "Error - The device closed its network connection."},
    {10060, false, "Error - The device did not answer over the network in time."},
    {10062, false, "Error - The device's data did not arrive over the network."},
    {10068, false, "Error - No device exists."},
    {10069, false, "Error - The device whose IP address is to be changed was not found."},
    {10070, false, "Error - The new IP address is the device's address already."},
    {10071, false, "Error - The IP address is outside the allowed range."},
    {10072, false, "Error - The IP address does not suit the router the device is connected to."},
    {10073, false, "Error - The IP address is in use on this network already."},
    {10074, false, "Error - The IP address could not be set."},
    {10079, false, "Error - The device information could not be read."},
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
