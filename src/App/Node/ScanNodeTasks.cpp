// Task creation of the scan node kinds: device checks, the new scan entry
// with its data and view options, and the task that fills it.

#include <memory>

#include "App/Node/Combined/CombinedNode.h"
#include "App/Node/S21/S21Node.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Node/Spectral/SpectralNode.h"
#include "RVL/App/Data/CombinedDataViewOptions.h"
#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/SpatialDataViewOptions.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Data/SpectralDataViewOptions.h"
#include "RVL/App/Data/SpectralScanData.h"
#include "RVL/App/Data/VnaSweepDataViewOptions.h"
#include "RVL/App/Data/VnaSweepScanData.h"
#include "RVL/App/Task/GenericScan.h"
#include "RVL/App/Task/VNAScan.h"
#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Device/Analyzer.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2Parameters.h"
#include "RVL/Device/Vna.h"
#include "RVL/System/User.h"

namespace qel {

namespace {

// Used when the parameters are missing or are not of a type whose own cell size FillSpatialPart
// takes.
constexpr float kDefaultCellSize = 0.0075f;

// The registry and the task arguments take the kind as a plain number: 0 for Registered, 1 for
// LiveTracking.
std::int32_t KindOf(const IScannerNode& node)
{
    return static_cast<std::int32_t>(node.scannerKind);
}

// Turns a failed lookup into an Error, so callers can dereference the result without a test.
std::shared_ptr<Scanner> FindPositioner(const IScannerNode& node)
{
    auto scanner = DeviceRegistry::GetScanner(node.scannerKey, KindOf(node));
    if (!scanner)
        throw Error("The selected scanner is not connected to the system. Check your connections and try again.");
    return scanner;
}

// Both callers run this before AddEntry, so the entry is filed with its devices and user already
// recorded.
void Identify(IScanData& data, const LegacyDevice& positioner, const LegacyDevice& instrument)
{
    IScanData::CopyDeviceIdentity(data.scannerIdentity, positioner);
    IScanData::CopyDeviceIdentity(data.instrumentIdentity, instrument);
    data.SetUserName(GetUserDisplayName());
}

// Grid, bounds, cell size and overlay of a new scan's map, as the node's
// positioner settings give them. Returns the number of selected cells of a
// copied reachability map (0 without one).
std::size_t FillSpatialPart(ISpatialDataViewOptions& options, const IScannerNode& node)
{
    const ScannerParameters* parameters = node.scannerParameters.get();
    if (parameters)
    {
        ViewBox bounds;
        // Parameters that report no scan area leave mapBounds as the options were constructed.
        if (parameters->GetScanArea(bounds.minimum, bounds.maximum))
            options.mapBounds = bounds;
    }

    // Each cast gives null when the parameters are absent or of another type. GetCellSize below is
    // called only if one of these casts succeeded, which also proves that `parameters` is not
    // null.
    const auto* linkoraV1 = dynamic_cast<const LinkoraV1Parameters*>(parameters);
    const auto* linkoraV2 = dynamic_cast<const LinkoraV2Parameters*>(parameters);
    const auto* dobot = dynamic_cast<const DobotMagicianParameters*>(parameters);
    const auto* dobotE6 = dynamic_cast<const DobotMagicianE6Parameters*>(parameters);

    options.cellSize = (linkoraV2 || dobot || dobotE6) ? parameters->GetCellSize() : kDefaultCellSize;

    std::size_t selected = 0;
    // Tested before the parameter types, so the kind decides the layout even if the node still
    // holds Dobot or Linkora parameters. The bounds and cell size above come from those parameters
    // in either case.
    if (node.scannerKind == ScannerKind::LiveTracking)
    {
        options.scannerGridLayout = ScannerGridLayout::CameraTracked;
        options.cameraName = node.scannerKey;
        options.overlayOpacity = 1.0f;
    }
    else if (linkoraV1)
    {
        options.scannerGridLayout = ScannerGridLayout::Standard;
    }
    else if (dobot)
    {
        options.scannerGridLayout =
            dobot->GetUseRail() ? ScannerGridLayout::DobotMagicianRail : ScannerGridLayout::DobotMagician;
    }
    else if (dobotE6)
    {
        options.scannerGridLayout = ScannerGridLayout::DobotE6;
        options.cellStates = dobotE6->cellStates;
        const auto* cells = options.cellStates.Data();
        // Each comparison adds 1 or 0: a map of four cells with three Selected gives 3.
        for (std::size_t i = 0; i < options.cellStates.CellCount(); ++i)
            selected += cells[i] == ScannerCellState::Selected;
    }
    else
    {
        // No branch tests linkoraV2, so those parameters, like unrecognized ones or none at all,
        // get the Standard layout here.
        options.scannerGridLayout = ScannerGridLayout::Standard;
    }

    // A camera-tracked map takes no overlay, even if the node has one. Without an overlay the
    // placement is not copied either, as there is nothing to place.
    if (node.scannerKind != ScannerKind::LiveTracking && node.overlay)
    {
        options.overlay = node.overlay;
        options.overlayPlacement = node.placement;
    }
    return selected;
}

// The two parameter pointers are borrowed, and null when the node has no parameters. The node
// remains the owner, so they are valid only until it replaces its parameters or is destroyed.
GenericScanArguments ArgumentsOf(const ScanNode& node, std::uint8_t positionerMode, std::int32_t peakCount)
{
    GenericScanArguments arguments;
    arguments.scannerKey = node.scannerKey;
    arguments.scannerKind = KindOf(node);
    arguments.scannerParameters = node.scannerParameters.get();
    arguments.analyzerKey = node.analyzerKey;
    arguments.analyzerParameters = node.analyzerParameters.get();
    arguments.repeatingBehavior = node.repeatingBehavior;
    arguments.positionerMode = positionerMode;
    arguments.peakCount = peakCount;
    arguments.orthogonalPower = node.orthogonalPower ? 1 : 0;
    return arguments;
}

// The steps every spectrum-analyzer scan shares. `fillOptions` gets the new
// view options once the devices are known to be there.
template <class Data, class Options, class FillOptions>
std::unique_ptr<Task> MakeGenericScanTask(ScanNode& node, std::uint64_t* scanId, std::uint8_t positionerMode,
                                          std::int32_t peakCount, FillOptions&& fillOptions)
{
    // Both devices are looked up before anything is created, so a missing one throws while the
    // node's entries are still unchanged.
    const auto positioner = FindPositioner(node);
    const auto analyzer = DeviceRegistry::GetAnalyzer(node.analyzerKey);
    if (!analyzer)
        throw Error("The selected analyzer is not connected to the system. Check your connections and try again.");

    auto data = std::make_shared<Data>();
    Identify(*data, *positioner, *analyzer);
    auto options = std::make_shared<Options>();
    fillOptions(*options);

    // The entry and the task get the same data and options objects, which is how the task's
    // results reach the entry. The options are filled in before this point so that the entry is
    // never filed with a half-prepared view.
    const auto id = node.AddEntry(data, options);
    // The caller may pass null. The id is written only after AddEntry has returned, so an earlier
    // error leaves the caller's variable alone.
    if (scanId)
        *scanId = id;
    return std::make_unique<GenericScanTask>(data, options, ArgumentsOf(node, positionerMode, peakCount));
}

} // namespace

// Passes a peak count of 0, as this node has no such setting. The callback runs before
// MakeGenericScanTask returns, so it does not outlive the captured `this`.
std::unique_ptr<Task> SpatialNode::MakeTask(std::uint64_t* scanId)
{
    return MakeGenericScanTask<SpatialScanData, SpatialDataViewOptions>(
        *this, scanId, 1, 0, [this](SpatialDataViewOptions& options) {
            const auto selected = FillSpatialPart(options, *this);
            // These tests mirror the branch order in FillSpatialPart, which counts cells for E6
            // parameters only and not under live tracking. In the other cases the count of 0 would
            // say nothing.
            if (dynamic_cast<const DobotMagicianE6Parameters*>(scannerParameters.get()) &&
                scannerKind != ScannerKind::LiveTracking)
                LogInfo("SpatialNode::MakeTask: Loaded reachability_map with {} active cells", selected);
        });
}

// Sets no map options, so the callback is empty and the view options keep their defaults.
std::unique_ptr<Task> SpectralNode::MakeTask(std::uint64_t* scanId)
{
    return MakeGenericScanTask<SpectralScanData, SpectralDataViewOptions>(*this, scanId, 0, peakCount,
                                                                           [](SpectralDataViewOptions&) {});
}

// Fills the map as SpatialNode does and passes the peak count as SpectralNode does; the number of
// selected cells is dropped.
std::unique_ptr<Task> CombinedNode::MakeTask(std::uint64_t* scanId)
{
    return MakeGenericScanTask<CombinedScanData, CombinedDataViewOptions>(
        *this, scanId, 1, peakCount, [this](CombinedDataViewOptions& options) { FillSpatialPart(options, *this); });
}

// Follows the order of MakeGenericScanTask with its own data and argument types: find both
// devices, prepare data and options, file the entry, then build the task.
std::unique_ptr<Task> S21Node::MakeTask(std::uint64_t* scanId)
{
    const auto positioner = FindPositioner(*this);
    const auto vna = DeviceRegistry::GetVna(vnaKey);
    if (!vna)
        throw Error("The selected VNA is not connected to the system. Check your connections and try again.");

    auto data = std::make_shared<VnaSweepScanData>();
    // Without parameters, or if they report no area, the sweep data is filed without a call to
    // SetScanArea.
    if (scannerParameters)
    {
        std::array<float, 3> minimum{};
        std::array<float, 3> maximum{};
        if (scannerParameters->GetScanArea(minimum, maximum))
            data->SetScanArea(minimum, maximum, scannerParameters->GetCellSize());
    }
    Identify(*data, *positioner, *vna);

    auto options = std::make_shared<VnaSweepDataViewOptions>();
    FillSpatialPart(*options, *this);
    // FillSpatialPart leaves this flag alone, so it is set here for VNA maps only.
    options->interpolation = false;

    const auto id = AddEntry(data, options);
    if (scanId)
        *scanId = id;

    // The parameter pointers are borrowed from the node, as in ArgumentsOf. Repeating behaviour
    // and orthogonal power are not handed on, in line with their absence from this node's body.
    VnaScanArguments arguments;
    arguments.scannerKey = scannerKey;
    arguments.scannerKind = KindOf(*this);
    arguments.scannerParameters = scannerParameters.get();
    arguments.vnaKey = vnaKey;
    arguments.vnaParameters = vnaParameters.get();
    return std::make_unique<VnaScanTask>(data, options, arguments);
}

} // namespace qel
