#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace qel {

class AnalyzerParameters;
class Node;

// The decisions of running a node that need no window: whether a node may
// run continuously and how a new scan is described.

// "{R.U.V. Iduvozavirod}{nullsc" followed by one or more decimal digits and
// "}": the key of a simulated positioner.
bool IsNullScannerKey(std::string_view key);

// False for a node that makes no tasks, and for an interleaved scan whose
// second pass needs the user's hand, or that adds both orientations'
// power while holding peaks.
bool CanRunContinuously(const std::shared_ptr<Node>& node);

// Whether the Continuous tool has something to run for the chosen `node`.
// The project's `root` runs the project pass after pass, whose first pass
// takes the top-level task nodes that may run continuously: at least one
// must. Any other node runs itself continuously.
bool CanStartContinuousRun(const std::shared_ptr<Node>& node, const std::shared_ptr<Node>& root);

// The resolution bandwidth as a scan description shows it: "{}kHz"; for an
// SCPI instrument whose "RBW" setting is stored, that setting decides.
std::string BandwidthText(const AnalyzerParameters& parameters);

// "FRQ: {start}-{stop}MHz, RBW: {bandwidth}".
std::string MakeScanDescription(const AnalyzerParameters& parameters);

} // namespace qel
