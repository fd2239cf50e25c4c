#pragma once

namespace qel {

// Lets the scan-grid panel host the arms' own control panels: the Magician's
// for DobotMagicianParameters, the E6's for DobotMagicianE6Parameters. Called
// once at start-up; until then the grid panel shows no arm panel.
void InstallRobotArmPanels();

} // namespace qel
