/*
 * Exercises the null analyzer and null scanner as a pair of simulated devices, together with their
 * parameters, scan states and registration. The two meet in SimulatedCoupling: connecting a
 * scanner toggles the coupling, its position sets a source level, and the analyzer's trace rises
 * by that level. The scan tests step a state through its walk and compare exact points, which
 * works because the sequence is repeatable. The connected flag and the coupling are shared by the
 * whole process, so the fixture puts both back around a test.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "RVL/Base/Serialization/Serialization.h"
#include "RVL/Device/Analyzer/NullAnalyzer.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner/NullScanner.h"
#include "RVL/Device/Scanner/NullScannerParameters.h"
#include "RVL/Device/Scanner/NullScannerState.h"
#include "RVL/Device/SimulatedDevices.h"

namespace qel::test {
namespace {

// A null positioner placed by hand, where the walks never stop exactly.
class PlacedNullScanner : public NullScanner
{
public:
    using NullScanner::NullScanner;
    // Puts the source at an exact point, at height zero, without using up a step of a walk.
    void Place(float x, float y) { SetPosition(x, y, 0.0f); }
};

// Resets the shared state both before and after a test, so neither an earlier test nor one that
// stopped halfway affects the next.
class SimulatedDevices : public ::testing::Test
{
protected:
    SimulatedDevices()
    {
        SetNullDevicesConnected(true);
        SimulatedCoupling::Reset();
    }
    ~SimulatedDevices() override
    {
        SetNullDevicesConnected(true);
        SimulatedCoupling::Reset();
    }
};

TEST_F(SimulatedDevices, DefaultTraceIsNoiseWithALineInTheMiddle)
{
    NullAnalyzer analyzer;
    const std::vector<DecibelMilliwatts> trace = analyzer.GetMeasurement();
    ASSERT_EQ(trace.size(), 1001u);
    // Index 500 is the middle of 1001 points. The wide tolerance leaves room for the random part
    // of a single sample.
    EXPECT_NEAR(trace[500], -30.0f, 20.0f);
    std::vector<float> noise = trace;
    // The line is taken out so that what remains is noise alone. The median of the 1000 samples
    // left is far steadier than one sample, which allows a tolerance of 1 dB.
    noise.erase(noise.begin() + 500);
    std::nth_element(noise.begin(), noise.begin() + 500, noise.end());
    EXPECT_NEAR(noise[500], -80.0f, 1.0f);
    EXPECT_LT(*std::max_element(noise.begin(), noise.end()), trace[500]);
}

TEST_F(SimulatedDevices, CoupledSourceAt45mmRaisesIndex20By100dB)
{
    NullAnalyzer analyzer;
    PlacedNullScanner scanner;
    ASSERT_TRUE(scanner.Connect()); // first connection couples
    ASSERT_TRUE(SimulatedCoupling::IsCoupled());
    scanner.Place(0.045f, 0.045f);
    EXPECT_FLOAT_EQ(SimulatedCoupling::SourceLevel(), 100.0f);
    std::vector<float> trace = analyzer.GetMeasurement();
    // A noise floor of about -80 raised by the level of 100 is centred on 20, well above the line
    // of about -30 at index 500.
    EXPECT_NEAR(trace[20], 20.0f, 20.0f);
    EXPECT_GT(trace[20], trace[500]);

    // Offsets of 30 and 40 mm make a distance of 50 mm, and the level falls from 100 to 50.
    scanner.Place(0.045f + 0.03f, 0.045f + 0.04f); // 50 mm away
    EXPECT_NEAR(SimulatedCoupling::SourceLevel(), 50.0f, 1e-3);
    // Nearly 300 mm away the level stops at zero and does not turn negative.
    scanner.Place(0.3f, 0.2f);
    EXPECT_EQ(SimulatedCoupling::SourceLevel(), 0.0f);

    // Back at the point of full level, so the zero that follows can come from uncoupling alone and
    // not from distance.
    scanner.Place(0.045f, 0.045f);
    scanner.Connect(); // the second connection uncouples
    EXPECT_FALSE(SimulatedCoupling::IsCoupled());
    EXPECT_EQ(SimulatedCoupling::SourceLevel(), 0.0f);
    scanner.Connect();
    EXPECT_TRUE(SimulatedCoupling::IsCoupled());
}

TEST_F(SimulatedDevices, SourceForgetsADestroyedPositioner)
{
    {
        // The inner scope destroys the scanner while it is still coupled and at the point of full
        // level. A source that kept its position or a pointer to it would not read zero
        // afterwards.
        PlacedNullScanner scanner;
        scanner.Connect();
        scanner.Place(0.045f, 0.045f);
    }
    EXPECT_EQ(SimulatedCoupling::SourceLevel(), 0.0f);
}

TEST_F(SimulatedDevices, BinCountFollowsSpanAndBandwidth)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        // The count is the whole number of bandwidths in the span, plus one: 100e6 / 100e3 + 1 =
        // 1001, and 10 / 3 gives 3 + 1 = 4. Equal ends give one bin; a reversed span, a bandwidth
        // that is not positive, or a value that is not finite gives an empty trace.
        double start, stop, rbw;
        std::size_t bins;
    };
    const Case cases[] = {
        {10e6, 110e6, 100e3, 1001}, {1e6, 1e6, 1e3, 1}, {0.0, 10.0, 3.0, 4}, {2e6, 1e6, 1e3, 0},
        {1e6, 2e6, 0.0, 0},         {1e6, 2e6, -1e3, 0}, {1e6, 2e6, nan, 0}, {1e6, 2e6, inf, 0},
        {1e6, inf, 1e3, 0},         {nan, 2e6, 1e3, 0},
    };
    for (const Case& c : cases)
    {
        NullAnalyzer analyzer;
        NullAnalyzerParameters parameters;
        // The fields are assigned directly, so reversed and non-finite values reach the analyzer
        // unchanged.
        parameters.start = c.start;
        parameters.stop = c.stop;
        parameters.rbw = c.rbw;
        analyzer.SetAnalyzerParameters(&parameters);
        EXPECT_EQ(analyzer.GetMeasurement().size(), c.bins) << c.start << " " << c.stop << " " << c.rbw;
    }
}

TEST_F(SimulatedDevices, AnalyzerTakesOnlyItsOwnParameters)
{
    NullAnalyzer analyzer;
    // An object of the base type, which the analyzer must turn down because of its type and not
    // its values.
    AnalyzerParameters foreign;
    try
    {
        analyzer.SetAnalyzerParameters(&foreign);
        // Ends the test if the call returns normally; otherwise an accepted foreign object would
        // pass unnoticed.
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Cannot use these parameters with this analyzer.");
    }
    EXPECT_THROW(analyzer.SetAnalyzerParameters(nullptr), std::runtime_error);

    NullAnalyzerParameters own;
    own.SetStart(1e6);
    own.SetStop(2e6);
    own.reservedWord = 9;
    analyzer.SetAnalyzerParameters(&own);
    EXPECT_EQ(analyzer.GetFrequencyRange(), std::make_pair(1e6, 2e6));
    EXPECT_EQ(analyzer.GetParameters().reservedWord, 9u);
}

TEST_F(SimulatedDevices, VnaSweepHas58PointsOfBoundedMagnitude)
{
    NullAnalyzer analyzer;
    const VnaMeasurement sweep = analyzer.GetVnaMeasurement();
    // From 300 MHz in steps of 100 MHz, 58 points end at 3e8 + 57 * 1e8 = 6 GHz.
    ASSERT_EQ(sweep.points.size(), 58u);
    EXPECT_EQ(sweep.pointCount, 58u);
    EXPECT_EQ(sweep.startFrequency, 3e8);
    EXPECT_EQ(sweep.stepFrequency, 1e8);
    for (const std::complex<float>& point : sweep.points)
    {
        // The magnitudes lie between 1e-5 and 1e-1, that is -100 to -20 dB, with one percent of
        // slack for rounding.
        EXPECT_GE(std::abs(point), 0.99e-5f);
        EXPECT_LE(std::abs(point), 1.01e-1f);
        EXPECT_EQ(point.imag(), 0.0f); // uncoupled: no phase turn
    }
}

TEST_F(SimulatedDevices, NullWalkYieldsExactly999PositionsThenFinishes)
{
    NullScanner scanner;
    EXPECT_EQ(scanner.NextScanPosition(), ScanStatus::Finished); // no state yet
    float progress = 0.0f;
    EXPECT_FALSE(scanner.GetProgress(progress));

    NullScannerParameters parameters;
    std::unique_ptr<ScannerState> fresh = parameters.CreateState();
    scanner.RestoreState(fresh.get());
    int positions = 0;
    std::set<std::pair<float, float>> distinct;
    std::unique_ptr<ScannerState> halfway;
    std::vector<std::array<float, 3>> afterHalfway;
    while (scanner.NextScanPosition() == ScanStatus::Moved)
    {
        ++positions;
        const std::array<float, 3> p = scanner.GetCurrentPosition();
        EXPECT_GE(p[0], 0.0f);
        EXPECT_LT(p[0], 0.315f);
        EXPECT_GE(p[1], 0.0f);
        EXPECT_LT(p[1], 0.2175f);
        EXPECT_EQ(p[2], 0.0f);
        distinct.insert({p[0], p[1]});
        // The clone is taken after position 500 has been delivered, so the 499 positions that
        // follow are the ones it must reproduce.
        if (positions == 500)
            halfway = CloneAs(*scanner.GetState());
        else if (positions > 500)
            afterHalfway.push_back(p);
        // Leaves the loop at position 1000 if the walk does not finish by itself.
        ASSERT_LE(positions, 999);
    }
    EXPECT_EQ(positions, 999);
    // Random points may coincide now and then, so a few repeats are tolerated. A generator stuck
    // in a short cycle would fall far below this number.
    EXPECT_GT(distinct.size(), 990u);
    // Asking again after the end keeps giving Finished and does not begin a new walk.
    EXPECT_EQ(scanner.NextScanPosition(), ScanStatus::Finished);
    ASSERT_TRUE(scanner.GetProgress(progress));
    EXPECT_EQ(progress, 1.0f);
    EXPECT_EQ(scanner.GetPhase(), 0);
    EXPECT_FALSE(scanner.GetCellId().has_value());

    // A clone carries the generator: the walk goes on exactly where it was.
    scanner.RestoreState(halfway.get());
    for (const std::array<float, 3>& expected : afterHalfway)
    {
        ASSERT_EQ(scanner.NextScanPosition(), ScanStatus::Moved);
        EXPECT_EQ(scanner.GetCurrentPosition(), expected);
    }
    EXPECT_EQ(scanner.NextScanPosition(), ScanStatus::Finished);
}

TEST_F(SimulatedDevices, TwoWalksVisitTheSamePoints)
{
    // Two states built separately start from the same generator state, so the points can be
    // compared for exact equality.
    NullScannerState a;
    NullScannerState b;
    float ax = 0, ay = 0, bx = 0, by = 0;
    for (int i = 0; i < 999; ++i)
    {
        ASSERT_TRUE(a.Advance(ax, ay));
        ASSERT_TRUE(b.Advance(bx, by));
        ASSERT_EQ(ax, bx);
        ASSERT_EQ(ay, by);
    }
    // Step 1000 is refused, the same end the scanner reports as Finished.
    EXPECT_FALSE(a.Advance(ax, ay));
}

TEST_F(SimulatedDevices, IdentitiesAndTheConnectedFlag)
{
    NullAnalyzer analyzer(3);
    NullScanner scanner(4);
    // The number given to the constructor ends up as the tail of the serial.
    analyzer.QueryInfo();
    scanner.QueryInfo();
    EXPECT_EQ(analyzer.model, "NullAnalyzer");
    EXPECT_EQ(analyzer.manufacturer, "QEL Technologies");
    EXPECT_EQ(analyzer.serial, "nullan3");
    EXPECT_EQ(scanner.model, "NullScanner");
    EXPECT_EQ(scanner.manufacturer, "R.U.V. Iduvozavirod");
    EXPECT_EQ(scanner.serial, "nullsc4");

    EXPECT_TRUE(analyzer.CheckConnection());
    // One flag governs both device types: connecting, checking and registering fail while it is
    // off.
    SetNullDevicesConnected(false);
    EXPECT_FALSE(analyzer.Connect());
    EXPECT_FALSE(scanner.IsConnected());
    EXPECT_FALSE(analyzer.CheckConnection());
    EXPECT_EQ(DeviceRegistry::Register(std::make_shared<NullAnalyzer>(5)), nullptr);
    SetNullDevicesConnected(true);
    auto registered = std::make_shared<NullAnalyzer>(5);
    ASSERT_EQ(DeviceRegistry::Register(registered), registered);
    // The registry key joins manufacturer and serial, each in braces. One analyzer is found under
    // it both as a VNA and as an analyzer.
    EXPECT_NE(DeviceRegistry::GetVna("{QEL Technologies}{nullan5}"), nullptr);
    EXPECT_NE(DeviceRegistry::GetAnalyzer("{QEL Technologies}{nullan5}"), nullptr);
    // The registry outlives the test, so the entry is taken out again here.
    DeviceRegistry::Remove("{QEL Technologies}{nullan5}");
}

TEST_F(SimulatedDevices, RecordsPersistUnderTheirTags)
{
    for (std::string_view tag : {"NullAP", "NullSP", "NullSS"})
        EXPECT_TRUE(GetTypeRegistry().Contains(tag)) << tag;

    NullAnalyzerParameters parameters;
    parameters.SetStart(2e6);
    parameters.rbw = 5e3;
    parameters.reservedWord = 0x0102030405060708ull;
    const std::string body = parameters.SerializeBinary();
    // The reserved word takes the last 8 of the 35 bytes, which is why the old form further down
    // starts at offset 27.
    ASSERT_EQ(body.size(), 35u);

    NullAnalyzerParameters current;
    current.DeserializeBinary(body, SerializeInfo(28));
    EXPECT_EQ(current.GetStart(), 2e6);
    EXPECT_EQ(current.rbw, 5e3);
    EXPECT_EQ(current.reservedWord, parameters.reservedWord);

    // Up to version 7 the body is the reserved word alone.
    NullAnalyzerParameters old;
    ByteView view(std::string_view(body).substr(27));
    old.DeserializeBinary(view, SerializeInfo(7));
    EXPECT_EQ(old.reservedWord, parameters.reservedWord);
    // The old body holds no start frequency, so the default of 10 MHz stays. The empty view next
    // shows that exactly the eight bytes were consumed.
    EXPECT_EQ(old.GetStart(), 10e6);
    EXPECT_EQ(view.Remaining(), 0u);

    // A scanner state read back starts its walk again.
    NullScannerState walked;
    float x = 0, y = 0;
    walked.Advance(x, y);
    // The copy has already taken a step, so a count of zero after reading an empty body shows that
    // reading itself resets it.
    NullScannerState read = walked;
    read.DeserializeBinary(std::string(), SerializeInfo());
    EXPECT_EQ(read.stepCount, 0);
    NullScannerState fresh;
    float fx = 0, fy = 0;
    // The count alone would not reveal a generator left where it was; matching the first point of
    // a fresh state does.
    read.Advance(x, y);
    fresh.Advance(fx, fy);
    EXPECT_EQ(x, fx);
    EXPECT_EQ(y, fy);
}

} // namespace
} // namespace qel::test
