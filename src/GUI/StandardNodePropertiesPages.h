#pragma once

#include <functional>
#include <memory>

#include "GUI/FeatureSets/FeatureSetServices.h"

namespace qel {

class OverlayDialogUi;

// What the pages joined to the node properties dialog ask of the
// application. Empty members take the toolkit's dialogs and the process's
// own stores and connections.
struct StandardNodePropertiesServices
{
    // The questions of one run of the overlay design dialog; by default the
    // toolkit's file picker and message boxes, and the camera snapshot
    // dialog for a picture from a camera.
    std::function<std::unique_ptr<OverlayDialogUi>()> makeOverlayUi;
    // What the feature discovery dialog of an analyzer without a feature
    // set needs.
    FeatureSetServices featureSets;
};

// Joins the windows other parts of the application provide to the node
// properties dialog: the positioner pages ("Probes" with its "Scanner" and
// "Live Tracking" tabs, the S21 node's "Scanner", the root's "Scanners"),
// the arms' control panels inside the grid panel, the grid panel's
// "Overlay Editor" and the analyzer page's "Run Feature Detection". Called once at start-up, before the first dialog opens.
void RegisterStandardNodePropertiesPages(StandardNodePropertiesServices services = {});

// The toolkit's answers for the overlay design dialog, with the camera
// snapshot dialog run modally without a parent.
std::unique_ptr<OverlayDialogUi> MakeToolkitOverlayUi();

} // namespace qel
