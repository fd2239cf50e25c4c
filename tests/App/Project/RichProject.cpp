/*
 * Builds one in-memory project that mixes ordinary nodes, scan data, view options and overlays
 * with Unknown objects that carry only a tag and raw bytes. Two local helpers make the
 * measurements; the builder then works from the root downwards, creating each node with its
 * parent, filling it and attaching it. Overlays come first, because the root's defaults, a node
 * and its view options all point at the same image object. Scans are numbered through the project,
 * so the order in which entries are added matters to the comparison and report nodes, which name
 * scans by literal ids.
 */
#include "ProjectTestSupport.h"

#include "App/Node/ComparisonNode.h"
#include "App/Node/Combined/CombinedNode.h"
#include "App/Node/ReportGeneratorNode.h"
#include "App/Node/RootNode.h"
#include "App/Node/S21/S21Node.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Node/Spectral/SpectralNode.h"
#include "App/Node/UnknownNode.h"
#include "App/Overlay/GerberOverlay.h"
#include "App/Overlay/ImageOverlay.h"
#include "RVL/App/Data/CombinedDataViewOptions.h"
#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/ComparisonDataViewOptions.h"
#include "RVL/App/Data/SpatialDataViewOptions.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Data/SpectralDataViewOptions.h"
#include "RVL/App/Data/SpectralScanData.h"
#include "RVL/App/Data/UnknownOverlay.h"
#include "RVL/App/Data/UnknownScanData.h"
#include "RVL/App/Data/VnaSweepScanData.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2Parameters.h"
#include "RVL/Device/UnknownScannerParameters.h"
#include "RVL/Image/Image.h"

namespace qel::test {

namespace {

// Makes a four-point spectrum whose highest value is at index 1. A level of -40 gives -50, -40,
// -43 and -60, and index 1 lies at 1e6 + 1e5 = 1.1e6. The peak is updated last because it is
// derived from the amplitudes.
FullScanMeasurement Spectrum(float x, float y, float level)
{
    FullScanMeasurement m;
    m.position = {x, y, 0.001f};
    m.time = 1000;
    m.startFrequency = 1e6;
    m.frequencyStep = 1e5;
    m.amplitudes = {level - 10.0f, level, level - 3.0f, level - 20.0f};
    m.pointCount = m.amplitudes.size();
    m.UpdatePeak();
    return m;
}

template <class Data>
std::shared_ptr<Data> FilledData()
{
    auto data = std::make_shared<Data>();
    for (int i = 0; i < 6; ++i)
        data->AddMeasurement(Spectrum(0.0075f * (i % 3), 0.0075f * (i / 3), -40.0f + i), RepeatingBehavior::PeakHold);
    data->SetUserName("tester");
    return data;
}

} // namespace

Project MakeRichProject()
{
    Project project;
    auto root = project.GetRoot();
    root->SetDescription("Board under test, rev. B");

    Image picture(8, 6, 3, Image::kUnsigned8);
    // The cast keeps the low eight bits, so the pattern wraps: i = 36 gives 252 and i = 37 gives
    // 259 - 256 = 3.
    for (std::size_t i = 0; i < picture.GetByteSize(); ++i)
        picture.GetData()[i] = static_cast<std::uint8_t>(i * 7);
    auto image = std::make_shared<ImageOverlay>(picture);
    project.AddOverlay(image);
    project.AddOverlay(std::make_shared<GerberOverlay>());
    auto unknownOverlay = std::make_shared<UnknownOverlay>();
    unknownOverlay->SetTag("FutureOv");
    // The explicit length keeps the zero byte. Built from the literal alone, the string would end
    // after two bytes.
    unknownOverlay->SetBody(std::string("\x01\x02\x00\x03", 4));
    unknownOverlay->SetVersion(27);
    project.AddOverlay(unknownOverlay);
    root->scannerDefaults[0].overlay = image;
    root->scannerDefaults[0].placement = {{0.01f, 0.02f, 0.0f}, {0.1f, -0.05f, 0.0f}, 0.25f};

    auto spatial = std::make_shared<SpatialNode>(root);
    spatial->SetName("Spatial scan");
    spatial->scannerKey = "LinkoraSN-1";
    spatial->scannerParameters = std::make_unique<LinkoraV2Parameters>();
    spatial->overlay = image;
    spatial->placement = {{0.0f, 0.0f, 0.0f}, {0.08f, 0.06f, 0.0f}, 0.0f};
    spatial->analyzerKey = "NullNULL-0";
    spatial->analyzerParameters = std::make_unique<NullAnalyzerParameters>();
    spatial->orthogonalPower = true;
    root->AddChild(spatial);
    auto spatialOptions = std::make_shared<SpatialDataViewOptions>();
    spatialOptions->overlay = image;
    spatialOptions->scannerGridLayout = ScannerGridLayout::DobotE6;
    // The 3 by 2 cells match the grid of positions that FilledData measures.
    spatialOptions->cellStates.Resize(3, 2, ScannerCellState::Selected);
    spatialOptions->mapBounds = ViewBox{{0, 0, 0}, {0.1f, 0.1f, 0}};
    spatialOptions->manualColorRange = std::pair(-80.0f, -20.0f);
    spatial->AddEntry(FilledData<SpatialScanData>(), spatialOptions);
    // A second scan on the same node, this time with no view options, so both forms of an entry
    // are present.
    spatial->AddEntry(FilledData<SpatialScanData>(), nullptr);

    // This node hangs under the spatial node and not under the root, which gives the tree a second
    // level.
    auto spectral = std::make_shared<SpectralNode>(spatial);
    spectral->SetName("Spectral scan");
    spectral->scannerKey = "DobotE6-7";
    spectral->scannerKind = ScannerKind::LiveTracking;
    spectral->scannerParameters = std::make_unique<DobotMagicianE6Parameters>();
    spectral->repeatingBehavior = RepeatingBehavior::Overwrite;
    spatial->AddChild(spectral);
    auto spectralOptions = std::make_shared<SpectralDataViewOptions>();
    spectralOptions->frequencySelected = true;
    spectralOptions->selectedFrequency = 1.2e6;
    spectralOptions->logarithmicFrequencyAxis = true;
    spectral->AddEntry(FilledData<SpectralScanData>(), spectralOptions);

    auto combined = std::make_shared<CombinedNode>(root);
    combined->SetName("Combined scan");
    // Held in a variable of its own type first, because the tag and body are set through that
    // type. The move then hands ownership to the node and leaves this pointer empty.
    auto unknownParameters = std::make_unique<UnknownScannerParameters>();
    unknownParameters->SetTag("LiveSP");
    unknownParameters->SetBody("camera-7");
    combined->scannerParameters = std::move(unknownParameters);
    root->AddChild(combined);
    auto combinedOptions = std::make_shared<CombinedDataViewOptions>();
    combinedOptions->manualFrequencyRange = true;
    combinedOptions->frequencyLow = 1e6;
    combinedOptions->frequencyHigh = 2e6;
    combinedOptions->heatMapOpacity = 0.75f;
    combined->AddEntry(FilledData<CombinedScanData>(), combinedOptions);

    auto s21 = std::make_shared<S21Node>(root);
    s21->SetName("S21 scan");
    s21->vnaKey = "VNA-1";
    s21->scannerKey = "LinkoraSN-1";
    root->AddChild(s21);
    auto sweep = std::make_shared<VnaSweepScanData>();
    sweep->SetScanArea({0, 0, 0}, {0.015f, 0.015f, 0}, 0.0075f);
    s21->AddEntry(sweep, nullptr);

    auto comparison = std::make_shared<ComparisonNode>(root);
    comparison->SetName("Before and after");
    root->AddChild(comparison);
    // The returned id is also the key into the comparisons map, so it is kept for the calls that
    // follow.
    std::uint64_t comparisonId = comparison->AddComparison();
    // Scan ids here and in the report node are written as numbers, not taken from AddEntry.
    // Inserting another entry further up can change which scans they refer to.
    comparison->comparisons[comparisonId]->AddScanId(1);
    comparison->comparisons[comparisonId]->AddScanId(3);
    comparison->comparisons[comparisonId]->viewOptions->differenceSpectrum.frequencySelected = true;
    // The call inside the subscript creates the comparison, and its id then finds it in the map.
    // Each of these three names a single scan.
    for (int i = 0; i < 3; ++i)
        comparison->comparisons[comparison->AddComparison()]->AddScanId(2);

    auto report = std::make_shared<ReportGeneratorNode>(root);
    report->SetName("Report");
    report->scanIds = {1, 2, 3};
    root->AddChild(report);

    auto unknown = std::make_shared<UnknownNode>(root);
    unknown->SetName("From a newer build");
    // Length 3 is given because the middle byte is zero; without it only the first byte would be
    // stored.
    unknown->StoreRecord("FutureNode", std::string("\x10\x00\x20", 3));
    auto kept = std::make_shared<UnknownScanData>();
    kept->SetTag("FutureSD");
    kept->SetBody("samples");
    // The entry goes straight into the map instead of through AddEntry, so its id has to be drawn
    // from the project by hand. It pairs unknown scan data with view options of a known kind.
    unknown->entries[project.NextScanId()] =
        std::make_shared<ScanDataEntry>(ScanDataEntry{kept, std::make_shared<SpatialDataViewOptions>()});
    root->AddChild(unknown);
    // A known node below an unknown one, so the subtree of an unknown node is not empty.
    auto underUnknown = std::make_shared<ReportGeneratorNode>(unknown);
    underUnknown->SetName("Nested report");
    unknown->AddChild(underUnknown);
    return project;
}

} // namespace qel::test
