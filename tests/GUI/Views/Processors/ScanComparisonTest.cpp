// What a comparison of scans computes from published processor results:
// colour slots, pairing of spectra on equal frequency grids, the axes and
// the message when nothing pairs, and the cell-by-cell map difference,
// which must never pair cells of grids that lie differently.
#include "GUI/Views/Processors/ScanComparison.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qel {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

class TestOverlay final : public Overlay
{
public:
    std::unique_ptr<ISerializable> Clone() const override { return std::make_unique<TestOverlay>(*this); }
    std::string_view TypeTag() const override { return "TestOverlay"; }
};

std::array<float, 3> Bytes(int r, int g, int b)
{
    return {r / 255.0f, g / 255.0f, b / 255.0f};
}

TEST(ScanComparisonColours, FirstTwoSlotsAreYellowAndCyanOthersTakeTheDigestOfTheId)
{
    std::uint32_t mask = 0;
    EXPECT_EQ(TakeColourSlot(mask), 0);
    EXPECT_EQ(TakeColourSlot(mask), 1);
    EXPECT_EQ(TakeColourSlot(mask), 2);
    EXPECT_EQ(ScanColour(0, 3), (std::array<float, 3>{1, 1, 0}));
    EXPECT_EQ(ScanColour(1, 3), (std::array<float, 3>{0, 1, 1}));
    // Bytes 0, 4 and 8 of the MD5 of 03 00 00 00 00 00 00 00.
    EXPECT_EQ(ScanColour(2, 3), Bytes(125, 128, 251));
    EXPECT_EQ(ScanColour(-1, 1000), Bytes(106, 68, 142));

    // A freed slot goes to the next scan, with its fixed colour.
    FreeColourSlot(mask, 0);
    EXPECT_EQ(TakeColourSlot(mask), 0);
    EXPECT_EQ(TakeColourSlot(mask), 3);
}

TEST(ScanComparisonColours, AllSlotsTakenGivesNoSlotAndFreeingNoSlotChangesNothing)
{
    std::uint32_t mask = 0;
    for (int i = 0; i < ComparisonColourSlots; ++i)
        ASSERT_EQ(TakeColourSlot(mask), i);
    EXPECT_EQ(TakeColourSlot(mask), -1);
    FreeColourSlot(mask, -1);
    EXPECT_EQ(mask, ~std::uint32_t{0});
    FreeColourSlot(mask, 31);
    EXPECT_EQ(TakeColourSlot(mask), 31);
}

TEST(ScanComparisonUnits, KnownUnitsAndAnythingElse)
{
    EXPECT_STREQ(ResultUnitText(0), "dBm");
    EXPECT_STREQ(ResultUnitText(1), "dBuV");
    EXPECT_STREQ(ResultUnitText(7), "UNKNOWN_UNIT");
}

std::shared_ptr<const SpectralProcessorData> Spectrum(std::vector<float> values, double start = 1e6,
                                                      double step = 1e6)
{
    auto d = std::make_shared<SpectralProcessorData>();
    d->startFrequency = start;
    d->frequencyStep = step;
    d->pointCount = values.size();
    d->minimum = *std::min_element(values.begin(), values.end());
    d->maximum = *std::max_element(values.begin(), values.end());
    d->composite = std::move(values);
    return d;
}

using Published = std::vector<std::pair<std::uint64_t, std::shared_ptr<const SpectralProcessorData>>>;

// For each scan with data: the earlier scan it was paired with, 0 for none.
std::vector<std::uint64_t> Pairs(const SpectralComparison& c)
{
    std::vector<std::uint64_t> out;
    for (const auto& s : c.scans)
        out.push_back(s.delta ? s.delta->earlierId : 0);
    return out;
}

TEST(ScanComparisonSpectra, EachScanPairsWithTheNearestEarlierScanOnItsGrid)
{
    const double step = 1e6;
    const double lastBit = std::nextafter(step, 2e6);
    struct Case
    {
        const char* name;
        Published scans;
        std::vector<std::uint64_t> pairs;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"three on one grid",
         {{1, Spectrum({-60, -50, -40})}, {2, Spectrum({-61, -50, -42})}, {3, Spectrum({-60, -55, -40})}},
         {0, 1, 2},
         std::nullopt},
        {"the middle one differs",
         {{1, Spectrum({-60, -50})}, {2, Spectrum({-60, -50, -40})}, {3, Spectrum({-62, -51})}},
         {0, 0, 1},
         std::nullopt},
        {"steps differ in the last bit",
         {{1, Spectrum({-60, -50}, 1e6, step)}, {2, Spectrum({-60, -50}, 1e6, lastBit)}},
         {0, 0},
         "Cannot compare scans:\n- Mismatched frequency range or number of points"},
        {"starts differ",
         {{4, Spectrum({-60, -50}, 1e6)}, {9, Spectrum({-60, -50}, 2e6)}, {12, Spectrum({-60, -50}, 3e6)}},
         {0, 0, 0},
         "Cannot compare scans:\n- Mismatched frequency range or number of points"},
        {"an earlier scan without data is passed over",
         {{1, Spectrum({-60, -50})}, {2, nullptr}, {3, Spectrum({-60, -50})}},
         {0, 1},
         std::nullopt},
    };
    for (const Case& c : cases)
    {
        const SpectralComparison result = CompareSpectra(c.scans);
        EXPECT_EQ(Pairs(result), c.pairs) << c.name;
        EXPECT_EQ(result.Message(), c.message) << c.name;
    }
}

TEST(ScanComparisonSpectra, DifferencesAndAxesSpanEveryScan)
{
    const auto result = CompareSpectra({{1, Spectrum({-60, -50, -40}, 2e6, 0.5e6)},
                                        {2, Spectrum({-61, -45, -40}, 2e6, 0.5e6)},
                                        {3, Spectrum({-90, -10}, 1e6, 4e6)}});
    ASSERT_TRUE(result.scans[1].delta);
    EXPECT_EQ(result.scans[1].delta->difference, (std::vector<float>{1, 5, 0}));
    EXPECT_EQ(result.scans[1].delta->minimum, 0.0f);
    EXPECT_EQ(result.scans[1].delta->maximum, 5.0f);
    EXPECT_EQ(result.differenceCount, 1);
    EXPECT_EQ(result.FrequencyAxis(), (std::pair{1.0f, 5.0f}));
    EXPECT_EQ(result.LevelAxis(), (std::pair{-90.0f, -10.0f}));
    EXPECT_EQ(result.DifferenceAxis(), (std::pair{0.0f, 5.0f}));
}

TEST(ScanComparisonSpectra, NoDataGivesDefaultAxesAndNoMessage)
{
    for (const Published& scans : {Published{}, Published{{1, nullptr}, {2, nullptr}}})
    {
        const auto result = CompareSpectra(scans);
        EXPECT_TRUE(result.scans.empty());
        EXPECT_EQ(result.FrequencyAxis(), (std::pair{10.0f, 110.0f}));
        EXPECT_EQ(result.LevelAxis(), (std::pair{-50.0f, 50.0f}));
        EXPECT_EQ(result.DifferenceAxis(), (std::pair{-50.0f, 50.0f}));
        EXPECT_FALSE(result.Message());
    }
    // A composite that holds nothing yet reports infinite extremes: no axis
    // may be given those.
    auto empty = std::make_shared<SpectralProcessorData>();
    empty->startFrequency = 1e6;
    empty->frequencyStep = 1e6;
    empty->pointCount = 3;
    empty->composite.assign(3, -std::numeric_limits<float>::infinity());
    empty->minimum = std::numeric_limits<float>::infinity();
    empty->maximum = -std::numeric_limits<float>::infinity();
    const auto result = CompareSpectra({{1, empty}});
    EXPECT_EQ(result.LevelAxis(), (std::pair{-50.0f, 50.0f}));
    EXPECT_EQ(result.FrequencyAxis(), (std::pair{1.0f, 3.0f}));
}

TEST(ScanComparisonMaps, CommonBoundsHoldEveryBoxThatIsSet)
{
    ViewBox a{{0.0f, 0.1f, 0.0f}, {0.2f, 0.3f, 0.0f}};
    ViewBox b{{-0.1f, 0.2f, 0.0f}, {0.1f, 0.5f, 0.0f}};
    EXPECT_EQ(CommonBounds(std::nullopt, b), b);
    EXPECT_EQ(CommonBounds(a, std::nullopt), a);
    EXPECT_EQ(CommonBounds(a, b), (ViewBox{{-0.1f, 0.1f, 0.0f}, {0.2f, 0.5f, 0.0f}}));
    EXPECT_FALSE(CommonBounds(std::nullopt, std::nullopt));
}

TEST(ScanComparisonMaps, CellSizeAndScannerKindMustMatchAndNaNNeverDoes)
{
    ISpatialDataViewOptions a, b;
    a.cellSize = b.cellSize = 0.0075f;
    a.scannerGridLayout = b.scannerGridLayout = ScannerGridLayout::Standard;
    EXPECT_TRUE(CanCompareMaps(a, b));
    b.scannerGridLayout = ScannerGridLayout::DobotE6;
    EXPECT_FALSE(CanCompareMaps(a, b));
    b.scannerGridLayout = a.scannerGridLayout;
    a.cellSize = b.cellSize = NaN;
    EXPECT_FALSE(CanCompareMaps(a, b));
}

TEST(ScanComparisonMaps, CopiesTheOverlayOnlyWhenItIsShown)
{
    ISpatialDataViewOptions from, to;
    from.cameraName = "top";
    from.cellSize = 0.005f;
    from.scannerGridLayout = ScannerGridLayout::DobotMagician;
    from.overlayShown = false;
    from.overlay = std::make_shared<TestOverlay>();
    CopyMapSettings(from, to);
    EXPECT_EQ(to.cameraName, "top");
    EXPECT_EQ(to.cellSize, 0.005f);
    EXPECT_EQ(to.scannerGridLayout, ScannerGridLayout::DobotMagician);
    EXPECT_FALSE(to.overlayShown);
    EXPECT_EQ(to.overlay, nullptr);
    from.overlayShown = true;
    CopyMapSettings(from, to);
    EXPECT_EQ(to.overlay, from.overlay);
}

SpatialProcessorData Grid(std::array<std::int32_t, 2> origin, std::array<std::int32_t, 2> size,
                          std::vector<float> frequency, std::vector<float> amplitude, float cellSize = 0.0075f)
{
    SpatialProcessorData d;
    d.origin = origin;
    d.size = size;
    d.cellSize = cellSize;
    d.frequency = std::move(frequency);
    d.amplitude = std::move(amplitude);
    return d;
}

TEST(ScanComparisonMaps, DifferencePerCellWithFrequencyOnlyWhereBothAgree)
{
    const auto a = Grid({1, 2}, {2, 2}, {100, 200, NaN, 50}, {-60, -50, NaN, -40});
    const auto b = Grid({1, 2}, {2, 2}, {100, 201, NaN, 50}, {-65, -45, -30, -40});
    const auto delta = CompareMaps(a, b);
    ASSERT_TRUE(delta);
    EXPECT_EQ(delta->origin, (std::array<std::int32_t, 2>{1, 2}));
    EXPECT_EQ(delta->frequency[0], 100.0f);
    EXPECT_TRUE(std::isnan(delta->frequency[1]));
    EXPECT_TRUE(std::isnan(delta->frequency[2]));
    EXPECT_EQ(delta->frequency[3], 50.0f);
    EXPECT_EQ(delta->difference[0], 5.0f);
    EXPECT_EQ(delta->difference[1], 5.0f);
    EXPECT_TRUE(std::isnan(delta->difference[2]));
    EXPECT_EQ(delta->difference[3], 0.0f);
    EXPECT_EQ(delta->minimum, 0.0f);
    EXPECT_EQ(delta->maximum, 5.0f);

    const auto none = CompareMaps(Grid({0, 0}, {1, 2}, {NaN, NaN}, {NaN, -40}), Grid({0, 0}, {1, 2}, {NaN, NaN}, {-40, NaN}));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->minimum, -1.0f);
    EXPECT_EQ(none->maximum, 1.0f);
}

TEST(ScanComparisonMaps, GridsThatLieDifferentlyAreNeverPairedCellByCell)
{
    const auto a = Grid({0, 0}, {3, 2}, std::vector<float>(6, 1), std::vector<float>(6, -50));
    struct Case
    {
        const char* name;
        SpatialProcessorData b;
    };
    const Case cases[] = {
        {"another origin", Grid({1, 0}, {3, 2}, std::vector<float>(6, 1), std::vector<float>(6, -50))},
        {"same cells, other shape", Grid({0, 0}, {2, 3}, std::vector<float>(6, 1), std::vector<float>(6, -50))},
        {"another cell size", Grid({0, 0}, {3, 2}, std::vector<float>(6, 1), std::vector<float>(6, -50), 0.015f)},
        {"still on old, larger bounds", Grid({0, 0}, {4, 4}, std::vector<float>(16, 1), std::vector<float>(16, -50))},
        {"arrays shorter than the grid", Grid({0, 0}, {3, 2}, std::vector<float>(4, 1), std::vector<float>(4, -50))},
    };
    for (const Case& c : cases)
    {
        EXPECT_FALSE(CompareMaps(a, c.b)) << c.name;
        EXPECT_FALSE(CompareMaps(c.b, a)) << c.name;
    }
    EXPECT_TRUE(CompareMaps(a, a));
}

} // namespace
} // namespace qel
