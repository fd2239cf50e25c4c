/*
 * Exercises GenericScanTask with scripted devices that log the calls made on them, so that tests
 * can check the order of connection, setup and measurement as well as the records produced. The
 * fixture registers one scanner and one analyzer, replaces the task's sleep with a recorder and
 * prepares the arguments. Most tests go through LockResources, a number of Step calls and
 * ReleaseResources, with Finish where the final status matters; others let Run do the locking and
 * stepping. The last test replaces the scripted pair with the null devices and runs a full scan
 * over them.
 */
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "support/ErrorText.h"
#include "support/LogCapture.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Data/SpectralScanData.h"
#include "RVL/App/Task/ApplicationServices.h"
#include "RVL/App/Task/GenericScan.h"
#include "RVL/Device/Analyzer/Harogic/HarogicAnalyzerParameters.h"
#include "RVL/Base/Error.h"
#include "RVL/Device/Analyzer/NullAnalyzer.h"
#include "RVL/Device/Analyzer/Tektronix/TektronixRSAParameters.h"
#include "RVL/Device/Scanner/NullScanner.h"
#include "RVL/Device/Scanner/NullScannerParameters.h"
#include "RVL/Device/SimulatedDevices.h"
#include "ScriptedDevices.h"

namespace qel::test {
namespace {

using namespace std::chrono_literals;

class GenericScanTest : public ::testing::Test
{
protected:
    GenericScanTest()
    {
        // The default script holds three positions to measure, one skipped cell and one entry
        // without a new position. A full pass therefore takes five steps that return true and
        // leaves three records. Only the fourth entry names a cell, which gives its record a probe
        // index.
        scanner->steps = {
            {ScanStatus::Moved, {0.0075f, 0.015f, 0.0f}, std::nullopt},
            {ScanStatus::Skipped, {}, std::nullopt},
            {ScanStatus::NoNewPosition, {}, std::nullopt},
            {ScanStatus::Moved, {0.015f, 0.015f, 0.0f}, CellId{"Travix", 85}},
            {ScanStatus::Moved, {0.0225f, 0.015f, 0.0f}, std::nullopt},
        };
        // Pauses are noted instead of slept, so retry tests run without delay and can check the
        // length of each wait. The lambda writes into this fixture, which must outlive the tasks
        // using it.
        timing.sleep = [this](std::chrono::milliseconds pause) { sleeps.push_back(pause); };
    }

    GenericScanArguments Arguments()
    {
        GenericScanArguments arguments;
        scannerKey = scanner->Key();
        analyzerKey = analyzer->Key();
        arguments.scannerKey = scannerKey;
        // Only the address is handed over, so a test can still change the fixture's parameters
        // before it builds a task, and they must stay alive while the arguments are in use.
        // Analyzer parameters are left unset here; tests that need them add their own.
        arguments.scannerParameters = &parameters;
        arguments.analyzerKey = analyzerKey;
        return arguments;
    }

    // Without an argument the task writes to the fixture's own data. The timing is handed over
    // here, so a test that changes it has to do so before calling this.
    std::unique_ptr<GenericScanTask> MakeTask(std::shared_ptr<SAScanData> scanData = nullptr)
    {
        auto task = std::make_unique<GenericScanTask>(scanData ? scanData : data, nullptr, Arguments());
        task->SetTiming(timing);
        return task;
    }

    // A range of 0 to -1 returns the full list of records.
    std::size_t RecordCount() const { return data->GetMeasurements(0, -1).size(); }

    std::shared_ptr<ScriptedScanner> scanner = std::make_shared<ScriptedScanner>();
    std::shared_ptr<ScriptedAnalyzer> analyzer = std::make_shared<ScriptedAnalyzer>();
    // Declared after both devices because members are built in order: the two must exist before
    // they are registered. Destruction runs the other way, so this goes before the fixture's
    // pointers to them do.
    RegisteredDevices registered{scanner, analyzer};
    std::shared_ptr<SpatialScanData> data = std::make_shared<SpatialScanData>();
    ScriptedParameters parameters;
    ScanTaskTiming timing;
    std::vector<std::chrono::milliseconds> sleeps;
    std::string scannerKey;
    std::string analyzerKey;
};

TEST_F(GenericScanTest, StartLineCarriesTheSettingsTheRecordDescribes)
{
    // Values set here must show up formatted: 1e4 becomes 10kHz and detector 2 becomes Average.
    // Those left alone appear with their defaults, such as VBW Auto.
    HarogicAnalyzerParameters harogic;
    harogic.rbw = 1e4;
    harogic.referenceLevel = -5.0f;
    harogic.detector = 2;
    auto arguments = Arguments();
    arguments.analyzerParameters = &harogic;
    GenericScanTask task(data, nullptr, arguments);
    task.SetTiming(timing);
    LogCapture log;
    ASSERT_TRUE(task.LockResources());
    EXPECT_TRUE(log.Contains("[SCAN] Started | Analyzer: {Test}{analyzer-1} | Scanner: {Test}{scanner-1} | "
                             "Freq: 1MHz-3MHz | RBW: 10kHz | VBW: Auto | RefLevel: -5dBm | Preamp: Enabled | "
                             "Detector: Average | SpurRejection: Standard | GainStrategy: Low Noise"));
    task.ReleaseResources();
}

TEST_F(GenericScanTest, SingleRunMeasuresEveryPositionAndCompletes)
{
    LogCapture log;
    auto task = MakeTask();
    // Building the task already marks the data as scanning, although no device is held until
    // LockResources succeeds.
    EXPECT_EQ(data->GetStatus(), ScanDataStatus::Scanning);
    EXPECT_TRUE(task->GetDevices().empty());

    ASSERT_TRUE(task->LockResources());
    EXPECT_EQ(task->GetDevices().size(), 2u);
    // Whole call lists are compared, so an extra, missing or reordered call fails. On a first lock
    // the scanner gets its state before InitScan, and the analyzer gets its parameters before
    // InitAnalyzer.
    EXPECT_EQ(scanner->log.calls,
              (std::vector<std::string>{"Connect", "RestoreState", "InitScan"}));
    EXPECT_EQ(analyzer->log.calls, (std::vector<std::string>{"Connect", "SetAnalyzerParameters", "InitAnalyzer"}));
    EXPECT_EQ(scanner->GetMode(), 1);
    EXPECT_EQ(data->GetOrthogonalMode(), 1);
    EXPECT_TRUE(log.Contains("[SUMMARY] [SCAN] Started | Analyzer: {Test}{analyzer-1} | Scanner: {Test}{scanner-1} | "
                             "Freq: 1MHz-3MHz"));

    int steps = 0;
    // Counts only the calls that return true. The sixth call finds the script used up, returns
    // false and sets the status to Complete.
    while (task->Step())
        ++steps;
    EXPECT_EQ(steps, 5);
    EXPECT_EQ(data->GetStatus(), ScanDataStatus::Complete);
    EXPECT_EQ(analyzer->log.Count("GetMeasurement"), 3u); // Skipped and NoNewPosition measure nothing

    const std::vector<SpatialScanMeasurement> records = data->GetMeasurements(0, -1);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_FLOAT_EQ(records[0].amplitude, -20.0f);
    EXPECT_DOUBLE_EQ(records[0].frequency, 2e6); // peak bin 1 of 1..3 MHz
    // The first script entry has no cell, hence -1. The second record comes from the fourth entry,
    // whose cell supplies both the index 85 and the compensation id checked below.
    EXPECT_EQ(records[0].probeIndex, -1);
    EXPECT_EQ(records[1].probeIndex, 85);
    EXPECT_EQ(data->GetCompensationId(), "Travix");
    // Positions are stored in metres and logged with a fitting unit, so 0.0075 reads as 7.5mm.
    EXPECT_TRUE(log.Contains("[SCAN] Cell (7.5mm, 15mm, 0m): Peak Amplitude = -20 dBm, Frequency = 2MHz"));
    float progress = 0.0f;
    ASSERT_TRUE(task->GetProgress(progress));
    EXPECT_FLOAT_EQ(progress, 1.0f);

    task->Finish(false);
    EXPECT_EQ(analyzer->log.Count("ResetAnalyzer"), 1u);
    EXPECT_TRUE(task->ReleaseResources());
    EXPECT_FALSE(scanner->connected);
    EXPECT_FALSE(analyzer->connected);
    EXPECT_EQ(data->GetStatus(), ScanDataStatus::Complete);
    // Every lock is given back.
    EXPECT_TRUE(std::unique_lock(scanner->GetDeviceLock(), std::try_to_lock).owns_lock());
    // Each of these locks is a temporary that lets go at the end of its statement, so the checks
    // do not block one another.
    EXPECT_TRUE(std::unique_lock(analyzer->GetDeviceLock(), std::try_to_lock).owns_lock());
    EXPECT_TRUE(std::unique_lock(GetApplicationDeviceLock(), std::try_to_lock).owns_lock());
}

TEST_F(GenericScanTest, StartLineCarriesWhatTheAnalyzerRecordDescribes)
{
    // This record type words its own line: an attenuation of 10.0 is listed as 10dB, and the
    // preamplifier switched off reads Disabled.
    TektronixRSAParameters rsa;
    rsa.rbw = 100e3;
    rsa.referenceLevel = -20.0f;
    rsa.rfAttenuation = 10.0;
    rsa.preamplifier = false;
    LogCapture log;
    auto arguments = Arguments();
    arguments.analyzerParameters = &rsa;
    auto task = std::make_unique<GenericScanTask>(data, nullptr, arguments);
    ASSERT_TRUE(task->LockResources());
    EXPECT_TRUE(log.Contains("[SUMMARY] [SCAN] Started | Analyzer: {Test}{analyzer-1} | Scanner: {Test}{scanner-1} | "
                             "Freq: 1MHz-3MHz | RBW: 100kHz | VBW: Auto | RefLevel: -20 | Atten: 10dB | "
                             "Preamp: Disabled"))
        << log.Text();
    task->ReleaseResources();
}

// A record whose description fails, as a damaged one might.
class UndescribableParameters : public AnalyzerParameters
{
public:
    // The clone has the same class, so a copy of the record fails to describe itself just as the
    // original does.
    std::unique_ptr<ISerializable> Clone() const override { return std::make_unique<UndescribableParameters>(*this); }
    std::string DescribeScanStart(double, double) const override { throw std::runtime_error("no text"); }
};

TEST_F(GenericScanTest, StartLineThatCannotBeBuiltIsWarnedAndTheScanStarts)
{
    UndescribableParameters broken;
    LogCapture log;
    auto arguments = Arguments();
    arguments.analyzerParameters = &broken;
    auto task = std::make_unique<GenericScanTask>(data, nullptr, arguments);
    ASSERT_TRUE(task->LockResources());
    // The exception's text ends up in the warning and the start line is dropped, yet locking still
    // succeeds: a failure in logging must not stop a scan.
    EXPECT_TRUE(log.Contains("[SCAN] Failed to log full analyzer parameters: no text")) << log.Text();
    EXPECT_FALSE(log.Contains("[SCAN] Started"));
    task->ReleaseResources();
}

TEST_F(GenericScanTest, NothingToScanCompletesAtOnceAndFinishesEmpty)
{
    // With an empty script the first step already reports the end. The status is Complete until
    // Finish finds no records and sets it back to None.
    scanner->steps.clear();
    auto task = MakeTask();
    ASSERT_TRUE(task->LockResources());
    EXPECT_FALSE(task->Step());
    EXPECT_EQ(data->GetStatus(), ScanDataStatus::Complete);
    task->Finish(false);
    EXPECT_EQ(data->GetStatus(), ScanDataStatus::None);
    task->ReleaseResources();
}

TEST_F(GenericScanTest, ContinuousRunBeginsANewPassInsteadOfEnding)
{
    auto task = MakeTask();
    task->SetContinuous(true);
    ASSERT_TRUE(task->LockResources());
    // Uses up the five script entries. In a single run the next step would return false; in
    // continuous mode it resets the scanner's state once and keeps the status at Scanning.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(task->Step());
    EXPECT_TRUE(task->Step()); // Finished: a new pass
    auto* state = dynamic_cast<ScriptedState*>(scanner->GetState());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->resets, 1);
    EXPECT_EQ(data->GetStatus(), ScanDataStatus::Scanning);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(task->Step());
    // The second pass revisited the same three records.
    EXPECT_EQ(RecordCount(), 3u);
    task->ReleaseResources();
}

TEST_F(GenericScanTest, OneFailedMeasurementIsRetriedAndKeepsOneRecord)
{
    LogCapture log;
    // One scripted failure; once the outcomes are used up the analyzer measures normally again.
    // With a single position left in the script, the first step fails, the second retries and the
    // third ends the scan.
    analyzer->outcomes = {ScriptedAnalyzer::Fail("no answer")};
    scanner->steps.resize(1);
    auto task = MakeTask();
    ASSERT_TRUE(task->LockResources());
    // Drops the calls made while locking, so that the list compared below starts with the failed
    // measurement.
    analyzer->log.calls.clear();

    EXPECT_TRUE(task->Step());
    EXPECT_TRUE(task->IsRetrying());
    // Twenty attempts are allowed for a position, and the first failure has used one of them.
    EXPECT_EQ(log.Count("Error: Measure failed (19 remaining): no answer"), 1u);
    EXPECT_EQ(task->GetDisplayStatus().text, "Retrying measurement");
    EXPECT_EQ(task->GetDisplayStatus().kind, 2);
    EXPECT_EQ(RecordCount(), 0u);

    EXPECT_TRUE(task->Step()); // the retry reconnects, waits and measures again
    EXPECT_FALSE(task->IsRetrying());
    EXPECT_EQ(RecordCount(), 1u);
    // The retry measures at the position where the failure happened; the scanner has not moved on
    // in between.
    EXPECT_EQ(data->GetMeasurements(0, -1)[0].position[0], 0.0075f);
    EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{200ms}));
    // A retry disconnects, connects and initialises the analyzer before measuring. The parameters
    // are not set a second time, so SetAnalyzerParameters must not appear here.
    EXPECT_EQ(analyzer->log.calls, (std::vector<std::string>{"GetMeasurement", "Disconnect", "Connect",
                                                             "InitAnalyzer", "GetMeasurement"}));
    EXPECT_EQ(task->GetDisplayStatus().text, "");
    EXPECT_EQ(log.Count("Measure failed"), 1u);
    EXPECT_EQ(log.Count("Retry failed"), 0u);
    EXPECT_FALSE(task->Step());
    task->ReleaseResources();
}

TEST_F(GenericScanTest, EmptySpectrumIsAFailedMeasurement)
{
    LogCapture log;
    // The first empty result fails the normal measurement, which leaves 19 attempts, and the
    // second fails the retry, which leaves 18. The third step succeeds and stores the single
    // record.
    analyzer->outcomes = {ScriptedAnalyzer::Empty(), ScriptedAnalyzer::Empty()};
    scanner->steps.resize(1);
    auto task = MakeTask();
    ASSERT_TRUE(task->LockResources());
    EXPECT_TRUE(task->Step());
    EXPECT_TRUE(log.Contains("Measure failed (19 remaining): The analyzer returned an empty spectrum."));
    EXPECT_TRUE(task->Step());
    EXPECT_TRUE(log.Contains("Retry failed (18 remaining): The analyzer returned an empty spectrum."));
    EXPECT_TRUE(task->Step());
    EXPECT_EQ(RecordCount(), 1u);
    task->ReleaseResources();
}

TEST_F(GenericScanTest, AnAnalyzerThatNeverAnswersEndsTheTaskAfterTwentyAttempts)
{
    LogCapture log;
    // Forty failures are more than the twenty attempts allowed, so the limit ends the task and not
    // the end of the script.
    for (int i = 0; i < 40; ++i)
        analyzer->outcomes.push_back(ScriptedAnalyzer::Fail("timeout"));
    auto task = MakeTask();
    ASSERT_TRUE(task->LockResources());

    EXPECT_TRUE(task->Step()); // first attempt
    // Counting from 18 down to 0 gives 19 retries, which makes twenty attempts together with the
    // first. Even the one that leaves 0 returns true; the error comes with the step after it.
    for (int remaining = 18; remaining >= 0; --remaining)
    {
        EXPECT_TRUE(task->Step());
        EXPECT_EQ(log.Count(fmt::format("Retry failed ({} remaining): timeout", remaining)), 1u);
        EXPECT_EQ(task->GetDisplayStatus().text, fmt::format("Retrying connection ({})", remaining));
        EXPECT_EQ(task->GetDisplayStatus().kind, 3);
    }
    try
    {
        task->Step();
        FAIL() << "no error after the last attempt";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "The analyzer is no longer connected or has stopped taking measurements. Check your "
                               "analyzer connection.");
    }
    // The step that throws neither measures nor waits: there are twenty measurements, and 19
    // pauses because the first attempt had none before it.
    EXPECT_EQ(analyzer->log.Count("GetMeasurement"), 20u);
    EXPECT_EQ(log.Count("Measure failed (19 remaining)"), 1u);
    EXPECT_EQ(log.Count("Retry failed"), 19u);
    EXPECT_EQ(sleeps.size(), 19u);
    for (auto pause : sleeps)
        EXPECT_EQ(pause, 200ms);
    EXPECT_EQ(RecordCount(), 0u);
    task->ReleaseResources();
}

TEST_F(GenericScanTest, CancelPassesThroughAndKeepsTheData)
{
    LogCapture log;
    auto task = MakeTask();
    ASSERT_TRUE(task->LockResources());
    ASSERT_TRUE(task->Step()); // first record
    // Set after the first record. The next two script entries measure nothing, so the cancel stays
    // queued until the fourth step.
    analyzer->outcomes = {ScriptedAnalyzer::Cancel()};
    ASSERT_TRUE(task->Step()); // skipped
    ASSERT_TRUE(task->Step()); // no new position
    EXPECT_THROW(task->Step(), ScanCancelledException);
    // A cancel is not counted as a failed measurement: it reaches the caller at once, starts no
    // retry and logs no failure.
    EXPECT_FALSE(task->IsRetrying());
    EXPECT_FALSE(log.Contains("Measure failed"));

    // Finishing a cancelled scan keeps what was measured. One record is enough for Complete,
    // unlike the scan with nothing to measure, which ends as None.
    task->Finish(true);
    task->ReleaseResources();
    EXPECT_EQ(RecordCount(), 1u);
    EXPECT_EQ(data->GetStatus(), ScanDataStatus::Complete);
}

TEST_F(GenericScanTest, CancelDuringARetryPassesThrough)
{
    // The failure puts the task into its retry state, so the cancel is met inside the retry and
    // not in a normal measurement. It has to get through that path as well.
    analyzer->outcomes = {ScriptedAnalyzer::Fail(), ScriptedAnalyzer::Cancel()};
    auto task = MakeTask();
    ASSERT_TRUE(task->LockResources());
    ASSERT_TRUE(task->Step());
    EXPECT_THROW(task->Step(), ScanCancelledException);
    task->ReleaseResources();
}

TEST_F(GenericScanTest, BusyDeviceLeavesTheTaskUnlockedAndTheOtherUserUndisturbed)
{
    // Shortens the wait for the lock held below. It must be set before MakeTask, which hands the
    // timing to the task.
    timing.deviceLockTimeout = 20ms;
    auto task = MakeTask();
    std::unique_lock otherTask(analyzer->GetDeviceLock());
    analyzer->connected = true; // in use by its holder

    // The scanner's lock was free, yet the scanner was not connected: both devices have to be
    // locked before either is touched.
    EXPECT_FALSE(task->LockResources());
    EXPECT_EQ(scanner->log.Count("Connect"), 0u);
    task->ReleaseResources();
    EXPECT_TRUE(analyzer->connected);
    // Releasing after a failed lock must leave alone a device the task did not obtain, or it would
    // cut off the holder's connection.
    EXPECT_EQ(analyzer->log.Count("Disconnect"), 0u);
    // The positioner's lock, which was obtained, is given back.
    EXPECT_TRUE(std::unique_lock(scanner->GetDeviceLock(), std::try_to_lock).owns_lock());

    // A failed attempt does not use up the task; it can lock as soon as the device is free.
    otherTask.unlock();
    EXPECT_TRUE(task->LockResources());
    task->ReleaseResources();
}

TEST_F(GenericScanTest, GoneScanDataLeavesNothingConnected)
{
    auto gone = std::make_shared<SpatialScanData>();
    auto task = MakeTask(gone);
    // The task does not keep its data alive, so dropping the last reference here makes locking
    // fail before a device is connected.
    gone.reset();
    EXPECT_FALSE(task->LockResources());
    EXPECT_EQ(scanner->log.Count("Connect"), 0u);
    EXPECT_TRUE(task->GetScanData().empty());
    task->ReleaseResources();
}

TEST_F(GenericScanTest, DevicesMustBeChosenAndRegistered)
{
    struct Case
    {
        std::string scanner;
        std::string analyzer;
        const char* message;
    };
    // The first two rows also pass a scanner's key as the analyzer, which the last row shows is
    // refused. They expect the scanner's message, so the scanner must be checked first.
    const Case cases[] = {
        {"", scanner->Key(), "A scanner was not selected for this scan"},
        {"{Test}{missing}", scanner->Key(), "The scanning device is not connected"},
        {scanner->Key(), "", "An analyzer was not selected for this scan"},
        {scanner->Key(), "{Test}{missing}", "The analyzer is not connected"},
        {scanner->Key(), scanner->Key(), "The analyzer is not connected"}, // a positioner is no analyzer
    };
    for (const Case& c : cases)
    {
        GenericScanArguments arguments = Arguments();
        arguments.scannerKey = c.scanner;
        arguments.analyzerKey = c.analyzer;
        // Choosing devices is checked in the constructor, so no lock or step is needed to get the
        // error.
        const std::string text = ErrorText([&] { GenericScanTask task(data, nullptr, arguments); });
        EXPECT_NE(text.find(c.message), std::string::npos) << c.message << ": " << text;
    }
}

TEST_F(GenericScanTest, LostDeviceIsReportedWhenLocking)
{
    auto task = MakeTask();
    // The scanner was registered when the task was built and is gone when it locks, so the check
    // at construction is not enough and has to be repeated.
    DeviceRegistry::Remove(scanner->Key());
    EXPECT_NE(ErrorText([&] { task->LockResources(); }).find("Connection to the scanner has been lost."),
              std::string::npos);
    task->ReleaseResources();
}

TEST_F(GenericScanTest, PausedTaskResumesFromItsSavedState)
{
    auto task = MakeTask();
    task->RestoreState(); // nothing saved yet: nothing happens
    ASSERT_TRUE(task->LockResources());
    ASSERT_TRUE(task->Step());
    task->SaveState();
    task->ReleaseResources();

    scanner->log.calls.clear();
    // Clears the scanner's state so that the one found after RestoreState can only have come from
    // the task's saved copy.
    scanner->state.reset();
    ASSERT_TRUE(task->LockResources());
    EXPECT_EQ(scanner->log.Count("RestoreState"), 0u); // no fresh state over a saved one
    task->RestoreState();
    EXPECT_EQ(scanner->log.Count("RestoreState"), 1u);
    EXPECT_NE(scanner->GetState(), nullptr);
    task->ReleaseResources();
}

TEST_F(GenericScanTest, SpectralScanFindsItsPeaksWhenFinishing)
{
    auto spectral = std::make_shared<SpectralScanData>();
    GenericScanArguments arguments = Arguments();
    arguments.peakCount = 1;
    // Overrides the mode the scanner otherwise gets, which is 1 in the single run above.
    arguments.positionerMode = 0;
    arguments.repeatingBehavior = RepeatingBehavior::PeakHold;
    GenericScanTask task(spectral, nullptr, arguments);
    EXPECT_EQ(spectral->GetRepeatingBehavior(), RepeatingBehavior::PeakHold);
    task.Run();
    EXPECT_EQ(scanner->GetMode(), 0);
    task.Finish(false);
    // The peaks are stored by Finish; one was asked for, and it is the 2 MHz bin of the scripted
    // spectrum.
    ASSERT_EQ(spectral->peakFrequencies.size(), 1u);
    EXPECT_DOUBLE_EQ(spectral->peakFrequencies[0], 2e6);
    EXPECT_EQ(spectral->GetStatus(), ScanDataStatus::Complete);
}

TEST_F(GenericScanTest, InterleavedScanSetsTheOrthogonalMode)
{
    parameters.orthogonal = true;
    for (std::uint8_t power : {0, 1})
    {
        GenericScanArguments arguments = Arguments();
        arguments.orthogonalPower = power;
        GenericScanTask task(data, nullptr, arguments);
        EXPECT_TRUE(task.IsInterleaved());
        ASSERT_TRUE(task.LockResources());
        // Power 1 gives mode 2 and power 0 gives mode 3, while a scan that is not interleaved has
        // mode 1. The data object is shared by both rounds, so the second must overwrite the mode
        // of the first.
        EXPECT_EQ(data->GetOrthogonalMode(), power ? 2 : 3);
        task.ReleaseResources();
    }
}

TEST_F(GenericScanTest, InterleavedOrthogonalPowerMergesTheSecondPass)
{
    parameters.orthogonal = true;
    parameters.linkoraState = true;
    // The last field marks the second pass. Its entries are matched to the first pass by their
    // order, and x must agree. Entry 0 pairs at x 0.0075 although y differs by one cell; entry 1
    // has x 0.0225 against 0.0150 and stays alone.
    scanner->steps = {
        {ScanStatus::Moved, {0.0075f, 0.0075f, 0.0f}, std::nullopt, false},
        {ScanStatus::Moved, {0.0150f, 0.0075f, 0.0f}, std::nullopt, false},
        {ScanStatus::Moved, {0.0075f, 0.0150f, 0.0f}, std::nullopt, true}, // one cell further in y
        {ScanStatus::Moved, {0.0225f, 0.0150f, 0.0f}, std::nullopt, true}, // no partner at this x
    };
    LogCapture log;
    GenericScanArguments arguments = Arguments();
    arguments.orthogonalPower = 1;
    GenericScanTask task(data, nullptr, arguments);
    task.Run();

    const std::vector<SpatialScanMeasurement> records = data->GetMeasurements(0, -1);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].powerCombined, 0);
    EXPECT_EQ(records[2].powerCombined, 1);
    // Two equal powers of -20 dBm add up to twice the power, which is 10 * log10(2), or about 3.01
    // dB, more: -16.99 dBm.
    EXPECT_NEAR(records[2].amplitude, -20.0f + 10.0f * std::log10(2.0f), 1e-4);
    EXPECT_EQ(records[3].powerCombined, 0);
    EXPECT_FLOAT_EQ(records[3].amplitude, -20.0f);
    EXPECT_TRUE(log.Contains("Orthogonal Pair Position: mismatch at index 1"));
}

TEST_F(GenericScanTest, MotorizedSecondPassPairsByPositionNotByOrder)
{
    parameters.orthogonal = true;
    parameters.linkoraState = true;
    scanner->motorized = true;
    // The second pass comes back in the other order; by index neither would pair.
    scanner->steps = {
        {ScanStatus::Moved, {0.0075f, 0.0075f, 0.0f}, std::nullopt, false},
        {ScanStatus::Moved, {0.0150f, 0.0075f, 0.0f}, std::nullopt, false},
        {ScanStatus::Moved, {0.0150f, 0.0075f, 0.0f}, std::nullopt, true},
        {ScanStatus::Moved, {0.0075f, 0.0075f, 0.0f}, std::nullopt, true},
        {ScanStatus::Moved, {0.0225f, 0.0075f, 0.0f}, std::nullopt, true},
    };
    LogCapture log;
    GenericScanArguments arguments = Arguments();
    arguments.orthogonalPower = 1;
    GenericScanTask task(data, nullptr, arguments);
    task.Run();

    const std::vector<SpatialScanMeasurement> records = data->GetMeasurements(0, -1);
    ASSERT_EQ(records.size(), 5u);
    // Record 2 at x 0.0150 belongs to record 1, and record 3 at x 0.0075 to record 0. Record 4 at
    // x 0.0225 has no partner; the log calls it index 2 because it counts within the second pass.
    EXPECT_EQ(records[2].powerCombined, 1);
    EXPECT_EQ(records[3].powerCombined, 1);
    EXPECT_EQ(records[4].powerCombined, 0);
    EXPECT_TRUE(log.Contains("no motorized phase 1 partner matched reported logical position for phase 2 index 2"));
    EXPECT_FALSE(log.Contains("Orthogonal Pair Position: mismatch"));
}

TEST(GenericScanSimulated, SpatialScanOverTheNullDevices)
{
    SetNullDevicesConnected(true);
    SimulatedCoupling::Reset(); // registering couples, the task's connection uncouples
    auto scanner = std::make_shared<NullScanner>(7);
    auto analyzer = std::make_shared<NullAnalyzer>(7);
    ASSERT_TRUE(DeviceRegistry::Register(scanner));
    ASSERT_TRUE(DeviceRegistry::Register(analyzer));
    const std::string scannerKey = DeviceRegistry::MakeKey(scanner->manufacturer, scanner->serial);
    const std::string analyzerKey = DeviceRegistry::MakeKey(analyzer->manufacturer, analyzer->serial);

    NullScannerParameters scannerParameters;
    NullAnalyzerParameters analyzerParameters;
    // An odd number of bins has one exactly in the middle, so the peak can be compared with 60 MHz
    // without an offset.
    analyzerParameters.rbw = 1e6; // 101 bins
    GenericScanArguments arguments;
    arguments.scannerKey = scannerKey;
    arguments.scannerParameters = &scannerParameters;
    arguments.analyzerKey = analyzerKey;
    arguments.analyzerParameters = &analyzerParameters;
    auto data = std::make_shared<SpatialScanData>();
    {
        LogCapture log;
        // The inner block destroys the task before its devices are taken out of the registry.
        GenericScanTask task(data, nullptr, arguments);
        task.Run();
        task.Finish(false);
    }
    EXPECT_EQ(data->GetMeasurements(0, -1).size(), 999u);
    EXPECT_EQ(data->GetStatus(), ScanDataStatus::Complete);
    for (const SpatialScanMeasurement& record : data->GetMeasurements(0, 10))
        EXPECT_DOUBLE_EQ(record.frequency, 60e6); // the fixed line in the middle of the span
    DeviceRegistry::Remove(scannerKey);
    DeviceRegistry::Remove(analyzerKey);
}

} // namespace
} // namespace qel::test
