/*
 * Runs the Tektronix RSA driver against a simulated vendor library and checks its identity
 * queries, the settings it applies, its limits, its failures and its stored record. The fixture
 * registers one device, number 3, and owns the driver that most tests use. Its helpers Initialise
 * and RangeError connect, hand over a record and call InitAnalyzer; one returns the settings the
 * library received, the other the failure text. Queued statuses must be in place before the call
 * they are meant for, and the call log grows through a test until the simulator is reset.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <RSA_API_sim.h>

#include "RVL/Base/Error.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Device/Analyzer/Tektronix/TektronixRSA.h"
#include "RVL/Device/Vendor/VendorLibrary.h"
#include "support/LogCapture.h"

namespace qel::test {
namespace {

// The first call returns the size including the closing null character, the second fills the text,
// and pop_back removes that character.
std::string Calls()
{
    std::string text(static_cast<std::size_t>(RSASimCallLog(nullptr, 0)), '\0');
    RSASimCallLog(text.data(), static_cast<int>(text.size()));
    text.pop_back();
    return text;
}

class TektronixRSATest : public ::testing::Test
{
protected:
    TektronixRSATest()
    {
        // The driver loads the stand-in that this program links.
        UseVendorStandIns(true);
        RSASimReset();
        RSASimAddDevice(3, "B010203", "RSA306B");
        RSASimSetInfo("RSA306B", "B010203");
    }

    // Tests call this repeatedly on one driver, so Connect has to return true for a driver that is
    // already connected. The applied settings start at zero, which shows up in the comparisons if
    // nothing was sent.
    Spectrum_Settings Initialise(const TektronixRSAParameters& parameters)
    {
        EXPECT_TRUE(driver.Connect());
        driver.SetAnalyzerParameters(&parameters);
        driver.InitAnalyzer();
        Spectrum_Settings applied{};
        RSASimGetAppliedSettings(&applied);
        return applied;
    }

    // An empty result means that InitAnalyzer accepted the record. Any runtime_error is caught, so
    // the helper also serves the tests of library failures, not just those of ranges.
    std::string RangeError(const TektronixRSAParameters& parameters)
    {
        EXPECT_TRUE(driver.Connect());
        driver.SetAnalyzerParameters(&parameters);
        try
        {
            driver.InitAnalyzer();
        }
        catch (const std::runtime_error& e)
        {
            return e.what();
        }
        return "";
    }

    TektronixRSA driver{3};
};

TEST_F(TektronixRSATest, SearchConnectAndIdentity)
{
    EXPECT_EQ(TektronixRSA::SearchDevices(), std::vector<std::int32_t>{3});
    EXPECT_TRUE(driver.CheckConnection());
    EXPECT_FALSE(TektronixRSA(4).CheckConnection());
    // A failed search yields an empty list and no exception, just as if no device were attached.
    RSASimQueueStatus("DEVICE_Search", errorDataNotReady);
    EXPECT_TRUE(TektronixRSA::SearchDevices().empty());

    driver.QueryInfo();
    EXPECT_EQ(driver.model, "") << "no identity before connecting";
    EXPECT_FALSE(TektronixRSA(4).Connect());
    ASSERT_TRUE(driver.Connect());
    // A failed identity query is swallowed and leaves the fields empty. The status is used up by
    // that call, so the next QueryInfo fills them.
    RSASimQueueStatus("DEVICE_GetInfo", errorNotConnected);
    driver.QueryInfo();
    EXPECT_EQ(driver.manufacturer, "");
    driver.QueryInfo();
    EXPECT_EQ(driver.model, "RSA306B");
    EXPECT_EQ(driver.manufacturer, "Tektronix");
    EXPECT_EQ(driver.serial, "B010203");

    // When the library refuses to disconnect, the driver still counts as connected, so a second
    // Disconnect can try again and succeed.
    RSASimQueueStatus("DEVICE_Disconnect", errorNotConnected);
    driver.Disconnect();
    EXPECT_TRUE(driver.IsConnected());
    driver.Disconnect();
    EXPECT_FALSE(driver.IsConnected());
}

TEST_F(TektronixRSATest, FullWidthTextFieldsAreReadWithinTheirBound)
{
    // A model of 100 characters fills its field and leaves no room for a closing null character,
    // so reading has to stop at the field's width. The serial is longer still and comes back as
    // its first 100 characters.
    const std::string model(100, 'M');
    const std::string serial(120, 'S');
    RSASimSetInfo(model.c_str(), serial.c_str());
    ASSERT_TRUE(driver.Connect());
    driver.QueryInfo();
    EXPECT_EQ(driver.model, model);
    EXPECT_EQ(driver.serial, std::string(100, 'S'));
}

TEST_F(TektronixRSATest, SpanAndTraceLengthFollowTheDeviceLimits)
{
    struct Case
    {
        double start, stop, rbw;
        double span;
        int traceLength;
    };
    // Default limits: minimum span 100 Hz, minimum trace length 801; a
    // second set with a larger minimum shows which length is taken.
    const Case cases[] = {
        {100e6, 100e6, 100e3, 100e3, 1001},
        {10e6, 110e6, 100e3, 100e6, 801},
        {100e6, 100.05e6, 100e3, 100e3, 1001},
    };
    Spectrum_Limits limits{6.2e9, 100.0, 10e6, 10.0, 10e6, 10.0, 64001, 1001};
    // Equal start and stop, and a range of 50 kHz, are both narrower than the 100 kHz RBW and are
    // applied as a 100 kHz span, not the device's minimum of 100 Hz. These two take the minimum
    // trace length from the limits, 1001. The 100 MHz span keeps 801 although that minimum is
    // larger.
    for (const Case& c : cases)
    {
        RSASimSetLimits(&limits);
        TektronixRSAParameters parameters;
        parameters.start = c.start;
        parameters.stop = c.stop;
        parameters.rbw = c.rbw;
        const Spectrum_Settings applied = Initialise(parameters);
        EXPECT_DOUBLE_EQ(applied.span, c.span) << c.stop;
        EXPECT_EQ(applied.traceLength, c.traceLength) << c.stop;
        EXPECT_DOUBLE_EQ(applied.rbw, c.rbw);
        EXPECT_TRUE(applied.enableVBW);
        // The record leaves the video bandwidth automatic, so it follows the RBW: 100 kHz becomes
        // 200 kHz.
        EXPECT_DOUBLE_EQ(applied.vbw, c.rbw * 2.0);
        EXPECT_EQ(applied.window, 0);
        EXPECT_EQ(applied.verticalUnit, 0);
    }
    // The last case has its centre at (100 + 100.05) / 2 = 100.025 MHz; widening the span does not
    // move it.
    EXPECT_NE(Calls().find("CONFIG_SetCenterFreq(100025000)"), std::string::npos);
}

TEST_F(TektronixRSATest, BandwidthLimitsAreInclusiveAndRefusedWithTheirRange)
{
    TektronixRSAParameters parameters;
    parameters.rbw = 10e6;
    parameters.automaticVideoBandwidth = false;
    parameters.videoBandwidth = 1e6;
    // An RBW of exactly 10 MHz, the upper limit, is accepted.
    EXPECT_EQ(RangeError(parameters), "");

    // One hertz more is refused, though two decimals still print it as 10.00MHz. The lower limit
    // of 10 Hz appears as 1e-05 because the range is written in megahertz.
    parameters.rbw = 10e6 + 1.0;
    EXPECT_EQ(RangeError(parameters), "RBW is out of range: 10.00MHz (expected 1e-05-10MHz)");
    // The first and the last match are the same place, so the log holds just the call from the
    // accepted record above. The range check must therefore come before the settings are sent.
    EXPECT_EQ(Calls().find("SPECTRUM_SetSettings"), Calls().rfind("SPECTRUM_SetSettings")) << "nothing sent";

    parameters.rbw = 1e5;
    parameters.videoBandwidth = 20e6;
    EXPECT_EQ(RangeError(parameters), "VBW is out of range: 20.00MHz (expected 1e-05-10MHz)");
    parameters.automaticVideoBandwidth = true;
    // The RBW itself is within its limit, but the derived 12 MHz is not, so the check must use the
    // computed video bandwidth and not the one in the record.
    parameters.rbw = 6e6; // twice is above the maximum video bandwidth
    EXPECT_EQ(RangeError(parameters), "VBW is out of range: 12.00MHz (expected 1e-05-10MHz)");
}

TEST_F(TektronixRSATest, AttenuationAndPreamplifierSettings)
{
    TektronixRSAParameters parameters;
    // With automatic attenuation the 15 dB in the record must not reach the device.
    parameters.automaticAttenuation = true;
    parameters.rfAttenuation = 15.0;
    Initialise(parameters);
    EXPECT_EQ(Calls().find("CONFIG_SetRFAttenuator"), std::string::npos);

    RSASimReset();
    // The reset also forgets the fixture's device, so it has to be added again before Initialise
    // connects.
    RSASimAddDevice(3, "B010203", "RSA306B");
    parameters.automaticAttenuation = false;
    LogCapture log;
    // A refused preamplifier is the exception among the configuration calls: it is logged once and
    // the set-up continues, whereas the calls in the next test make InitAnalyzer throw.
    RSASimQueueStatus("CONFIG_SetRFPreampEnable", errorMeasurementNotEnabled);
    Initialise(parameters);
    const std::string calls = Calls();
    // Automatic attenuation is switched off directly before the manual value is set.
    EXPECT_NE(calls.find("CONFIG_SetAutoAttenuationEnable(false)\nCONFIG_SetRFAttenuator(15)"), std::string::npos);
    EXPECT_EQ(log.Count("Failed to set pre-amplifier on this SA"), 1u);
    EXPECT_NE(calls.find("SPECTRUM_SetSettings"), std::string::npos) << "configuration went on";
}

TEST_F(TektronixRSATest, LibraryFailuresCarryTheLibraryText)
{
    // Each queued failure is used up by its own round, so the driver must recover on the next
    // InitAnalyzer without being built again.
    for (const char* function : {"CONFIG_Preset", "CONFIG_SetCenterFreq", "SPECTRUM_GetLimits", "SPECTRUM_SetSettings"})
    {
        RSASimQueueStatus(function, errorParameter);
        EXPECT_EQ(RangeError(TektronixRSAParameters()), "The spectrum analyzer failed: Parameter error") << function;
    }
    Initialise(TektronixRSAParameters());
    // The status is queued after set-up because the wait belongs to the measurement. The failure
    // has to leave GetMeasurement with the library's text.
    RSASimQueueStatus("SPECTRUM_WaitForTraceReady", errorDataNotReady);
    try
    {
        driver.GetMeasurement();
        FAIL() << "no failure";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "The spectrum analyzer failed: Data not ready");
    }
}

TEST_F(TektronixRSATest, MeasurementReturnsTheWholeTraceAndLogsItsTiming)
{
    Initialise(TektronixRSAParameters());
    LogCapture log;
    // The library reports 5 points while the trace has 801. The reported number goes into the log
    // line, but the returned trace keeps its full length, which the checks of the first and last
    // values confirm.
    RSASimSetReportedPoints(5);
    const std::vector<DecibelMilliwatts> trace = driver.GetMeasurement();
    ASSERT_EQ(trace.size(), 801u);
    EXPECT_FLOAT_EQ(trace[0], -100.0f);
    EXPECT_FLOAT_EQ(trace[800], -92.0f);
    EXPECT_TRUE(log.Contains("[Tektronix RSA] Trace acquired in "));
    EXPECT_TRUE(log.Contains(" ms (5 points)"));
    // Resetting has to turn spectrum acquisition off in the device.
    driver.ResetAnalyzer();
    EXPECT_NE(Calls().find("SPECTRUM_SetEnable(false)"), std::string::npos);
}

TEST_F(TektronixRSATest, MissingOrForeignRecordLeavesTheDriverNotSetUp)
{
    NullAnalyzerParameters foreign;
    for (const AnalyzerParameters* given : {static_cast<const AnalyzerParameters*>(nullptr),
                                            static_cast<const AnalyzerParameters*>(&foreign)})
    {
        // A valid record goes in first, so the bad one must clear it rather than be ignored.
        Initialise(TektronixRSAParameters());
        driver.SetAnalyzerParameters(given);
        // Clearing is not final: a new valid record makes the same connected driver usable again.
        // The bad record is then given once more, because this call has replaced it.
        EXPECT_EQ(RangeError(TektronixRSAParameters()), ""); // a record of its own works again
        driver.SetAnalyzerParameters(given);
        EXPECT_THROW(driver.InitAnalyzer(), std::runtime_error);
        EXPECT_THROW(driver.GetFrequencyRange(), std::runtime_error);
    }
}

TEST_F(TektronixRSATest, StartLineDescribesTheSettings)
{
    TektronixRSAParameters parameters;
    parameters.rbw = 100e3;
    parameters.referenceLevel = -10.5f;
    parameters.rfAttenuation = 20.0;
    EXPECT_EQ(parameters.DescribeScanStart(10e6, 110e6),
              "Freq: 10MHz-110MHz | RBW: 100kHz | VBW: Auto | RefLevel: -10.5 | Atten: 20dB | Preamp: Enabled");
    parameters.automaticVideoBandwidth = false;
    parameters.videoBandwidth = 30e3;
    parameters.preamplifier = false;
    EXPECT_EQ(parameters.DescribeScanStart(10e6, 110e6),
              "Freq: 10MHz-110MHz | RBW: 100kHz | VBW: 30kHz | RefLevel: -10.5 | Atten: 20dB | Preamp: Disabled");
    EXPECT_EQ(AnalyzerParameters().DescribeScanStart(1e6, 3e6), "Freq: 1MHz-3MHz");
}

TEST_F(TektronixRSATest, BodiesRoundTripAndOldBodiesSkipOnlyTheVideoFields)
{
    TektronixRSAParameters written;
    written.referenceLevel = -5.0f;
    written.automaticVideoBandwidth = false;
    written.videoBandwidth = 5e3;
    written.automaticAttenuation = true;
    written.preamplifier = false;
    written.rfAttenuation = 12.5;
    const std::string body = written.SerializeBinary();
    // The 23 bytes are 4 for the reference level, 1 and 8 for the video fields, 1 each for
    // automatic attenuation and preamplifier, and 8 for the attenuation.
    ASSERT_EQ(body.size(), AnalyzerParameters::BodySize + 23);
    TektronixRSAParameters read;
    ByteView view(body);
    read.DeserializeBinary(view, SerializeInfo());
    EXPECT_TRUE(view.Empty());
    EXPECT_FALSE(read.automaticVideoBandwidth);
    EXPECT_DOUBLE_EQ(read.videoBandwidth, 5e3);
    EXPECT_TRUE(read.automaticAttenuation);
    EXPECT_FALSE(read.preamplifier);
    EXPECT_DOUBLE_EQ(read.rfAttenuation, 12.5);

    // Version 13: base, reference level, then the attenuation fields.
    std::string old = body.substr(0, AnalyzerParameters::BodySize + 4) + body.substr(AnalyzerParameters::BodySize + 13);
    // The two substrings leave out bytes 4 to 12 after the base, the 9 bytes of the video fields.
    // If the reader ignored the version, it would take the attenuation bytes for the video
    // settings.
    TektronixRSAParameters fromOld;
    ByteView oldView(old);
    fromOld.DeserializeBinary(oldView, SerializeInfo(13));
    EXPECT_TRUE(oldView.Empty());
    EXPECT_FLOAT_EQ(fromOld.referenceLevel, -5.0f);
    EXPECT_TRUE(fromOld.automaticVideoBandwidth);
    EXPECT_DOUBLE_EQ(fromOld.videoBandwidth, 0.0);
    EXPECT_TRUE(fromOld.automaticAttenuation);
    EXPECT_FALSE(fromOld.preamplifier);
    EXPECT_DOUBLE_EQ(fromOld.rfAttenuation, 12.5);
    EXPECT_EQ(written.Clone()->TypeTag(), "TektronixRSA");

    // No tail field is optional in the current version, so a body that lacks even its last byte
    // must throw instead of being filled with defaults.
    for (std::size_t length = 0; length < body.size(); ++length)
    {
        const std::string prefix = body.substr(0, length);
        ByteView truncated(prefix);
        TektronixRSAParameters record;
        EXPECT_THROW(record.DeserializeBinary(truncated, SerializeInfo()), Error) << length;
    }
}

} // namespace
} // namespace qel::test
