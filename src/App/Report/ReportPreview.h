#pragma once

#include <memory>

namespace qel {

struct ScanDataEntry;

// What the report dialog shows before its first entry: a combined scan of
// 11 x 11 cells of 7.5 mm whose spectra (100 to 200 MHz in 10 MHz steps, a
// floor of -50 dBm) rise towards the centre cell at 120, 150 and 180 MHz,
// to -30, -20 and -40 dBm there. Made once and shared by every later call.
std::shared_ptr<ScanDataEntry> GetReportPreviewEntry();

} // namespace qel
