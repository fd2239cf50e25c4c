/*
 * Tests storing, reading and cloning the view options of a VNA sweep. Filled provides options with
 * known values; they are written to bytes, read into a new object and compared mostly by writing
 * that object again, which covers all stored fields at once. The overlay is not rebuilt from the
 * body but found in the list that SerializeInfo carries. Reading depends on the version given
 * there: an older one ends early and leaves defaults, while a body shorter than its version needs
 * is refused.
 */
#include "RVL/App/Data/UnknownDataViewOptions.h"
#include "RVL/App/Data/VnaSweepDataViewOptions.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace qel;
using qel::test::LogCapture;

namespace {

// Smallest concrete overlay, needed because the options refer to one through the Overlay base.
class TestOverlay final : public Overlay
{
public:
    std::unique_ptr<ISerializable> Clone() const override { return std::make_unique<TestOverlay>(*this); }
    std::string_view TypeTag() const override { return "TestOv"; }
};

// The overlay may be null, for tests that read without an overlay list.
VnaSweepDataViewOptions Filled(const std::shared_ptr<Overlay>& overlay)
{
    VnaSweepDataViewOptions o;
    o.compensationMode = CompensationMode::Enabled;
    o.resultUnit = 1;
    o.selectedFrequency = 123e6;
    o.frequencySelected = true;
    o.frequencyLow = 1e6;
    o.frequencyHigh = 2e6;
    o.cameraName = "Camera 2";
    o.cellSize = 0.0075f;
    o.scannerGridLayout = ScannerGridLayout::DobotE6;
    o.view3D = 1;
    o.cellSizeUnit = 2;
    o.interpolation = false;
    o.mapBounds = ViewBox{{0, 0, 0}, {0.1f, 0.2f, 0}};
    o.camera3D = {1, 2, 0.25f};
    o.manualColorRange = std::pair(-80.0f, -20.0f);
    o.overlayOpacity = 1.0f;
    o.overlayHeight = 0.5f;
    o.overlay = overlay;
    o.overlayPlacement.position = {0.01f, 0.02f, 0};
    o.overlayPlacement.rotation = 0.5f;
    return o;
}

} // namespace

TEST(VnaSweepDataViewOptions, BodyRoundTripsWithItsOverlay)
{
    auto overlay = std::make_shared<TestOverlay>();
    overlay->SetId(7);
    OverlayList overlays{overlay};
    VnaSweepDataViewOptions source = Filled(overlay);

    std::string tagged;
    SerializeObject(tagged, &source);
    ByteView view(tagged);
    auto read = DeserializeObjectAs<DataViewOptions, UnknownDataViewOptions>(view, SerializeInfo(overlays, 28));
    auto* options = dynamic_cast<VnaSweepDataViewOptions*>(read.get());
    // Null would mean that the type tag led to another class, such as UnknownDataViewOptions.
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->SerializeBinary(), source.SerializeBinary());
    // Compares pointers, so the read has to return the very object from the list and not a copy.
    EXPECT_EQ(options->overlay, overlay);
    EXPECT_EQ(options->overlayPlacement, source.overlayPlacement);
    EXPECT_EQ(options->overlayOpacity, 1.0f);
    // Stored in 255 steps: 0.5 * 255 = 127.5 is cut to 127 and comes back as about 0.498. The
    // opacity of 1.0 maps to 255 and returns exactly.
    EXPECT_FLOAT_EQ(options->overlayHeight, 127.0f / 255.0f);
    EXPECT_EQ(options->scannerGridLayout, ScannerGridLayout::DobotE6);
    EXPECT_EQ(options->cameraName, "Camera 2");
    EXPECT_TRUE(options->frequencySelected);
    EXPECT_EQ(options->selectedFrequency, 123e6);
    // The parts are found by down-casting.
    EXPECT_NE(dynamic_cast<ISpatialDataViewOptions*>(read.get()), nullptr);
    EXPECT_NE(dynamic_cast<IGeneralDataViewOptions*>(read.get()), nullptr);
}

TEST(VnaSweepDataViewOptions, OlderBodyKeepsSpatialDefaultsAndTruncationFails)
{
    LogCapture quiet; // each refusal logs its assertion
    VnaSweepDataViewOptions source = Filled(nullptr);
    std::string body = source.SerializeBinary();
    // Version 18: general block and spectral part only.
    std::string v18 = body.substr(0, 7 + 24 + 2);
    VnaSweepDataViewOptions old;
    // The source had a camera name, a grid layout and a cell size of 0.0075; the 33 bytes end
    // before them, so the values of a new object remain.
    old.DeserializeBinary(v18, SerializeInfo(18));
    EXPECT_EQ(old.selectedFrequency, 123e6);
    EXPECT_EQ(old.frequencyHigh, 2e6);
    EXPECT_EQ(old.cameraName, "");
    EXPECT_EQ(old.scannerGridLayout, ScannerGridLayout::None);
    EXPECT_FLOAT_EQ(old.cellSize, 0.01f);

    // Tries every proper prefix, including the 33 bytes just accepted as version 18: without that
    // version the full body is required. A new target each time keeps one failed read from
    // affecting the next.
    for (std::size_t length = 0; length < body.size(); ++length)
    {
        VnaSweepDataViewOptions target;
        EXPECT_THROW(target.DeserializeBinary(body.substr(0, length), SerializeInfo()), Error) << length;
    }
}

TEST(VnaSweepDataViewOptions, CloneHasSignalsOfItsOwn)
{
    VnaSweepDataViewOptions source = Filled(nullptr);
    int calls = 0;
    source.changeSignal.connect([&] { ++calls; });
    // The options carry two signals of the same name, and the one of the spatial part is reached
    // only by qualifying it.
    source.ISpatialDataViewOptions::changeSignal.connect([&] { ++calls; });
    auto copy = CloneAs(source);
    copy->changeSignal();
    copy->ISpatialDataViewOptions::changeSignal();
    // Slots taken over from the source would have been called here, once for each signal.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(copy->SerializeBinary(), source.SerializeBinary());
}
