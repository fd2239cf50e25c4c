#pragma once

#include <functional>
#include <string>

#include "GUI/Report/ReportDialogServices.h"

namespace qel {

// What the comparison and report pages ask of the application. Empty
// members take the toolkit's error boxes and the report dialog's defaults.
struct ReportNodePropertiesServices
{
    std::function<void(const std::string& message)> showError;
    ReportDialogServices report;
};

// Joins the "Comparison" page (comparison nodes) and the "Report
// Generator" page (report generator nodes) to the node properties dialog.
// Called once at start-up, before the first dialog opens.
void RegisterReportNodePropertiesPages(ReportNodePropertiesServices services = {});

} // namespace qel
