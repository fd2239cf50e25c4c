#pragma once

#include <span>
#include <string>
#include <vector>

namespace qel {

// The controller's alarm table, "alarm_controller.json", as readable text
// for the alarm identifiers the controller reports.
struct DobotAlarmDescription
{
    std::string text; // one paragraph per alarm; "No parsed alarms." when none
    std::string ids;  // the identifiers described, joined by ", "
};

inline constexpr const char* DobotAlarmTableFileName = "alarm_controller.json";

// Where the table is looked for, in order: the working directory, then the
// folder of the running program.
std::vector<std::string> DefaultDobotAlarmTablePaths();

// Describes every distinct identifier (a run of digits with an optional
// minus sign; "0" means no alarm) found in the texts. The table is read
// anew from the first path that opens, so an edited file counts at once; a
// missing or malformed table describes each alarm as unknown.
DobotAlarmDescription DescribeAlarms(std::span<const std::string> idTexts, std::span<const std::string> tablePaths);

} // namespace qel
