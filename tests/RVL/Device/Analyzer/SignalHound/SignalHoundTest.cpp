/*
 * Runs the SignalHound BB and SA drivers against simulated vendor libraries and checks what they
 * send, return, log and throw. A test prepares the simulator with serial numbers, traces or queued
 * statuses, then takes a driver through Connect, SetAnalyzerParameters, InitAnalyzer and
 * GetMeasurement, in that order. A queued status answers a coming call of the library function it
 * names, so it must be queued before the driver makes that call. Simulator state, the device
 * backend and the user choice callback are global, and the fixture resets them around the tests.
 * The last tests cover the binary bodies of the two settings records.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <bb_api_sim.h>
#include <qel/DeviceEnumeration.h>
#include <sa_api_sim.h>

#include "RVL/App/UserChoice/UserChoice.h"
#include "RVL/Base/Error.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Device/Analyzer/SignalHound/BBError.h"
#include "RVL/Device/Analyzer/SignalHound/SignalHoundBB.h"
#include "RVL/Device/Analyzer/SignalHound/SignalHoundSA.h"
#include "RVL/Device/Analyzer/SignalHound/SignalHoundSAError.h"
#include "RVL/Device/ScanCancelledException.h"
#include "RVL/Device/Vendor/VendorLibrary.h"
#include "support/LogCapture.h"

namespace qel::test {
namespace {

// The first call has no buffer and returns the size needed, the second fills the text. That size
// counts the closing null character, which pop_back removes; it must therefore be at least 1,
// since pop_back on an empty string is undefined.
std::string BBCalls()
{
    std::string text(static_cast<std::size_t>(bbSimCallLog(nullptr, 0)), '\0');
    bbSimCallLog(text.data(), static_cast<int>(text.size()));
    text.pop_back();
    return text;
}

// Works as BBCalls does, on the separate call log of the SA library.
std::string SACalls()
{
    std::string text(static_cast<std::size_t>(saSimCallLog(nullptr, 0)), '\0');
    saSimCallLog(text.data(), static_cast<int>(text.size()));
    text.pop_back();
    return text;
}

// Lists the hubs it is given; no device of any other class.
class Hubs final : public IDeviceBackend
{
public:
    explicit Hubs(std::vector<DeviceInterfaceRecord> hubs) : m_hubs(std::move(hubs)) {}
    std::vector<DeviceInterfaceRecord> List(DeviceInterfaceClass kind) override
    {
        return kind == DeviceInterfaceClass::USBHub ? m_hubs : std::vector<DeviceInterfaceRecord>{};
    }
    std::unique_ptr<IDeviceMonitor> OpenMonitor() override { return nullptr; }

private:
    std::vector<DeviceInterfaceRecord> m_hubs;
};

// The constructor clears both simulators, as their state would otherwise pass from one test to the
// next. It also installs an empty hub list, so that a hub plugged into the test machine cannot
// change a model name. The destructor removes the callback because a test may have set one that
// refers to its own local variables.
class SignalHoundTest : public ::testing::Test
{
protected:
    SignalHoundTest()
    {
        // The drivers load the stand-ins that this program links.
        UseVendorStandIns(true);
        bbSimReset();
        saSimReset();
        SetDeviceBackend(std::make_shared<Hubs>(std::vector<DeviceInterfaceRecord>{}));
    }
    ~SignalHoundTest() override
    {
        SetDeviceBackend(nullptr);
        SetUserChoiceCallback(nullptr);
    }

    // A connected BB driver set up with the given record and initialised.
    std::unique_ptr<SignalHoundBB> ReadyBB(const SignalHoundBBParameters& parameters)
    {
        // EXPECT is used because a gtest ASSERT needs a function that returns void. A failed
        // connection is thus reported, but the set-up goes on.
        auto driver = std::make_unique<SignalHoundBB>(1234);
        EXPECT_TRUE(driver->Connect());
        // Several callers pass a temporary record that is gone once ReadyBB returns, and then go
        // on measuring. The tests count on the driver not needing the caller's object after this
        // call.
        driver->SetAnalyzerParameters(&parameters);
        driver->InitAnalyzer();
        return driver;
    }
};

TEST_F(SignalHoundTest, ListingsKeepOneZeroAndOnlyTheReportedCount)
{
    const std::vector<int> zeros{0, 1234, 0};
    // The two numbers are the entries written and the count reported. The repeated 0 is dropped,
    // while the first 0 stays in the list as a serial number.
    bbSimSetSerialNumbers(zeros.data(), 3, 3);
    saSimSetSerialNumbers(zeros.data(), 3, 3);
    EXPECT_EQ(SignalHoundBB::GetSerialNumbers(), (std::vector<std::int32_t>{0, 1234}));
    EXPECT_EQ(SignalHoundSA::GetSerialNumbers(), (std::vector<std::int32_t>{0, 1234}));

    const std::vector<int> full{11, 22, 33, 44, 55, 66, 77, 88};
    // Eight entries are written but 2 are reported, so 33, the third entry, must be treated as
    // absent even though it stands in the array.
    bbSimSetSerialNumbers(full.data(), 8, 2);
    EXPECT_EQ(SignalHoundBB::GetSerialNumbers(), (std::vector<std::int32_t>{11, 22}));
    EXPECT_TRUE(SignalHoundBB(22).CheckConnection());
    EXPECT_FALSE(SignalHoundBB(33).CheckConnection()) << "entries past the count are not devices";
}

TEST_F(SignalHoundTest, SADriverForTheFirstDeviceAlwaysPassesTheCheck)
{
    // Serial -1 stands for the first device found. The check passes although this test has listed
    // no devices yet, whereas a real serial number has to be in the list.
    EXPECT_TRUE(SignalHoundSA(-1).CheckConnection());
    const std::vector<int> one{5};
    saSimSetSerialNumbers(one.data(), 1, 1);
    EXPECT_TRUE(SignalHoundSA(5).CheckConnection());
    EXPECT_FALSE(SignalHoundSA(6).CheckConnection());
}

TEST_F(SignalHoundTest, OpenStatusesDecideConnection)
{
    LogCapture log;
    // A driver with a serial number opens through bbOpenDeviceBySerialNumber and one with -1
    // through bbOpenDevice, so the status must be queued under the matching name. "Not open" is an
    // ordinary false from Connect, not an exception.
    bbSimQueueStatus("bbOpenDeviceBySerialNumber", bbDeviceNotOpenErr);
    SignalHoundBB missing(1234);
    EXPECT_FALSE(missing.Connect());
    EXPECT_FALSE(missing.IsConnected());

    // A missing calibration is a warning: the connection stands and the log tells the user.
    bbSimQueueStatus("bbOpenDevice", bbUncalibratedDevice);
    SignalHoundBB uncalibrated(-1);
    EXPECT_TRUE(uncalibrated.Connect());
    EXPECT_TRUE(log.Contains("The connected BB60 device is not calibrated. Contact SignalHound!"));

    bbSimQueueStatus("bbOpenDevice", bbAllocationLimitErr);
    SignalHoundBB failing(-1);
    try
    {
        failing.Connect();
        FAIL() << "no BBError";
    }
    catch (const BBError& e)
    {
        EXPECT_EQ(e.Status(), bbAllocationLimitErr);
        EXPECT_NE(std::string(e.what()).find("Try increasing your RBW"), std::string::npos);
    }

    saSimQueueStatus("saOpenDevice", saDeviceNotOpenErr);
    SignalHoundSA missingSA(-1);
    EXPECT_FALSE(missingSA.Connect());
    // The SA driver draws the same line: saDeviceNotOpenErr returns false, while this other error
    // throws and leaves the driver unconnected.
    saSimQueueStatus("saOpenDevice", saDeviceNotIdleErr);
    EXPECT_THROW(missingSA.Connect(), SignalHoundSAError);
    EXPECT_FALSE(missingSA.IsConnected());
}

TEST_F(SignalHoundTest, ModelFollowsDeviceTypeUnlessTheInternalHubIsPresent)
{
    struct Case
    {
        int type;
        const char* model;
    };
    // Type 0 is the library's "no device": it names no model, so the
    // registry does not list it as some BB60.
    for (const Case& c : {Case{0, ""}, Case{1, "BB60A"}, Case{2, "BB60C"}, Case{3, "BB60D"}, Case{7, ""}})
    {
        bbSimSetDeviceType(c.type);
        SignalHoundBB driver(1234);
        ASSERT_TRUE(driver.Connect());
        driver.QueryInfo();
        EXPECT_EQ(driver.model, c.model) << "type " << c.type;
        EXPECT_EQ(driver.manufacturer, "SignalHound");
        EXPECT_EQ(driver.serial, "1234");
    }
    for (const Case& c : {Case{1, "SA44"}, Case{2, "SA44B"}, Case{3, "SA124A"}, Case{4, "SA124B"}, Case{0, ""}})
    {
        saSimSetDeviceType(c.type);
        SignalHoundSA driver(77);
        ASSERT_TRUE(driver.Connect());
        driver.QueryInfo();
        EXPECT_EQ(driver.model, c.model) << "type " << c.type;
    }

    // Behind the scanner's own hub a BB60 is the internal analyzer; "no
    // device" stays none there too.
    SetDeviceBackend(std::make_shared<Hubs>(std::vector<DeviceInterfaceRecord>{{"/dev/bus/usb/001/002", "05e3", "0610", ""}}));
    // The same type 2 gave "BB60C" above, where the hub list was empty. With the hub listed it
    // becomes the internal analyzer, and type 0 still yields an empty name, so the hub alone does
    // not make a device.
    for (const Case& c : {Case{2, "Internal Analyzer"}, Case{0, ""}})
    {
        bbSimSetDeviceType(c.type);
        SignalHoundBB internal(1234);
        ASSERT_TRUE(internal.Connect());
        internal.QueryInfo();
        EXPECT_EQ(internal.model, c.model) << "type " << c.type;
    }
}

TEST_F(SignalHoundTest, InitialisationSendsCentreSpanAndVideoBandwidth)
{
    struct Case
    {
        double start, stop, rbw;
        bool automaticVbw;
        double vbw;
        const char* centreSpan;
        const char* coupling;
    };
    const Case cases[] = {
        {10e6, 110e6, 1e5, true, 5e4, "bbConfigureCenterSpan(0,60000000,100000000)", "(0,100000,200000,0.001,1,0)"},
        {100e6, 100.01e6, 1e5, false, 3e4, "bbConfigureCenterSpan(0,100005000,100000)", "(0,100000,30000,0.001,1,0)"},
    };
    // In the first case the centre is (10 + 110) / 2 = 60 MHz and the span 100 MHz; automatic
    // video bandwidth sends twice the RBW, 200000, and ignores the 5e4 in the record. In the
    // second the span of 10 kHz is below the RBW and goes out as 100000, while the centre stays at
    // 100.005 MHz and the manual 30000 is sent unchanged.
    for (const Case& c : cases)
    {
        // Without this the second case could find its text among the calls logged for the first.
        bbSimReset();
        SignalHoundBBParameters parameters;
        parameters.start = c.start;
        parameters.stop = c.stop;
        parameters.rbw = c.rbw;
        parameters.automaticVideoBandwidth = c.automaticVbw;
        parameters.videoBandwidth = c.vbw;
        parameters.referenceLevel = -10.0f;
        auto driver = ReadyBB(parameters);
        const std::string calls = BBCalls();
        EXPECT_NE(calls.find(c.centreSpan), std::string::npos) << calls;
        EXPECT_NE(calls.find(std::string("bbConfigureSweepCoupling") + c.coupling), std::string::npos) << calls;
        // Searching for both lines joined by a line break also pins the order: the gain and
        // attenuation call directly follows the reference level.
        EXPECT_NE(calls.find("bbConfigureRefLevel(0,-10)\nbbConfigureGainAtten(0,-1,-1)"), std::string::npos);
    }

    saSimReset();
    SignalHoundSAParameters parameters;
    // Equal start and stop give a span of zero, which is sent as 100000 Hz around the unchanged
    // centre.
    parameters.start = 100e6;
    parameters.stop = 100e6;
    SignalHoundSA sa(77);
    ASSERT_TRUE(sa.Connect());
    sa.SetAnalyzerParameters(&parameters);
    sa.InitAnalyzer();
    const std::string calls = SACalls();
    EXPECT_NE(calls.find("saConfigCenterSpan(0,100000000,100000)"), std::string::npos) << calls;
    // The SA gets the same value, 100000, for both bandwidths, unlike the BB, which gets a doubled
    // video bandwidth in automatic mode.
    EXPECT_NE(calls.find("saConfigGainAtten(0,-1,-1,false)\nsaConfigSweepCoupling(0,100000,100000,true)"),
              std::string::npos);
}

TEST_F(SignalHoundTest, VoltageBelowTheLimitIsReportedAndTheLimitItselfIsNot)
{
    // The comparison is strict: exactly 4.4 V passes and 4.39 V is reported.
    for (float voltage : {4.4f, 4.39f})
    {
        bbSimSetDiagnostics(30.0f, voltage, 500.0f);
        // The capture has to exist before ReadyBB, since the diagnostics are logged during set-up.
        // A new one in each round keeps one round's lines out of the other.
        LogCapture log;
        ReadyBB(SignalHoundBBParameters());
        EXPECT_TRUE(log.Contains("Diagnostics:\nTemperature: 30C\nVoltage: "));
        EXPECT_EQ(log.Contains("The voltage reading from the BB60 is below 4.4V."), voltage < 4.4f) << voltage;
    }
}

TEST_F(SignalHoundTest, InitiationFailureThrowsAndWarningsAreLogged)
{
    bbSimQueueStatus("bbInitiate", bbDeviceNotIdleErr);
    SignalHoundBB driver(1234);
    ASSERT_TRUE(driver.Connect());
    // The record is destroyed at the end of this statement, yet both InitAnalyzer calls below
    // depend on its settings.
    driver.SetAnalyzerParameters(std::make_unique<SignalHoundBBParameters>().get());
    EXPECT_THROW(driver.InitAnalyzer(), BBError);
    EXPECT_TRUE(driver.IsConnected());

    LogCapture log;
    // The failed initiation left the driver connected with its record in place, so InitAnalyzer
    // can simply be called again. This time a warning status comes back, which is logged and does
    // not stop the set-up.
    bbSimQueueStatus("bbQueryTraceInfo", bbUncalSweep);
    driver.InitAnalyzer();
    EXPECT_TRUE(log.Contains("BB60 API: Uncalibrated sweep: data invalid or incomplete")) << log.Text();
}

TEST_F(SignalHoundTest, FetchRetriesUncalibratedSweepsThreeTimesThenGivesUp)
{
    const std::vector<float> sweep{-50.0f, -40.0f, -60.0f};
    // The trace is set before ReadyBB because InitAnalyzer asks the library for the trace
    // information.
    bbSimSetTrace(sweep.data(), 3);
    auto driver = ReadyBB(SignalHoundBBParameters());
    // Three bad sweeps use up the retries and the fourth fetch succeeds, so one measurement makes
    // at most four fetches.
    for (int i = 0; i < 3; ++i)
        bbSimQueueStatus("bbFetchTrace_32f", bbUncalSweep);
    EXPECT_EQ(driver->GetMeasurement(), sweep);

    // Four bad sweeps exhaust all the fetches. They also empty the queue, so the status queued
    // further down meets a fresh measurement.
    for (int i = 0; i < 4; ++i)
        bbSimQueueStatus("bbFetchTrace_32f", bbUncalSweep);
    try
    {
        driver->GetMeasurement();
        FAIL() << "four uncalibrated sweeps were taken";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Failed to obtain measurement. The BB60 kept returning uncalibrated sweeps, whose "
                               "data is invalid or incomplete.");
    }
    // An error status is not retried: a second fetch would succeed and hide it.
    bbSimQueueStatus("bbFetchTrace_32f", bbDeviceNotIdleErr);
    EXPECT_THROW(driver->GetMeasurement(), BBError);
    EXPECT_NE(BBCalls().find("bbFetchTrace_32f(0,3,null)"), std::string::npos);
}

TEST_F(SignalHoundTest, AdcOverflowAsksOnceAndCancelsWhateverTheAnswer)
{
    // 0 is the index of the single choice "OK" and -1 is no valid index. Both must end in a
    // cancelled scan, because the question informs the user and does not offer a way to continue.
    for (std::int32_t answer : {0, -1})
    {
        int asked = 0;
        // The callback counts through a reference to a local of this round. It must not be called
        // after the round ends, which is why the next round and the code after the loop replace it
        // before measuring.
        SetUserChoiceCallback([&](const UserChoiceRequest& request) {
            ++asked;
            EXPECT_EQ(request.title, "BB60 Measurement Error");
            EXPECT_EQ(request.choices, std::vector<std::string_view>{"OK"});
            return answer;
        });
        auto driver = ReadyBB(SignalHoundBBParameters());
        bbSimQueueStatus("bbFetchTrace_32f", bbADCOverflow);
        EXPECT_THROW(driver->GetMeasurement(), ScanCancelledException);
        EXPECT_EQ(asked, 1);
    }
    // Nobody to ask still stops the scan.
    SetUserChoiceCallback(nullptr);
    auto driver = ReadyBB(SignalHoundBBParameters());
    bbSimQueueStatus("bbFetchTrace_32f", bbADCOverflow);
    EXPECT_THROW(driver->GetMeasurement(), ScanCancelledException);
}

TEST_F(SignalHoundTest, SASweepDropsItsFirstBinAndRetriesFourTimes)
{
    const std::vector<float> one{-30.0f};
    // One bin is the edge case of dropping the first: nothing is left, and the result must be
    // empty rather than fail.
    saSimSetSweep(one.data(), 1);
    SignalHoundSA driver(77);
    ASSERT_TRUE(driver.Connect());
    driver.SetAnalyzerParameters(std::make_unique<SignalHoundSAParameters>().get());
    driver.InitAnalyzer();
    EXPECT_TRUE(driver.GetMeasurement().empty());

    const std::vector<float> sweep{-30.0f, -31.0f, -32.0f};
    saSimSetSweep(sweep.data(), 3);
    driver.InitAnalyzer();
    // One status is enough to prove that errors are not retried, since a second fetch would return
    // the sweep.
    saSimQueueStatus("saGetSweep_32f", saDeviceNotIdleErr);
    EXPECT_THROW(driver.GetMeasurement(), SignalHoundSAError) << "a negative status throws at once";
    LogCapture log;
    // A positive status is logged and the sweep fetched again. After three of them the fourth
    // fetch succeeds, and bins 2 and 3 of the sweep are returned.
    for (int i = 0; i < 3; ++i)
        saSimQueueStatus("saGetSweep_32f", saParameterClamped);
    EXPECT_EQ(driver.GetMeasurement(), (std::vector<float>{-31.0f, -32.0f}));
    EXPECT_EQ(log.Count("SA_API: Parameter clamped"), 3u);
    // The fourth warning in a row uses up the last attempt, so the driver throws its own error
    // type instead of returning clamped data.
    for (int i = 0; i < 4; ++i)
        saSimQueueStatus("saGetSweep_32f", saParameterClamped);
    EXPECT_THROW(driver.GetMeasurement(), SignalHoundSAError);
}

TEST_F(SignalHoundTest, MeasuringAfterDisconnectNeverWritesPastAnEmptiedTrace)
{
    const std::vector<float> sweep(64, -70.0f);
    bbSimSetTrace(sweep.data(), 64);
    auto driver = ReadyBB(SignalHoundBBParameters());
    // The library still writes 64 values into the buffer it is handed. The driver therefore has to
    // give the fetch room for 64 bins and cannot rely on the size that Disconnect leaves behind.
    driver->Disconnect();
    EXPECT_EQ(driver->GetMeasurement().size(), 64u);
}

TEST_F(SignalHoundTest, MissingOrForeignRecordLeavesTheDriverNotSetUp)
{
    SignalHoundBBParameters own;
    own.start = 1e6;
    NullAnalyzerParameters foreign;
    SignalHoundBB bb(1234);
    SignalHoundSA sa(77);
    ASSERT_TRUE(bb.Connect());
    ASSERT_TRUE(sa.Connect());
    // The casts give both list entries one type, which the range loop needs to deduce its list. A
    // null pointer and a record of another type must have the same effect.
    for (const AnalyzerParameters* given : {static_cast<const AnalyzerParameters*>(nullptr),
                                            static_cast<const AnalyzerParameters*>(&foreign)})
    {
        // A good record goes in first, to show that the bad one replaces it. If the bad record
        // were ignored, the driver would quietly measure with the earlier settings.
        bb.SetAnalyzerParameters(&own);
        EXPECT_DOUBLE_EQ(bb.GetFrequencyRange().first, 1e6);
        bb.SetAnalyzerParameters(given);
        sa.SetAnalyzerParameters(given);
        for (Analyzer* driver : {static_cast<Analyzer*>(&bb), static_cast<Analyzer*>(&sa)})
        {
            try
            {
                driver->InitAnalyzer();
                FAIL() << "set up without a record";
            }
            catch (const std::runtime_error& e)
            {
                EXPECT_NE(std::string(e.what()).find("has not been set up"), std::string::npos);
            }
            EXPECT_THROW(driver->GetFrequencyRange(), std::runtime_error);
        }
    }
}

TEST_F(SignalHoundTest, BodiesRoundTripAndOldBBBodiesKeepVideoDefaults)
{
    SignalHoundBBParameters bb;
    bb.start = 2e6;
    bb.referenceLevel = -20.5f;
    bb.automaticVideoBandwidth = false;
    bb.videoBandwidth = 3e3;
    const std::string body = bb.SerializeBinary();
    // The 13 bytes are 4 for the reference level, 1 for the automatic flag and 8 for the video
    // bandwidth.
    ASSERT_EQ(body.size(), AnalyzerParameters::BodySize + 13);
    SignalHoundBBParameters read;
    ByteView view(body);
    read.DeserializeBinary(view, SerializeInfo());
    EXPECT_DOUBLE_EQ(read.start, 2e6);
    EXPECT_FLOAT_EQ(read.referenceLevel, -20.5f);
    EXPECT_FALSE(read.automaticVideoBandwidth);
    EXPECT_DOUBLE_EQ(read.videoBandwidth, 3e3);

    // A version 13 body ends after the reference level, 4 bytes past the base. The reader must
    // learn this from the version it is given, keep the video defaults and leave no bytes behind.
    const std::string old = body.substr(0, AnalyzerParameters::BodySize + 4);
    SignalHoundBBParameters fromOld;
    ByteView oldView(old);
    fromOld.DeserializeBinary(oldView, SerializeInfo(13));
    EXPECT_FLOAT_EQ(fromOld.referenceLevel, -20.5f);
    EXPECT_TRUE(fromOld.automaticVideoBandwidth);
    EXPECT_DOUBLE_EQ(fromOld.videoBandwidth, 100000.0);
    EXPECT_TRUE(oldView.Empty());

    SignalHoundSAParameters sa;
    sa.referenceLevel = 7.0f;
    const std::string saBody = sa.SerializeBinary();
    SignalHoundSAParameters saRead;
    ByteView saView(saBody);
    saRead.DeserializeBinary(saView, SerializeInfo());
    EXPECT_FLOAT_EQ(saRead.referenceLevel, 7.0f);
    EXPECT_EQ(sa.Clone()->TypeTag(), "SignalHoundSAAP");
    EXPECT_EQ(bb.Clone()->TypeTag(), "BBAP");
}

TEST_F(SignalHoundTest, EveryTruncatedBodyIsRefused)
{
    const std::string bb = SignalHoundBBParameters().SerializeBinary();
    const std::string sa = SignalHoundSAParameters().SerializeBinary();
    // Function pointers create the records, so one loop serves both types. The lambdas capture
    // nothing, which lets them convert to plain pointers.
    for (const auto& [body, makeRecord] :
         {std::pair<std::string, std::unique_ptr<AnalyzerParameters> (*)()>{
              bb, [] { return std::unique_ptr<AnalyzerParameters>(new SignalHoundBBParameters); }},
          {sa, [] { return std::unique_ptr<AnalyzerParameters>(new SignalHoundSAParameters); }}})
    {
        // The loop stops short of the full size, so each prefix lacks at least one byte. It also
        // passes the length that is complete for a version 13 BB body; under the current version
        // that length must still throw.
        for (std::size_t length = 0; length < body.size(); ++length)
        {
            const std::string prefix = body.substr(0, length);
            ByteView view(prefix);
            auto record = makeRecord();
            EXPECT_THROW(record->DeserializeBinary(view, SerializeInfo()), Error) << length;
        }
    }
}

} // namespace
} // namespace qel::test
