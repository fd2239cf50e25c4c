/*
 * Checks what the scan data classes have in common, mostly through a SpatialScanData: the state of
 * a new object, the stamp that follows the status, text cut to fixed-size fields, and the
 * ownership of analyzer parameters across setting and cloning. The text cases write through
 * SetUserName or CopyDeviceIdentity and read back through the getters or FieldText, so cutting and
 * reading are tested as a pair. Each test builds its own objects and needs nothing from the
 * others.
 */
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Data/UnknownScanData.h"

#include "ScanDataTestSupport.h"

#include <thread>

#include <gtest/gtest.h>

using namespace qel;

TEST(ScanDataBase, FreshObject)
{
    SpatialScanData data;
    EXPECT_EQ(data.GetStatus(), ScanDataStatus::None);
    EXPECT_EQ(data.GetDescription(), "");
    EXPECT_EQ(data.GetUserName(), "");
    // The punctuation of "model (serial) - manufacturer" stays when all three parts are empty.
    EXPECT_EQ(data.GetScannerDescription(), " () - ");
    EXPECT_TRUE(data.IsEmpty());
    EXPECT_EQ(data.GetAnalyzerParameters(), nullptr);
    EXPECT_EQ(data.GetRepeatingBehavior(), RepeatingBehavior::Overwrite);
    EXPECT_EQ(data.GetUserData(), nullptr);
    // The object stamps itself on construction. A minute leaves room for a slow run, and abs also
    // accepts a clock that was set back a little.
    auto age = std::chrono::system_clock::now() - data.GetTime();
    EXPECT_LT(std::chrono::abs(age), std::chrono::minutes(1));
    UnknownScanData unknown;
    EXPECT_TRUE(unknown.IsEmpty());
}

TEST(ScanDataBase, SetStatusRenewsStampOnlyOnChange)
{
    SpatialScanData data;
    data.SetStatus(ScanDataStatus::Scanning);
    auto stamp = data.GetChangeStamp();
    EXPECT_NE(stamp, 0);
    // Without the pause, a stamp taken from a coarse clock could come out the same twice, and the
    // equality below would hold even if the repeated status had renewed it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    data.SetStatus(ScanDataStatus::Scanning);
    EXPECT_EQ(data.GetChangeStamp(), stamp);
    data.SetStatus(ScanDataStatus::Complete);
    EXPECT_GT(data.GetChangeStamp(), stamp);
}

TEST(ScanDataBase, IdentitiesAreCutToTheirFields)
{
    SpatialScanData data;
    // 40 bytes fill the 32-byte serial field to its end with no room for a terminator, so the
    // getter has to stop at the field size.
    std::string serial(40, 'S');
    IScanData::CopyDeviceIdentity(data.scannerIdentity, "X1", "Maker", serial);
    IScanData::CopyDeviceIdentity(data.instrumentIdentity, "X1", "Maker", "42");
    EXPECT_EQ(data.GetScannerDescription(), "X1 (" + std::string(32, 'S') + ") - Maker");
    EXPECT_EQ(data.GetAnalyzerDescription(), "X1 (42) - Maker");
    EXPECT_EQ(data.instrumentIdentity.serial[2], '\0');
    data.SetUserName("A user name longer than sixteen");
    EXPECT_EQ(data.GetUserName(), "A user name long");
}

TEST(ScanDataBase, NonAsciiTextIsCutAtAWholeCharacter)
{
    // Characters of two, three and four bytes straddling the 16-byte user
    // field and the 32-byte identity fields.
    struct Case
    {
        std::string text;
        std::string user;
    };
    // Seven Cyrillic letters take 14 bytes and the space is the 15th, so the next letter would
    // need byte 17 and is dropped whole. In the last two rows 13 + 4 = 17 bytes is one too many,
    // while 12 + 4 = 16 fits and only the x is lost.
    const Case cases[] = {
        {"Инженер Петров", "Инженер "},                                     // 2-byte П at bytes 16-17
        {"Abcdefghijklmn\xE2\x82\xAC", "Abcdefghijklmn"},                   // 3-byte euro sign over the end
        {"Abcdefghijklm\xF0\x9F\x98\x80x", "Abcdefghijklm"},               // 4-byte emoji over the end
        {"Abcdefghijkl\xF0\x9F\x98\x80x", "Abcdefghijkl\xF0\x9F\x98\x80"}, // emoji ends exactly at 16
    };
    for (const Case& c : cases) {
        SpatialScanData data;
        data.SetUserName(c.text);
        EXPECT_EQ(data.GetUserName(), c.user) << c.text;
    }
    SpatialScanData data;
    // The three texts are 31 + 2, 30 + 3 and 29 + 4 bytes long: 33 each time, one more than the
    // field holds.
    std::string longModel = std::string(31, 'M') + "\xC3\xA9";
    IScanData::CopyDeviceIdentity(data.scannerIdentity, longModel, std::string(30, 'F') + "\xE2\x82\xAC",
                                  std::string(29, 'S') + "\xF0\x9F\x98\x80");
    EXPECT_EQ(FieldText(data.scannerIdentity.model), std::string(31, 'M'));
    EXPECT_EQ(FieldText(data.scannerIdentity.manufacturer), std::string(30, 'F'));
    EXPECT_EQ(FieldText(data.scannerIdentity.serial), std::string(29, 'S'));
    // A plain cut at 32 bytes would leave the first half of the two-byte character here.
    EXPECT_EQ(data.scannerIdentity.model[31], '\0');
}

TEST(ScanDataBase, UpdatePeakTakesFirstExtremes)
{
    // The 7 stands at indices 1 and 2; the earlier one is taken as the peak.
    auto m = MakeMeasurement({3, 7, 7, 1});
    EXPECT_EQ(m.lowestIndex, 3u);
    EXPECT_EQ(m.peakIndex, 1u);
    auto one = MakeMeasurement({5});
    EXPECT_EQ(one.lowestIndex, 0u);
    EXPECT_EQ(one.peakIndex, 0u);
}

TEST(ScanDataBase, ParametersAreCopiesAndCloneLeavesIdentityEmpty)
{
    SpatialScanData data;
    AnalyzerParameters parameters;
    parameters.rbw = 1234.0;
    // The object keeps its own copy, so the caller's parameters may go out of scope afterwards.
    data.SetAnalyzerParameters(&parameters);
    ASSERT_NE(data.GetAnalyzerParameters(), nullptr);
    EXPECT_NE(data.GetAnalyzerParameters(), &parameters);
    EXPECT_EQ(data.GetAnalyzerParameters()->rbw, 1234.0);
    data.SetRepeatingBehavior(RepeatingBehavior::PeakHold);
    data.SetStatus(ScanDataStatus::Complete);
    data.SetDescription("kept out of clones");
    data.SetCompensationId("Kit");
    IScanData::CopyDeviceIdentity(data.scannerIdentity, "X1", "Maker", "42");

    // Measuring state goes along with the clone, and the parameters are copied again so that
    // neither object shares them. Description, compensation id and scanner identity start blank.
    auto clone = CloneAs(data);
    EXPECT_EQ(clone->GetStatus(), ScanDataStatus::Complete);
    EXPECT_EQ(clone->creationTime, data.creationTime);
    EXPECT_EQ(clone->GetChangeStamp(), data.GetChangeStamp());
    EXPECT_EQ(clone->GetRepeatingBehavior(), RepeatingBehavior::PeakHold);
    ASSERT_NE(clone->GetAnalyzerParameters(), nullptr);
    EXPECT_NE(clone->GetAnalyzerParameters(), data.GetAnalyzerParameters());
    EXPECT_EQ(clone->GetDescription(), "");
    EXPECT_EQ(clone->GetCompensationId(), "");
    EXPECT_EQ(clone->GetScannerDescription(), " () - ");

    // Null removes the stored copy.
    data.SetAnalyzerParameters(nullptr);
    EXPECT_EQ(data.GetAnalyzerParameters(), nullptr);
}
