/*
 * Registers two factory functions through which the scan-grid panel gets an arm's control panel.
 * Each factory tests the dynamic type of the scanner parameters; on a match it builds the panel
 * under the given parent, links the scanner to the host and returns the panel with the callbacks
 * that drive it. With other parameters it creates nothing and returns an empty result.
 */
#include "GUI/Robot/RobotArmPanels.h"

#include <memory>

#include "GUI/Positioner/LinkoraParametersPanel.h"
#include "GUI/Robot/DobotMagicianControlPanel.h"
#include "GUI/Robot/DobotMagicianE6ControlPanel.h"
#include "RVL/Device/Scanner.h"
#include "RVL/Device/Scanner/Dobot/DobotMagician.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"

namespace qel {

namespace {

// The panels live as children of the grid panel, which stops its timer and
// destroys them before it goes, so the calls below never outlive them.
HostedArmPanel MakeMagicianPanel(LinkoraParametersPanel& host, wxWindow* parent,
                                 const std::shared_ptr<Scanner>& scanner, ScannerParameters& parameters)
{
    auto* magician = dynamic_cast<DobotMagicianParameters*>(&parameters);
    if (magician == nullptr)
        return {};
    auto* panel = new DobotMagicianControlPanel(parent, &host, scanner, magician);
    // The cast yields null for a scanner of another class, so the host can be handed an empty
    // pointer here.
    host.LinkMagician(std::dynamic_pointer_cast<DobotMagician>(scanner));
    return HostedArmPanel{panel, [panel] { panel->RefreshProbePosition(); }, {}};
}

HostedArmPanel MakeE6Panel(LinkoraParametersPanel& host, wxWindow* parent, const std::shared_ptr<Scanner>& scanner,
                           ScannerParameters& parameters)
{
    auto* e6 = dynamic_cast<DobotMagicianE6Parameters*>(&parameters);
    if (e6 == nullptr)
        return {};
    auto* panel = new DobotMagicianE6ControlPanel(parent, &host, scanner, e6);
    host.LinkE6(std::dynamic_pointer_cast<DobotMagicianE6>(scanner));
    // The last callback reads the jog step. The Magician's factory leaves it empty, so it has to
    // be tested before a call.
    return HostedArmPanel{panel, [panel] { panel->RefreshStatus(); }, [panel] { return panel->GetStep(); }};
}

} // namespace

void InstallRobotArmPanels()
{
    LinkoraParametersPanel::SetMagicianPanelFactory(&MakeMagicianPanel);
    LinkoraParametersPanel::SetE6PanelFactory(&MakeE6Panel);
}

} // namespace qel
