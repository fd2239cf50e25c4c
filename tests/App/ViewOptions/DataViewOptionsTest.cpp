/*
 * Checks the binary form of the view options against bodies put together by hand, byte by byte.
 * Small helpers build the general and spatial blocks for a given format version, and Read parses
 * them and insists that nothing is left over, so a field read under the wrong version shows up as
 * leftover bytes, an error or a wrong value. Other tests write options and read them back, clone
 * them, or cut the body short to see that it is refused.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "RVL/App/Data/CombinedDataViewOptions.h"
#include "RVL/App/Data/ComparisonDataViewOptions.h"
#include "RVL/App/Data/SpatialDataViewOptions.h"
#include "RVL/App/Data/SpectralDataViewOptions.h"
#include "RVL/App/Data/UnknownDataViewOptions.h"
#include "RVL/App/Data/UnknownOverlay.h"
#include "RVL/Base/Error.h"
#include "support/ByteStrings.h"
#include "support/LogCapture.h"

namespace qel::test {
namespace {

// Builds a string of length one, so Byte(0) is a real zero byte and not an empty string; 255
// becomes the byte 0xFF.
std::string Byte(int value)
{
    return std::string(1, static_cast<char>(value));
}

// Parses a body as the given format version and returns the options. Bytes left over mean that a
// field was skipped or the helper wrote too many, and are recorded as a failure. The view only
// refers to the body, which must outlive the call.
template <class Options>
Options Read(std::string_view body, std::int32_t version)
{
    Options options;
    SerializeInfo info(version);
    ByteView view(body);
    options.DeserializeBinary(view, info);
    EXPECT_TRUE(view.Empty()) << view.Remaining() << " bytes left";
    return options;
}

// The general block; before format 17 a byte string stands for mode and threshold.
std::string General(std::int32_t version = 28)
{
    // The old form has no mode or threshold to read, so options from such a body keep their
    // defaults for both.
    if (version < 17)
        return Str("old") + Byte(1) + Byte(2);
    return Byte(2) + Le(7.5f) + Byte(1) + Byte(2);
}

// Switches for the sections that some older versions or kinds do not have. The defaults describe a
// complete block of format 28, and a test turns off what its version lacks.
struct SpatialParts
{
    int layout = 1;
    bool regionAndCamera = true;
    bool colourAndOpacities = true;
    bool cells = true;
    bool heatMap = true;
};

// A spatial block: no camera name, cell size 0.005, no bounds, no overlay.
std::string Spatial(const SpatialParts& parts)
{
    // Fields carry no names or markers, so the order of the pieces in this function is the format
    // itself. A piece that is moved or missing shifts everything behind it.
    std::string out = Str("") + Le(0.005f) + Byte(0) + Byte(parts.layout) + Byte(1) + Byte(0) + Byte(1) + Byte(0);
    if (parts.regionAndCamera)
        out += Byte(0) + Le(0.1f) + Le(0.2f) + Le(0.3f);
    // The leading 1 says that a manual colour range follows, here -90 to -10. The last byte is the
    // overlay height, 51 / 255 = 0.2.
    if (parts.colourAndOpacities)
        out += Byte(1) + Le(-90.0f) + Le(-10.0f) + Byte(0) + Byte(255) + Byte(51);
    out += Le<std::int32_t>(-1);
    // The grid is a byte string inside the body: width 2, height 1, then one byte per cell. The
    // second cell's 4 reads back as OutOfRangeRobot at (1, 0).
    if (parts.cells)
        out += Str(Le<std::int32_t>(2) + Le<std::int32_t>(1) + Byte(1) + Byte(4));
    // The heat-map opacity comes last: 102 / 255 = 0.4.
    if (parts.heatMap)
        out += Byte(102);
    return out;
}

TEST(DataViewOptions, DefaultsAndOpacityBytes)
{
    SpatialDataViewOptions options;
    EXPECT_EQ(options.scannerGridLayout, ScannerGridLayout::None);
    EXPECT_EQ(options.overlayOpacity, 0.5f);
    EXPECT_EQ(options.heatMapOpacity, 1.0f);
    // Opacities are stored as one byte and cut, not rounded: 0.5 * 255 = 127.5 becomes 127, so 0.5
    // does not come back exactly. The value 1.0 becomes 255 and does.
    options.overlayOpacity = 0.5f;
    options.overlayHeight = 1.0f;
    options.heatMapOpacity = -3.0f; // out of range clamps instead of wrapping
    auto read = Read<SpatialDataViewOptions>(options.SerializeBinary(), 28);
    EXPECT_EQ(read.overlayOpacity, 127 / 255.0f);
    EXPECT_EQ(read.overlayHeight, 1.0f);
    EXPECT_EQ(read.heatMapOpacity, 0.0f);
    // A grid without cells is written as eight zero bytes.
    const std::string body = SpatialDataViewOptions().SerializeBinary();
    // The last 17 bytes are four for the missing overlay, four for the length of the cell string,
    // eight for its zero bytes and one for the opacity.
    EXPECT_EQ(body.substr(body.size() - 17), Le<std::int32_t>(-1) + Str(std::string(8, '\0')) + Byte(255));
}

TEST(DataViewOptions, SpatialVersionGates)
{
    auto v28 = Read<SpatialDataViewOptions>(General() + Spatial({}), 28);
    EXPECT_EQ(v28.compensationMode, CompensationMode::Enabled);
    EXPECT_EQ(v28.compensationThreshold, 7.5f);
    EXPECT_EQ(v28.cellStates.width, 2);
    EXPECT_EQ(v28.cellStates.At(1, 0), ScannerCellState::OutOfRangeRobot);
    EXPECT_EQ(v28.heatMapOpacity, 102 / 255.0f);
    EXPECT_EQ(v28.overlayHeight, 51 / 255.0f);
    EXPECT_EQ(v28.manualColorRange, std::make_optional(std::pair(-90.0f, -10.0f)));
    // Writing the options again must give the handmade body byte for byte, so this checks the
    // writer as well as the reader.
    EXPECT_EQ(v28.SerializeBinary(), General() + Spatial({}));

    // Layout: before format 11 the byte is the camera-tracking flag.
    for (auto [byte, version, layout] : {std::tuple{1, 10, ScannerGridLayout::CameraTracked},
                                         std::tuple{0, 10, ScannerGridLayout::Standard},
                                         std::tuple{2, 10, ScannerGridLayout::Standard},
                                         std::tuple{2, 11, ScannerGridLayout::DobotMagician}}) {
        // The same byte 2 means Standard in format 10 but DobotMagician in format 11. Cells and
        // heat map are left out because these versions do not read them, and their bytes would
        // remain unread.
        SpatialParts parts{.layout = byte, .cells = false, .heatMap = false};
        EXPECT_EQ(Read<SpatialDataViewOptions>(General(version) + Spatial(parts), version).scannerGridLayout, layout);
    }
    // No heat-map byte before format 23, or none left in the body.
    EXPECT_EQ(Read<SpatialDataViewOptions>(General(22) + Spatial({.heatMap = false}), 22).heatMapOpacity, 1.0f);
    // Format 23 normally has the byte, but a body that ends before it is accepted and the opacity
    // keeps its default of 1.
    EXPECT_EQ(Read<SpatialDataViewOptions>(General(23) + Spatial({.heatMap = false}), 23).heatMapOpacity, 1.0f);
    // Format 5: no region or camera, but the spatial kind reads the colour range.
    const std::string v5 = General(5) + Spatial({.regionAndCamera = false, .cells = false,
                                                                       .heatMap = false});
    // Mode, threshold and camera have no bytes in this body, so the checks below expect the
    // default values.
    auto old = Read<SpatialDataViewOptions>(v5, 5);
    EXPECT_TRUE(old.manualColorRange.has_value());
    EXPECT_EQ(old.compensationMode, CompensationMode::Disabled);
    EXPECT_EQ(old.compensationThreshold, 5.0f);
    EXPECT_EQ(old.camera3D[2], 0.5f);
}

TEST(DataViewOptions, AnUnknownCompensationModeIsAppliedAsDisabledWithOneWarningAndKept)
{
    // The same bytes as General() followed by the spatial block, except that the first byte, the
    // mode, is 7.
    const std::string unknown = Byte(7) + Le(7.5f) + Byte(1) + Byte(2) + Spatial({});
    LogCapture log;
    auto options = Read<SpatialDataViewOptions>(unknown, 28);
    EXPECT_EQ(options.compensationMode, CompensationMode::Disabled);
    EXPECT_EQ(options.CompensationChoice(), 0);
    // Reading warns once, and asking for the choice on the line before must not add a second
    // warning.
    EXPECT_EQ(log.Count("Unknown probe compensation mode 7"), 1u) << log.Text();
    EXPECT_EQ(options.SerializeBinary(), unknown) << "kept until the user picks a mode";

    // The mode in effect is already Disabled, so comparing old and new mode would see no change.
    // The explicit choice must still drop the stored 7, and the body then differs only in its
    // first byte.
    options.ChooseCompensationMode(CompensationMode::Disabled);
    EXPECT_EQ(options.SerializeBinary(), Byte(0) + unknown.substr(1));
    // A mode set in code outside the known ones is never offered as a choice.
    options.compensationMode = static_cast<CompensationMode>(9);
    EXPECT_EQ(options.CompensationChoice(), 0);
}

TEST(DataViewOptions, SpectralAndCombinedVersionGates)
{
    // Ten bytes: a flag that a frequency is selected, the frequency as an eight-byte double, and a
    // second flag.
    const std::string selection = Byte(1) + Le(2e6) + Byte(0);
    // Format 13: the spectral kind reads the logarithmic axis, not the shading.
    auto spectral = Read<SpectralDataViewOptions>(General(13) + selection + Byte(1), 13);
    // The single byte after the selection is the axis flag. Had the reader also looked for the
    // shading, the body would have ended too early.
    EXPECT_TRUE(spectral.logarithmicFrequencyAxis);
    EXPECT_EQ(spectral.selectedFrequency, 2e6);
    // The combined kind reads neither before 15.
    auto combined = Read<CombinedDataViewOptions>(
        General(13) + selection + Spatial({.cells = false, .heatMap = false}), 13);
    // In this body the spatial block follows the selection directly. A reader that expected an
    // axis byte there would take the first byte of the spatial block and misread the rest.
    EXPECT_FALSE(combined.logarithmicFrequencyAxis);
    EXPECT_TRUE(combined.manualColorRange.has_value());
    // Format 5: selection blocks are two skipped bytes and the combined kind
    // keeps the colour range and opacities at their defaults.
    auto combined5 = Read<CombinedDataViewOptions>(
        General(5) + Byte(1) + Byte(1) +
            Spatial({.regionAndCamera = false, .colourAndOpacities = false, .cells = false, .heatMap = false}),
        5);
    // Both selection bytes are 1, yet nothing is selected, which shows that they are skipped and
    // not read as flags.
    EXPECT_FALSE(combined5.frequencySelected);
    EXPECT_FALSE(combined5.manualColorRange.has_value());
    EXPECT_EQ(combined5.overlayOpacity, 0.5f);
}

TEST(DataViewOptions, ComparisonsLoseTheirAxisFlags)
{
    ComparisonDataViewOptions options;
    options.logarithmicFrequencyAxis = true;
    options.heatMapShading = true;
    options.differenceSpectrum.logarithmicFrequencyAxis = true;
    options.differenceSpectrum.manualFrequencyRange = true;
    options.differenceSpectrum.frequencyHigh = 3e9;
    options.scannerGridLayout = static_cast<ScannerGridLayout>(9);
    auto read = Read<ComparisonDataViewOptions>(options.SerializeBinary(), 28);
    EXPECT_FALSE(read.logarithmicFrequencyAxis);
    EXPECT_FALSE(read.heatMapShading);
    EXPECT_FALSE(read.differenceSpectrum.logarithmicFrequencyAxis);
    EXPECT_EQ(read.differenceSpectrum.frequencyHigh, 3e9);
    // A layout value outside the known ones is kept as the number it was, not replaced by a
    // default.
    EXPECT_EQ(read.scannerGridLayout, static_cast<ScannerGridLayout>(9));
    // One object has the axis flags set and the other does not, yet both write the same bytes, so
    // the flags never reach the body.
    EXPECT_EQ(read.SerializeBinary(), options.SerializeBinary());
}

// A clone points at the same overlay object but has its own cell grid and its own signal with no
// subscribers. Changing a cell in the copy or firing its signal must leave the source and its
// counter untouched.
TEST(DataViewOptions, ClonesShareTheOverlayButNotCellsOrSubscribers)
{
    SpatialDataViewOptions source;
    source.overlay = std::make_shared<UnknownOverlay>();
    source.cellStates.Resize(2, 2, ScannerCellState::Selected);
    source.selectedCell = ViewBox{};
    int fired = 0;
    source.ISpatialDataViewOptions::changeSignal.connect([&] { ++fired; });
    auto copy = CloneAs(source);
    EXPECT_EQ(copy->overlay, source.overlay);
    EXPECT_TRUE(copy->selectedCell.has_value());
    copy->cellStates.At(0, 0) = ScannerCellState::EquipmentArea;
    EXPECT_EQ(source.cellStates.At(0, 0), ScannerCellState::Selected);
    copy->ISpatialDataViewOptions::changeSignal();
    EXPECT_EQ(fired, 0);
}

TEST(DataViewOptions, EveryKindRoundTripsAndRefusesEveryPrefix)
{
    CombinedDataViewOptions combined;
    combined.cameraName = "camera";
    combined.mapBounds = ViewBox{{0, 0, 0}, {0.1f, 0.2f, 0}};
    combined.selectedRegion = ViewBox{{0, 0, 0}, {0.0075f, 0.0075f, 0}};
    combined.cellStates.Resize(3, 3, ScannerCellState::Selected);
    combined.frequencySelected = true;
    combined.heatMapShading = true;
    SpectralDataViewOptions spectral;
    spectral.manualFrequencyRange = true;
    auto unknown = std::make_unique<UnknownDataViewOptions>();
    unknown->SetTag("FutureDV");
    unknown->SetBody("body");

    // These pointers only borrow the objects above, which stay owned by the locals of this test.
    const ISerializable* all[] = {&combined, &spectral, unknown.get()};
    for (const ISerializable* options : all) {
        SCOPED_TRACE(options->TypeTag());
        std::string tagged;
        SerializeObject(tagged, options);
        SerializeInfo info;
        ByteView view(tagged);
        // The tag written in front of the body selects the class to create. For "FutureDV" the
        // second template argument is the fallback that keeps tag and body.
        auto read = DeserializeObjectAs<DataViewOptions, UnknownDataViewOptions>(view, info);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->SerializeBinary(), options->SerializeBinary());

        const std::string body = options->SerializeBinary();
        // Tries each cut from the empty body to one byte short of the whole. A truncated body must
        // raise Error and not return half-filled options.
        for (std::size_t length = 0; length < body.size(); ++length) {
            // The heat-map byte is optional at the very end.
            if (length + 1 == body.size() && dynamic_cast<const ISpatialDataViewOptions*>(options))
                continue;
            // A new clone for each length, because a read that fails midway may already have
            // changed some fields.
            auto copy = options->Clone();
            ByteView prefix(std::string_view(body).substr(0, length));
            EXPECT_THROW(copy->DeserializeBinary(prefix, info), Error) << length;
        }
    }
}

} // namespace
} // namespace qel::test
