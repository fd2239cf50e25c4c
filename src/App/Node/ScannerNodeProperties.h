#pragma once

#include <memory>
#include <string>

#include "RVL/App/Data/Overlay.h"
#include "RVL/Device/ScannerParameters.h"

namespace qel {

// A positioner's settings as a node keeps them: the board overlay drawn
// under its grid with its placement, and the positioner parameters. A copy
// shares the overlay and clones the parameters, so two objects never share
// parameters.
class ScannerNodeProperties
{
public:
    ScannerNodeProperties() = default;
    ScannerNodeProperties(const ScannerNodeProperties& other);
    ScannerNodeProperties& operator=(const ScannerNodeProperties& other);
    ScannerNodeProperties(ScannerNodeProperties&&) noexcept = default;
    ScannerNodeProperties& operator=(ScannerNodeProperties&&) noexcept = default;
    ~ScannerNodeProperties();

    // Takes the parameters over (null leaves none).
    void SetScannerParameters(std::unique_ptr<ScannerParameters> parameters);
    // Replaces the own parameters with a copy of the given ones.
    void CopyScannerParameters(const ScannerParameters* parameters);

    // Overlay reference and parameters as the scanner part of a node body.
    void SerializeScannerProperties(std::string& out) const;
    void DeserializeScannerProperties(ByteView& view, const SerializeInfo& info);

    std::shared_ptr<Overlay> overlay;
    OverlayPlacement placement;
    std::unique_ptr<ScannerParameters> scannerParameters;
};

} // namespace qel
