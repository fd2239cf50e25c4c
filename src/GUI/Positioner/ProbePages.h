#pragma once

namespace qel {

class NodePropertiesLiveTrackingPanel;
class NodePropertiesScannerPanel;

// The node properties dialog's rules for the probe pages, apart from the
// dialog so that it only calls them.

// The positioner write-back: the live-tracking page when its tab is
// current, otherwise the scanner page (either page may be absent).
void ApplyProbePages(NodePropertiesScannerPanel* scannerPage, NodePropertiesLiveTrackingPanel* liveTrackingPage,
                     bool liveTrackingCurrent);

// OK stays disabled while the scanner page shows an arm's grid without a
// Selected cell; without a scanner page it is always allowed.
bool ScannerPageAllowsOk(const NodePropertiesScannerPanel* page);

} // namespace qel
