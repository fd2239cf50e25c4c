// The loader's declarations first: they stand in for the system's OpenGL
// header that the toolkit's canvas includes.
#include "RVL/Graphics/GL.h"

#include "GUI/Positioner/ProbePages.h"

#include "GUI/Positioner/LinkoraParametersPanel.h"
#include "GUI/Positioner/NodePropertiesLiveTrackingPanel.h"
#include "GUI/Positioner/NodePropertiesScannerPanel.h"

namespace qel {

void ApplyProbePages(NodePropertiesScannerPanel* scannerPage, NodePropertiesLiveTrackingPanel* liveTrackingPage,
                     bool liveTrackingCurrent)
{
    if (liveTrackingCurrent)
    {
        if (liveTrackingPage != nullptr)
            liveTrackingPage->ApplyToNode();
        return;
    }
    if (scannerPage != nullptr)
        scannerPage->ApplyToNode();
}

bool ScannerPageAllowsOk(const NodePropertiesScannerPanel* page)
{
    if (page == nullptr)
        return true;
    const auto* grid = dynamic_cast<const LinkoraParametersPanel*>(page->GetSubPanel());
    return grid == nullptr || !grid->BlocksOk();
}

} // namespace qel
