#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "App/Node/ScannerNodeProperties.h"

namespace qel {

class Node;
class Scanner;

enum class ScannerKind : std::uint8_t
{
    // A positioner from the device registry, named by the scanner key.
    Registered = 0,
    // The probe is tracked by the camera named by the scanner key.
    LiveTracking = 1,
};

// The positioner families whose parameters a new node can take from the
// project's scanner defaults.
enum class PositionerFamily
{
    Other,
    LinkoraV1,
    LinkoraV2,
    DobotMagician,
};

// The part of a node that chooses a positioner.
class IScannerNode : public ScannerNodeProperties
{
public:
    IScannerNode() = default;
    IScannerNode(const IScannerNode&) = default;
    IScannerNode& operator=(const IScannerNode&) = default;
    virtual ~IScannerNode();

    static constexpr std::uint32_t MaxKeyLength = 2048;

    // The scanner part of a node body: the key (cut to 2048 bytes), the kind,
    // the parameters and the overlay reference.
    void SerializeScannerPart(std::string& out) const;
    void DeserializeScannerPart(ByteView& view, const SerializeInfo& info);

    // The positioner registered under the scanner key, or null.
    std::shared_ptr<Scanner> GetScanner() const;

    // Takes parameters, kind, overlay and placement from the nearest scanner
    // node above `start` (this node's parent when empty) with the same key,
    // or else from the project's scanner defaults for the kind of positioner
    // registered under the key. True when settings were taken.
    bool InheritScannerSettings(const std::shared_ptr<Node>& start);

    // How a registered positioner's family is told; the drivers install it.
    // Without it every positioner counts as Other.
    static void SetPositionerFamilyQuery(std::function<PositionerFamily(const Scanner&)> query);

    std::string scannerKey;
    ScannerKind scannerKind = ScannerKind::Registered;
};

} // namespace qel
