#pragma once

#include <array>

#include "RVL/Base/Serialization/GridData.h"
#include "RVL/Device/ScannerCellState.h"

namespace qel {

// What the robot control panels need of the scan-grid panel that hosts them:
// its canvas, the probe position it draws, its "Height (mm)" control and its
// references to the scanner.
class IRobotPanelHost
{
public:
    virtual ~IRobotPanelHost() = default;

    // Refresh without erasing, then update at once.
    virtual void RedrawCanvas() = 0;
    // The probe position last drawn (m).
    virtual std::array<float, 3> GetProbePosition() const = 0;
    virtual void SetProbePosition(const std::array<float, 3>& position) = 0;
    // The arm was lost: drop the references to the scanner and the arm.
    virtual void ForgetScanner() = 0;

    // The Magician's grid: the rail pattern or the plain one; redraws.
    virtual void ApplyRailPattern(bool useRail) = 0;
    // The E6 map: origin (-38, -38), its cells as states, no heights;
    // flags the grid changed and redraws.
    virtual void ShowReachabilityMap(const GridData<ScannerCellState>& map) = 0;
    // When there is a canvas: reset its grid, flag it and refresh.
    virtual void ResetCanvasGrid() = 0;

    // "Height (mm)": whether it exists, its value, and setting it together
    // with the spin event through which the grid panel applies it.
    virtual bool HasHeightControl() const = 0;
    virtual double GetHeight() const = 0;
    virtual void SetHeight(double height) = 0;
};

} // namespace qel
