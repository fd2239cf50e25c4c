/*
 * Implements copying and storage of the positioner settings used both by scanner nodes and by the
 * root node's defaults. Parameters have one owner and are cloned, while the overlay is shared.
 */
#include "App/Node/ScannerNodeProperties.h"

#include "RVL/Device/UnknownScannerParameters.h"

namespace qel {

ScannerNodeProperties::ScannerNodeProperties(const ScannerNodeProperties& other)
    : overlay(other.overlay), placement(other.placement), scannerParameters(CloneAs<ScannerParameters>(other.scannerParameters.get()))
{
}

ScannerNodeProperties& ScannerNodeProperties::operator=(const ScannerNodeProperties& other)
{
    if (this != &other) {
        // The clone comes first: if it throws, all three fields still hold their old values.
        scannerParameters = CloneAs<ScannerParameters>(other.scannerParameters.get());
        overlay = other.overlay;
        placement = other.placement;
    }
    return *this;
}

ScannerNodeProperties::~ScannerNodeProperties() = default;

void ScannerNodeProperties::SetScannerParameters(std::unique_ptr<ScannerParameters> parameters)
{
    scannerParameters = std::move(parameters);
}

void ScannerNodeProperties::CopyScannerParameters(const ScannerParameters* parameters)
{
    // The clone is complete before the old parameters are released, so passing this object's own
    // parameters works too.
    scannerParameters = CloneAs<ScannerParameters>(parameters);
}

void ScannerNodeProperties::SerializeScannerProperties(std::string& out) const
{
    // Parameters precede the overlay reference, and reading relies on that order. RootNode writes
    // two such blocks with no separator, so each read must consume exactly what was written here.
    SerializeObject(out, scannerParameters.get());
    SerializeOverlayReference(out, overlay, placement);
}

void ScannerNodeProperties::DeserializeScannerProperties(ByteView& view, const SerializeInfo& info)
{
    scannerParameters = DeserializeObjectAs<ScannerParameters, UnknownScannerParameters>(view, info);
    DeserializeOverlayReference(view, info, overlay, placement);
}

} // namespace qel
