/*
 * Tests what the device base classes do by themselves: the connection check, a scanner's defaults
 * and progress, and the revision read from a scanner key. Small fake devices give fixed answers
 * and count the calls made to them, so the tests can check the calls as well as the results. The
 * connection and key tests run through tables of cases.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "RVL/Device/Analyzer.h"
#include "RVL/Device/ScanCancelledException.h"
#include "RVL/Device/ScannerKeyRevision.h"
#include "RVL/Device/Scanner.h"
#include "RVL/Device/ScannerState.h"
#include "RVL/Device/Vna.h"

namespace qel {
namespace {

// A device whose Connect outcome is fixed at construction. IsConnected returns the constructor's
// flag and does not follow Connect or Disconnect, so a case can choose the two independently.
class ProbeDevice final : public LegacyDevice
{
public:
    enum class ConnectResult { Yes, No, Throws };

    explicit ProbeDevice(ConnectResult result, bool connected = false) : m_result(result), m_connected(connected) {}

    bool Connect() override
    {
        // Counted before the throw, so a failed attempt shows up too.
        ++connects;
        if (m_result == ConnectResult::Throws)
            throw std::runtime_error("no such port");
        return m_result == ConnectResult::Yes;
    }
    void Disconnect() override
    {
        ++disconnects;
        if (throwOnDisconnect)
            throw std::runtime_error("already gone");
    }
    bool IsConnected() override { return m_connected; }

    int connects = 0;
    int disconnects = 0;
    bool throwOnDisconnect = false;

private:
    ConnectResult m_result;
    bool m_connected;
};

TEST(LegacyDevice, CheckConnectionTriesAConnectAndAlwaysDisconnects)
{
    using R = ProbeDevice::ConnectResult;
    struct Case
    {
        R result;
        bool alreadyConnected;
        bool throwOnDisconnect;
        bool expected;
        int connects;
        int disconnects;
    };
    // A device that is already connected answers true and is left alone: no connect, no
    // disconnect. Otherwise one connect is paired with one disconnect, even when the connect
    // throws, which counts as false. In the last row the disconnect throws, and the answer from
    // the connect still stands.
    const Case cases[] = {
        {R::Yes, true, false, true, 0, 0},
        {R::Yes, false, false, true, 1, 1},
        {R::No, false, false, false, 1, 1},
        {R::Throws, false, false, false, 1, 1},
        {R::Yes, false, true, true, 1, 1},
    };
    for (const Case& c : cases) {
        ProbeDevice device(c.result, c.alreadyConnected);
        device.throwOnDisconnect = c.throwOnDisconnect;
        EXPECT_EQ(device.CheckConnection(), c.expected);
        EXPECT_EQ(device.connects, c.connects);
        EXPECT_EQ(device.disconnects, c.disconnects);
    }
}

// Reports a fixed progress of a quarter, which the scanner test expects to see through the device.
// Clone matters because RestoreState copies the state it is given.
class CountingState final : public ScannerState
{
public:
    std::unique_ptr<ISerializable> Clone() const override { return std::make_unique<CountingState>(*this); }
    std::string_view TypeTag() const override { return "TestCountingState"; }
    bool GetProgress(float& progress) const override
    {
        progress = 0.25f;
        return true;
    }
};

// A device that is both a positioner and an instrument has one identity and
// one lock.
class Combo final : public Scanner, public Analyzer, public Vna
{
public:
    bool Connect() override { return true; }
    void Disconnect() override {}
    bool IsConnected() override { return false; }
    ScanStatus NextScanPosition() override { return ScanStatus::Finished; }
    std::array<float, 3> GetCurrentPosition() override { return {}; }
    ScannerState* GetState() override { return state.get(); }
    const ScannerState* GetState() const override { return state.get(); }
    // The device owns a copy, so the caller keeps its own state and may destroy it.
    void RestoreState(const ScannerState* from) override { state = CloneAs(from); }
    std::pair<double, double> GetFrequencyRange() override { return {1.0, 2.0}; }
    // Gives the scanner test a cancellation to catch through the Analyzer interface.
    std::vector<DecibelMilliwatts> GetMeasurement() override { throw ScanCancelledException(); }
    void SetAnalyzerParameters(const AnalyzerParameters*) override {}
    VnaMeasurement GetVnaMeasurement() override { return {}; }
    void SetMeasurementMode(int) override {}
    void SetVnaParameters(const VnaParameters*) override {}

    std::unique_ptr<ScannerState> state;
};

TEST(Scanner, DefaultsAndProgressFromTheState)
{
    Combo device;
    EXPECT_EQ(device.GetMode(), 1);
    device.SetMode(3);
    EXPECT_EQ(device.GetMode(), 3);
    EXPECT_EQ(device.GetPhase(), 0);
    EXPECT_FALSE(device.GetCellId().has_value());
    EXPECT_EQ(device.CreateDefaultParameters(), nullptr);

    float progress = -1.0f;
    // There is no state yet, so there is no progress to report.
    EXPECT_FALSE(device.GetProgress(progress));
    CountingState start;
    device.RestoreState(&start);
    // A different address shows that the state was cloned, not adopted; start lives on the stack
    // and could not be owned.
    EXPECT_NE(device.GetState(), &start);
    EXPECT_TRUE(device.GetProgress(progress));
    EXPECT_FLOAT_EQ(progress, 0.25f);

    Scanner& scanner = device;
    Analyzer& analyzer = device;
    // Both references must lead to the same lock. With one lock for each base, a thread moving the
    // positioner would not keep out another using the instrument.
    EXPECT_EQ(&scanner.GetDeviceLock(), &analyzer.GetDeviceLock());
    try {
        analyzer.GetMeasurement();
        FAIL();
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Scan cancelled by user");
    }
}

TEST(ScannerKeyRevision, DigitAfterTheFirstDashOfAnInitialledKey)
{
    struct Case
    {
        std::string_view key;
        int revision;
        bool manualInterleave;
    };
    // Revisions 1 to 5 are read as they stand, while 6 gives 0, the same as a missing digit. In
    // these rows only revisions 3 and 5 do without manual interleave, so an unreadable key falls
    // on the manual side.
    const Case cases[] = {
        {"QEL Technologies-3A1F", 3, false},
        {"QEL Technologies-4A1F", 4, true},
        {"q.e.l-5", 5, false},           // letters are compared upper-cased, punctuation dropped
        {"QEL-1", 1, true},
        {"QEL-2x-3", 2, true},           // the first dash counts
        {"QEL-0", 0, true},
        {"QEL-6", 0, true},
        {"QEL-", 0, true},               // dash at the end
        {"QEL Technologies 3", 0, true}, // no dash
        {"Maker-3", 0, true},            // no initials
        {"Q-EL3", 0, true},              // "QEL3" after normalising; '-' then 'E'
        {"", 0, true},
        {"QE", 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseScannerKeyRevision(c.key), c.revision) << c.key;
        EXPECT_EQ(ScannerKeyNeedsManualInterleave(c.key), c.manualInterleave) << c.key;
    }
}

} // namespace
} // namespace qel
