/*
 * Checks the Harogic analyzer support without a device: the settings record and its binary form,
 * the tables of names and codes, the sorting of status codes, and the sweep arithmetic. The record
 * tests write a body with SerializeBinary and read it back whole or cut short, while the others
 * call free functions and compare results. The tests share no state, so their order does not
 * matter. Many expectations pin fallbacks, which decide what a short body, an unknown name or an
 * odd number turns into.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "RVL/Base/Serialization/Serialization.h"
#include "RVL/Device/Analyzer/Harogic/HarogicAnalyzerParameters.h"
#include "RVL/Device/Analyzer/Harogic/HarogicNames.h"
#include "RVL/Device/Analyzer/Harogic/HarogicStatus.h"
#include "RVL/Device/Analyzer/Harogic/HarogicSweep.h"

namespace qel {
namespace {

TEST(HarogicParameters, RoundTripKeepsEveryFieldUnderItsTag)
{
    HarogicAnalyzerParameters p;
    p.start = 5e6;
    p.stop = 6e9;
    p.rbw = 3e3;
    p.referenceLevel = -12.5f;
    p.videoBandwidth = 250.0;
    p.autoVideoBandwidth = false;
    p.sweepPoints = 4001;
    p.preamplifier = false;
    p.detector = 3;
    p.spurRejection = 2;
    p.gainMode = 1;
    std::string bytes;
    SerializeObject(bytes, &p);
    ByteView view(bytes);
    // The caller names no type here, so the stored tag alone has to lead back to the Harogic
    // record. Any other record shows as a null cast, and the assertion stops before it is used.
    auto back = DeserializeObject(view, SerializeInfo());
    auto* h = dynamic_cast<HarogicAnalyzerParameters*>(back.get());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->TypeTag(), "AP_HAR");
    EXPECT_EQ(h->SerializeBinary(), p.SerializeBinary());
    // The Harogic part adds 30 bytes to the base body: 4 for the reference level, 8 for the video
    // bandwidth, 1 for its automatic flag, 4 for the sweep points, 1 for the preamplifier and 12
    // for three 4-byte codes. A new stored field has to change this sum.
    EXPECT_EQ(p.SerializeBinary().size(), AnalyzerParameters::BodySize + 4 + 8 + 1 + 4 + 1 + 12);
    auto clone = p.Clone();
    EXPECT_EQ(clone->SerializeBinary(), p.SerializeBinary());
}

TEST(HarogicParameters, BodyEndingEarlyReadsTheTailFallbacks)
{
    HarogicAnalyzerParameters full;
    // These four values differ from the fallbacks (false, 0, 1, 0), so a field that was read can
    // be told from one that was not.
    full.preamplifier = true;
    full.detector = 2;
    full.spurRejection = 0;
    full.gainMode = 1;
    const std::string body = full.SerializeBinary();
    const std::size_t afterPoints = AnalyzerParameters::BodySize + 4 + 8 + 1 + 4;
    struct Case
    {
        std::size_t length;
        bool preamp;
        int detector, spur, gain;
    };
    // The lengths grow through the tail in stored order: 1 byte of preamplifier, then detector,
    // spur rejection and gain mode at 4 bytes each. At afterPoints + 3 the detector has 2 of its 4
    // bytes and falls back to 0. At afterPoints + 9 the spur code is whole, so its stored 0
    // replaces the fallback 1.
    for (const Case c : std::vector<Case>{{afterPoints, false, 0, 1, 0},
                                          {afterPoints + 1, true, 0, 1, 0},
                                          {afterPoints + 3, true, 0, 1, 0}, // a torn detector is not read
                                          {afterPoints + 5, true, 2, 1, 0},
                                          {afterPoints + 9, true, 2, 0, 0},
                                          {body.size(), true, 2, 0, 1}})
    {
        SCOPED_TRACE(c.length);
        const std::string cut = body.substr(0, c.length);
        ByteView view(cut);
        HarogicAnalyzerParameters p;
        p.DeserializeBinary(view, SerializeInfo());
        EXPECT_EQ(p.preamplifier, c.preamp);
        EXPECT_EQ(p.detector, c.detector);
        EXPECT_EQ(p.spurRejection, c.spur);
        EXPECT_EQ(p.gainMode, c.gain);
        EXPECT_EQ(p.sweepPoints, 1001);
    }
}

TEST(HarogicParameters, ScanStartLineNamesTheSettings)
{
    HarogicAnalyzerParameters p;
    p.rbw = 3000.0;
    p.referenceLevel = -10.5f;
    p.preamplifier = false;
    p.detector = 3;
    p.spurRejection = 2;
    p.gainMode = 1;
    EXPECT_EQ(p.DescribeScanStart(1e6, 2e6), "Freq: 1MHz-2MHz | RBW: 3kHz | VBW: Auto | RefLevel: -10.5dBm | Preamp: Disabled | Detector: RMS | "
                                    "SpurRejection: Enhanced | GainStrategy: High Linearity");
    p.autoVideoBandwidth = false;
    p.videoBandwidth = 1e6;
    p.preamplifier = true;
    EXPECT_NE(p.DescribeScanStart(1e6, 2e6).find("| VBW: 1MHz | RefLevel: -10.5dBm | Preamp: Enabled |"), std::string::npos);
    EXPECT_EQ(AnalyzerParameters().DescribeScanStart(1e6, 2e6), "Freq: 1MHz-2MHz");
}

TEST(HarogicNames, ExactNamesMapBothWaysAndUnknownsTakeTheDefault)
{
    EXPECT_EQ(HarogicDetectorFromName("Positive Peak"), 0);
    EXPECT_EQ(HarogicDetectorFromName("PosPeak"), 0);
    EXPECT_EQ(HarogicDetectorFromName("Sample"), 1);
    EXPECT_EQ(HarogicDetectorFromName("Average"), 2);
    EXPECT_EQ(HarogicDetectorFromName("RMS"), 3);
    // Matching is case-sensitive: "rms" misses RMS and lands on the default 0 instead of 3.
    EXPECT_EQ(HarogicDetectorFromName("rms"), 0);
    EXPECT_EQ(HarogicSpurRejectionFromName("Standard"), 1);
    EXPECT_EQ(HarogicSpurRejectionFromName("anything"), 1);
    EXPECT_EQ(HarogicSpurRejectionFromName("Bypass"), 0);
    EXPECT_EQ(HarogicSpurRejectionFromName("Enhanced"), 2);
    EXPECT_EQ(HarogicGainModeFromName("HighLinearity"), 1);
    EXPECT_EQ(HarogicGainModeFromName("high linearity"), 0);
    // A name given out for a code must be read back as that code. The default code would pass even
    // if its name were not recognised, so the other values carry the proof.
    for (int v : {0, 1, 2, 3})
        EXPECT_EQ(HarogicDetectorFromName(HarogicDetectorName(v)), v);
    for (int v : {0, 1, 2})
        EXPECT_EQ(HarogicSpurRejectionFromName(HarogicSpurRejectionName(v)), v);
    for (int v : {0, 1})
        EXPECT_EQ(HarogicGainModeFromName(HarogicGainModeName(v)), v);
    EXPECT_EQ(HarogicDetectorName(9), "Positive Peak");
    EXPECT_EQ(HarogicSpurRejectionName(-1), "Standard");
    EXPECT_EQ(HarogicGainModeName(7), "Low Noise");
}

// The codes the library's maker marks as warnings, every one of them: a
// warning taken for an error closes a working device.
TEST(HarogicStatus, WarningsPassErrorsThrowWithTheirText)
{
    const int warnings[] = {-1003, -1002, -1001, -1000, -305, -304, -303, -204, -203, -100, -51, -50, -44, -42,
                            -41,   -40,   -39,   -38,   -37,  -36,  -34,  -33,  -30,  -29,  -28, -27, -19, -18,
                            -17,   -16,   -15,   -14,   -12,  -10};
    // No range test can sort these codes: -1000 is a warning while -999 is an error, and -35 is an
    // error between the warnings -34 and -36.
    for (int w : warnings)
    {
        EXPECT_TRUE(HarogicIsWarning(w)) << w;
        EXPECT_NO_THROW(HarogicCheckStatus(w)) << w;
        EXPECT_TRUE(HarogicStatusText(w).starts_with("Warning - ")) << w << ": " << HarogicStatusText(w);
    }
    // Errors of the maker's table, codes it does not define, and the two
    // packet markers it marks as neither.
    for (int e : {-1, -3, -5, -9, -11, -13, -20, -35, -43, -45, -49, -97, -99, -201, -301, -302, -999, 5, 10060})
    {
        EXPECT_FALSE(HarogicIsWarning(e)) << e;
        EXPECT_THROW(HarogicCheckStatus(e), std::runtime_error) << e;
        EXPECT_TRUE(HarogicStatusText(e).starts_with("Error - ")) << e;
    }
    EXPECT_NO_THROW(HarogicCheckStatus(0));
    try
    {
        HarogicCheckStatus(-8);
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Error - Bus transmission error. Please check the power supply of the device.");
    }
    EXPECT_EQ(HarogicStatusText(-12345), "Error - An unknown error occurred.");
    // Every error the maker names is shown by its own text, never as an
    // unknown error.
    std::set<std::string_view> texts;
    for (int e : {-1, -3, -4, -5, -6, -7, -8, -9, -11, -20, -21, -22, -23, -24, -25, -26, -43, -45, -46, -47, -48,
                  -49, -98, -99, -201, -202, -301, -302, 10054, 10060, 10062, 10068, 10069, 10070, 10071, 10072, 10073,
                  10074, 10079})
    {
        EXPECT_FALSE(HarogicIsWarning(e)) << e;
        EXPECT_TRUE(HarogicStatusText(e).starts_with("Error - ")) << e;
        EXPECT_NE(HarogicStatusText(e), "Error - An unknown error occurred.") << e;
        // The second member is false when the text is already in the set, so two codes with one
        // message fail here. The set holds views, which needs the texts to outlive the call that
        // returns them.
        EXPECT_TRUE(texts.insert(HarogicStatusText(e)).second) << e << " shares its text: " << HarogicStatusText(e);
    }
    EXPECT_EQ(HarogicStatusText(-49), "Error - The device's firmware version does not match the analyzer library.");
    EXPECT_EQ(HarogicStatusText(10060), "Error - The device did not answer over the network in time.");
    EXPECT_EQ(HarogicStatusText(-44),
              "Warning - Default IQ calibration file loaded (the device's own file is missing).");
}

TEST(HarogicSweep, TimeoutFollowsSweepTimeWithinOneToFiveSeconds)
{
    EXPECT_EQ(HarogicSweepTimeoutMs(0.0), 1000);
    EXPECT_EQ(HarogicSweepTimeoutMs(0.25), 1500);
    EXPECT_EQ(HarogicSweepTimeoutMs(10.0), 5000);
    EXPECT_EQ(HarogicSweepTimeoutMs(-3.0), 1000);
    // A value this large has to be limited before any conversion to an integer. NaN is neither
    // below nor above a limit, so it needs its own way to the lower one.
    EXPECT_EQ(HarogicSweepTimeoutMs(1e300), 5000);
    EXPECT_EQ(HarogicSweepTimeoutMs(std::nan("")), 1000);
}

TEST(HarogicSweep, ResamplesLinearlyOntoEvenTargets)
{
    const std::vector<double> f{10e6, 20e6, 30e6};
    const std::vector<float> a{-50.f, -40.f, -60.f};
    // Four targets from 5 to 35 MHz stand at 5, 15, 25 and 35. The outer two lie beyond the data
    // and take the end values -50 and -60. The target at 15 is halfway between -50 and -40, giving
    // -45, and the one at 25 gives -50.
    EXPECT_EQ(HarogicResample(f, a, 5e6, 35e6, 4), (std::vector<float>{-50.f, -45.f, -50.f, -60.f}));
    // A single target sits at the start frequency, 15 MHz; there is no interval to derive a step
    // from.
    EXPECT_EQ(HarogicResample(f, a, 15e6, 35e6, 1), (std::vector<float>{-45.f}));
    EXPECT_EQ(HarogicResample(f, a, 5e6, 35e6, 0).size(), 1001u);
    EXPECT_EQ(HarogicResample(f, a, 5e6, 35e6, -7).size(), 1001u);
    // Repeated device frequencies divide by nothing.
    const std::vector<double> flat{10e6, 10e6, 30e6};
    // The targets are 10, 20 and 30 MHz. The first takes the -50 of the equal pair's first entry.
    // The second is halfway between the later 10 MHz entry at -40 and 30 MHz at -60, so it is -50.
    EXPECT_EQ(HarogicResample(flat, a, 10e6, 30e6, 3), (std::vector<float>{-50.f, -50.f, -60.f}));
}

} // namespace
} // namespace qel
