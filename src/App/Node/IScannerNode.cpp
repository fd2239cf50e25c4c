/*
 * Writes, reads and inherits the positioner part of a node. Inheritance climbs the parent chain to
 * the first ancestor with the same scanner key, or else to a root node, whose defaults are picked
 * by the family of the scanner found in the registry. The family comes from a replaceable query
 * function, which has to be installed before root defaults can be taken.
 */
#include "App/Node/IScannerNode.h"

#include "App/Node/Node.h"
#include "App/Node/RootNode.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2Parameters.h"
#include "RVL/Base/Log.h"

#include <atomic>

namespace qel {

namespace {

// A static inside the function is built on first use, so a query can be installed even while other
// files' static objects are still being set up.
std::function<PositionerFamily(const Scanner&)>& FamilyQuery()
{
    static std::function<PositionerFamily(const Scanner&)> query;
    return query;
}

// Set once the missing query has been reported, until one is installed.
std::atomic<bool> g_familyQueryMissingReported{false};

PositionerFamily FamilyOf(const Scanner& scanner)
{
    if (const auto& query = FamilyQuery())
        return query(scanner);
    // exchange gives back the old value, so one caller logs even when several threads arrive
    // together.
    if (!g_familyQueryMissingReported.exchange(true))
        LogWarning("No positioner family query is installed: new scan nodes do not take the project's scanner "
                   "defaults.");
    return PositionerFamily::Other;
}

// Parameters of the wanted class copied from a default, or that class's
// defaults when the default holds another kind (a placeholder, say).
template <class Wanted, class Source = Wanted>
std::unique_ptr<ScannerParameters> CopyFromDefault(const ScannerParameters* stored)
{
    // A null default fails the cast too and gives the class's defaults, so the result is never
    // null.
    if (const auto* source = dynamic_cast<const Source*>(stored))
        return std::make_unique<Wanted>(static_cast<const Wanted&>(*source));
    return std::make_unique<Wanted>();
}

} // namespace

IScannerNode::~IScannerNode() = default;

void IScannerNode::SetPositionerFamilyQuery(std::function<PositionerFamily(const Scanner&)> query)
{
    FamilyQuery() = std::move(query);
    // An empty function counts as no query; clearing the flag lets that be reported again.
    g_familyQueryMissingReported = false;
}

// DeserializeScannerPart reads key, kind byte and properties in this same order, so the two have
// to change together.
void IScannerNode::SerializeScannerPart(std::string& out) const
{
    SerializeString(out, scannerKey, MaxKeyLength);
    SerializeValue(out, static_cast<std::uint8_t>(scannerKind));
    SerializeScannerProperties(out);
}

void IScannerNode::DeserializeScannerPart(ByteView& view, const SerializeInfo& info)
{
    scannerKey = ViewDeserializeString(view);
    scannerKind = static_cast<ScannerKind>(view.Read<std::uint8_t>());
    DeserializeScannerProperties(view, info);
}

std::shared_ptr<Scanner> IScannerNode::GetScanner() const
{
    return DeviceRegistry::GetScanner(scannerKey, 0);
}

bool IScannerNode::InheritScannerSettings(const std::shared_ptr<Node>& start)
{
    std::shared_ptr<Node> node = start;
    if (!node) {
        const auto* self = dynamic_cast<const Node*>(this);
        // Without a start the climb begins at the parent. An object that is no Node leaves this
        // null, and the result is false.
        node = self ? self->GetParent() : nullptr;
    }
    for (; node; node = node->GetParent()) {
        if (auto* scannerNode = dynamic_cast<IScannerNode*>(node.get()); scannerNode && scannerNode != this) {
            // An ancestor with another key is passed over, not an end to the search: for key "A",
            // a parent with "B" is skipped and a grandparent with "A" is copied.
            if (scannerNode->scannerKey != scannerKey)
                continue;
            CopyScannerParameters(scannerNode->scannerParameters.get());
            scannerKind = scannerNode->scannerKind;
            overlay = scannerNode->overlay;
            placement = scannerNode->placement;
            return true;
        }
        auto* root = dynamic_cast<RootNode*>(node.get());
        if (!root)
            continue;
        std::shared_ptr<Scanner> scanner = GetScanner();
        // A key with no scanner in the registry counts as Other, so nothing is inherited from the
        // root.
        PositionerFamily family = scanner ? FamilyOf(*scanner) : PositionerFamily::Other;
        const ScannerNodeProperties* source = nullptr;
        std::unique_ptr<ScannerParameters> parameters;
        switch (family) {
        case PositionerFamily::LinkoraV2:
            source = &root->scannerDefaults[0];
            parameters = CopyFromDefault<LinkoraV2Parameters>(source->scannerParameters.get());
            break;
        case PositionerFamily::LinkoraV1:
            // Both Linkora families share slot 0 but want different classes. When the stored
            // parameters fail the cast, overlay and placement still come from the slot while the
            // parameters start from the class's defaults.
            source = &root->scannerDefaults[0];
            parameters = CopyFromDefault<LinkoraV1Parameters>(source->scannerParameters.get());
            break;
        case PositionerFamily::DobotMagician:
            source = &root->scannerDefaults[1];
            parameters = CopyFromDefault<DobotMagicianParameters>(source->scannerParameters.get());
            break;
        case PositionerFamily::Other:
            return false;
        }
        // Each case that breaks has set source, so it can be read here. Unlike the copy from an
        // ancestor, this path leaves scannerKind as it was.
        scannerParameters = std::move(parameters);
        overlay = source->overlay;
        placement = source->placement;
        return true;
    }
    return false;
}

} // namespace qel
