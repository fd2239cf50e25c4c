/*
 * Runs the LaVna driver against a scripted simulator instead of hardware. A test stores labelled
 * values, hands them to the driver through Sweep, calls InitVna to turn them into a list of sweep
 * points, and then measures. The simulator's state is global: each fixture test starts from a
 * fresh script, and the tests read back from its record what the driver opened and asked for.
 * Errors are compared by their full text.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "RVL/Device/Vendor/VendorLibrary.h"
#include "RVL/Base/Serialization/Serialization.h"
#include "RVL/Device/Vna/LaVna/LaVna.h"
#include "RVL/KRT/KnownFeatures.h"
#include "vna/vna_sim.h"

namespace qel {
namespace {

class LaVnaFixture : public ::testing::Test
{
protected:
    void SetUp() override { Devices({vnasim::MakeInfo("SN-1", 2, 1000000, 6000000000, "LA-0001-XYZ")}); }

    // Tests count opens in the simulator's record, so a new device list has to be in place before
    // the calls being counted.
    static void Devices(std::vector<vna::DeviceInfo> devices)
    {
        vnasim::Script script;
        script.devices = std::move(devices);
        vnasim::Reset(script);
    }

    void Set(const std::string& label, KRTValue value)
    {
        parameters.GetValues()[label] = SCPIStoredValue{value, -1};
    }

    // Hands the parameters over last, so whatever a test stored with Set beforehand, such as
    // bandwidth or power, is already in them.
    void Sweep(double start, double stop, double step)
    {
        Set("Start Frequency", Frequency{start});
        Set("Stop Frequency", Frequency{stop});
        Set("Step", Frequency{step});
        driver.SetVnaParameters(&parameters);
    }

    // Declared before the driver, and so destroyed after it, because the driver is given this
    // object's address.
    LaVnaParameters parameters;
    // Built before SetUp runs, so it takes its record directly instead of listing devices. The
    // serial must match the one scripted in SetUp, since the device is opened by serial.
    LaVna driver{vnasim::MakeInfo("SN-1", 2, 1000000, 6000000000, "LA-0001-XYZ")};
};

TEST_F(LaVnaFixture, SweepPointsRunInWholeStepsFromStart)
{
    struct Case
    {
        double stop;
        std::size_t points;
        double last;
    };
    // The number of steps is rounded to the nearest whole one, so the last point can pass the
    // stop. A stop of 1.25 GHz is 2.5 steps away, which gives 3 steps and ends at 1.3 GHz; 1.2005
    // GHz is 2.005 steps away, which gives 2 and ends at 1.2 GHz.
    for (const Case c : {Case{6e9, 51, 6e9}, Case{1.25e9, 4, 1.3e9}, Case{1.2005e9, 3, 1.2e9}})
    {
        SCOPED_TRACE(c.stop);
        Sweep(1e9, c.stop, 100e6);
        driver.InitVna();
        const auto& points = driver.Configuration().points();
        ASSERT_EQ(points.size(), c.points);
        EXPECT_DOUBLE_EQ(points.front().frequency, 1e9);
        EXPECT_NEAR(points.back().frequency, c.last, 1e-3);
        EXPECT_EQ(points.back().bandwidth, 1000.0); // the default bandwidth feature
        EXPECT_EQ(points.back().power, 0.0);        // the default output power
    }
}

TEST_F(LaVnaFixture, StartEqualToStopSweepsOnePointAtFixedBandwidth)
{
    // Stored only to show that it has no effect here: the single point still gets 1000.
    Set("Bandwidth", Frequency{50e3});
    Sweep(2e9, 2e9, 100e6);
    driver.InitVna();
    const auto& points = driver.Configuration().points();
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].frequency, 2e9);
    EXPECT_EQ(points[0].bandwidth, 1000.0);
    const VnaMeasurement m = driver.GetVnaMeasurement();
    EXPECT_EQ(m.pointCount, 1u);
    EXPECT_EQ(m.startFrequency, 2e9);
    // With a single point the reported step is the sweep frequency itself, not the 100 MHz that
    // was set.
    EXPECT_EQ(m.stepFrequency, 2e9);
}

TEST_F(LaVnaFixture, BadParametersThrowBeforeTheConfigurationChanges)
{
    // A valid sweep of 1.0, 1.1 and 1.2 GHz comes first. Its three points must still be there
    // after each refused set of parameters.
    Sweep(1e9, 1.2e9, 100e6);
    driver.InitVna();
    ASSERT_EQ(driver.Configuration().points().size(), 3u);
    struct Case
    {
        double start, stop, step;
        // A general value rather than a number, so that a case can give the power the wrong type
        // or, when nil, leave it out. Both must end in the same message.
        KRTValue power;
        const char* message;
    };
    // Each case breaks one rule and keeps the rest valid, so the message shows which check fired.
    // The last one asks for 5.999e9 / 1e-3, about 6e12 steps, far more than an int can count.
    const std::vector<Case> cases = {
        {0.5e6, 1e9, 1e6, -10.0f, "The start frequency 0.5MHz is out of range, expected (1-6000)"},
        {1e9, 7e9, 1e6, -10.0f, "The stop frequency 7000MHz is out of range, expected (1-6000)"},
        {2e9, 1e9, 1e6, -10.0f, "The start frequency is greater than the stop frequency"},
        {1e9, 2e9, 1e6, Frequency{1e6}, "The VNA's parameters have been set with incorrect types."},
        {1e9, 2e9, 1e6, KRTValue{}, "The VNA's parameters have been set with incorrect types."},
        {1e9, 2e9, 0.0, -10.0f, "The VNA's frequency step must be greater than zero."},
        {1e9, 2e9, -5.0, -10.0f, "The VNA's frequency step must be greater than zero."},
        {1e6, 6e9, 1e-3, -10.0f, "The VNA's sweep would have more than 2147483647 points."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        // Nil stands for a missing entry, so the row is erased instead of being stored as nil. The
        // next case with a power puts it back.
        if (KRTValueIsNil(c.power))
            parameters.GetValues().erase("Output Power");
        else
            Set("Output Power", c.power);
        Sweep(c.start, c.stop, c.step);
        try
        {
            driver.InitVna();
            // Records the failure without leaving the test, so the configuration check below and
            // the remaining cases still run.
            ADD_FAILURE();
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(driver.Configuration().points().size(), 3u);
    }
}

TEST_F(LaVnaFixture, StartBelowTheDeviceRangeNamesTheRangeInMegahertz)
{
    // The simulator's SN-1 starts at 1 MHz, so the 3 in the expected text can only come from the
    // record this driver was built with.
    LaVna narrow(vnasim::MakeInfo("SN-1", 0, 3000000, 6000000000, "L"));
    Sweep(2e6, 3e6, 1e6);
    narrow.SetVnaParameters(&parameters);
    try
    {
        narrow.InitVna();
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "The start frequency 2MHz is out of range, expected (3-6000)");
    }
}

TEST_F(LaVnaFixture, ModeSelectsActiveMeasurementsAndS21IsKept)
{
    Sweep(1e9, 1.2e9, 100e6);
    for (const auto [mode, active] : std::vector<std::pair<int, vna::ActiveMeasurements>>{
             {0, vna::ActiveMeasurements::All},
             {1, vna::ActiveMeasurements::Reflection},
             {2, vna::ActiveMeasurements::Transmission},
             {3, vna::ActiveMeasurements::All}})
    {
        // Set before InitVna on each pass. The same driver is used throughout, which also shows
        // that repeated initialisation does not reopen the device.
        driver.SetMeasurementMode(mode);
        driver.InitVna();
        const VnaMeasurement m = driver.GetVnaMeasurement();
        EXPECT_EQ(vnasim::GetRecord().lastActive, active) << mode;
        ASSERT_EQ(m.points.size(), 3u);
        // The middle point, at 1.1 GHz. The same value is expected in all four modes, so a
        // reflection-only sweep must still deliver it.
        EXPECT_FLOAT_EQ(m.points[1].real(), 1.1f);
        EXPECT_FLOAT_EQ(m.points[1].imag(), -0.11f);
        EXPECT_EQ(m.pointCount, 3u);
        EXPECT_EQ(m.stepFrequency, 100e6);
    }
    // Opened once, by serial, and kept open.
    EXPECT_EQ(vnasim::GetRecord().openedSerials, (std::vector<std::string>{"SN-1"}));
    EXPECT_TRUE(driver.IsConnected());
}

TEST_F(LaVnaFixture, InfoAndSerialLeaveTheDeviceClosed)
{
    Devices({vnasim::MakeInfo("A", 7, 1, 2, "LONG-A"), vnasim::MakeInfo("B", 3, 1, 2, "LONG-B")});
    // The maker has no Linux library: the stand-in serves the simulated
    // instruments only.
    UseVendorStandIns(false);
    EXPECT_TRUE(LaVna::ListDevices().empty());
    // Back on for the rest of the test, which needs the simulated devices. The check above is not
    // fatal, so this line is reached even if it fails.
    UseVendorStandIns(true);
    auto listed = LaVna::ListDevices();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1]->GetLongSerial(), "LONG-B");
    listed[0]->QueryInfo();
    EXPECT_EQ(listed[0]->model, "LA-VNA");
    EXPECT_EQ(listed[0]->manufacturer, "LA Techniques");
    // The long serial is reported, not the short "A" the record also carries.
    EXPECT_EQ(listed[0]->serial, "LONG-A");
    listed[1]->QueryInfo();
    EXPECT_EQ(listed[1]->model, "LA-ECAL");
    // Listing and querying work from the records alone; an open here would take hold of an
    // instrument merely to show it in a list.
    EXPECT_EQ(vnasim::GetRecord().opens, 0);

    LaVna fresh; // no record: opens the first analyzer for it, then closes
    EXPECT_EQ(fresh.GetLongSerial(), "LONG-A");
    EXPECT_EQ(vnasim::GetRecord().opens, 1);
    EXPECT_EQ(vnasim::OpenDeviceCount(), 0);
    EXPECT_FALSE(fresh.IsConnected());
    EXPECT_TRUE(fresh.CheckConnection());
}

TEST_F(LaVnaFixture, LibraryFailuresReachTheCaller)
{
    vnasim::Script script;
    script.measurementError = "USB transfer failed";
    script.devices = {vnasim::MakeInfo("SN-1", 2, 1000000, 6000000000, "L")};
    vnasim::Reset(script);
    EXPECT_THROW(driver.GetVnaMeasurement(), std::runtime_error); // not open yet
    Sweep(1e9, 1.2e9, 100e6);
    driver.InitVna();
    // The sweep is set up without trouble and the scripted error appears only on measuring, where
    // it must arrive as the library's own exception type.
    EXPECT_THROW(driver.GetVnaMeasurement(), vna::Error);
    Devices({});
    // Has neither a record nor a device to find, so the query has to fail instead of returning
    // empty fields.
    LaVna none;
    EXPECT_THROW(none.QueryInfo(), std::runtime_error);
}

TEST(LaVnaParameters, DefaultsComeFromTheFeatureTableAndTheBodyIsEmpty)
{
    LaVnaParameters p;
    // The rows are the shared table's own, not copies of them.
    ASSERT_EQ(p.GetFeatures().size(), VnaFeatureTable.size());
    // Compares addresses, since equal contents would also pass for copies.
    for (std::size_t i = 0; i < VnaFeatureTable.size(); ++i)
        EXPECT_EQ(p.GetFeatures()[i], &VnaFeatureTable[i]) << i;
    EXPECT_EQ(p.GetFeatures()[4]->label, "Output Power");
    EXPECT_EQ(p.GetValues().at("Start Frequency").value.Frequency().hertz, 1e9);
    EXPECT_EQ(p.GetValues().at("Stop Frequency").value.Frequency().hertz, 6e9);
    EXPECT_EQ(p.GetValues().at("Output Power").value.Amplitude(), 0.0f);
    EXPECT_EQ(p.SerializeBinary(), "");
    std::string bytes;
    // The body is empty, so the bytes can restore the type but no values; those the restored
    // object holds are defaults.
    SerializeObject(bytes, &p);
    ByteView view(bytes);
    auto back = DeserializeObject(view, SerializeInfo());
    EXPECT_NE(dynamic_cast<LaVnaParameters*>(back.get()), nullptr);
    EXPECT_EQ(back->TypeTag(), "LaVnaP");
    // Read back through the prototype registered before main: it holds every
    // default too, whichever library's tables were built first.
    EXPECT_EQ(dynamic_cast<LaVnaParameters&>(*back).GetValues().size(), VnaFeatureTable.size());
}

} // namespace
} // namespace qel
