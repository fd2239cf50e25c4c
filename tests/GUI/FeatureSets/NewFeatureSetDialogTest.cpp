/*
 * Drives the dialog through its device list, status label and start button and checks what a user
 * would see. The fixture swaps the dialog's connection factory: an ordinary resource name reaches
 * a simulated instrument through VISA, while gated ones block in their read until the test
 * releases them. Because a blocked read is counted, a test can wait for a probe to be in flight,
 * change the selection or the label, and only then let the answer arrive. Events are handled only
 * while a test pumps them or runs the dialog modally, so results are awaited with PumpUntil.
 */
#include "GUI/FeatureSets/NewFeatureSetDialog.h"

#include "FeatureSetTestSupport.h"
#include "RVL/KRT/Discovery/KRTFeatureDiscovery.h"
#include "RVL/Visa/Visa.h"
#include "RVL/Visa/VisaConnection.h"
#include "RVL/Visa/VisaError.h"

#include "support/ScpiDiscovery.h"
#include "support/ScpiSimulator.h"

#include <gtest/gtest.h>

#include <wx/stattext.h>

#include <fmt/format.h>

#include <condition_variable>
#include <map>
#include <mutex>

namespace qel {
namespace {

using namespace std::chrono_literals;

// The whole label in one string. A field left out still keeps its heading and the space after the
// colon, so a status without a device compares against all five lines.
std::string Status(std::string_view status, std::string_view manufacturer = "", std::string_view name = "",
                   std::string_view serial = "", std::string_view firmware = "")
{
    return fmt::format("Status: {}\nManufacturer: {}\nName: {}\nSerial: {}\nFirmware Ver.: {}", status, manufacturer,
                       name, serial, firmware);
}

// Holds every reply read until the test lets one through.
class Gate
{
public:
    // Counts the caller before it waits, so Entered() tells the test that a read has arrived even
    // though it has not returned.
    void Enter()
    {
        std::unique_lock lock(m_mutex);
        ++m_entered;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_open || m_passes > 0; });
        // A pass is used up by one read, and may be granted before that read arrives. Once the
        // gate is open for good, passes no longer count.
        if (!m_open)
            --m_passes;
    }
    void Pass()
    {
        std::lock_guard lock(m_mutex);
        ++m_passes;
        m_changed.notify_all();
    }
    void OpenForever()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    int Entered() const
    {
        std::lock_guard lock(m_mutex);
        return m_entered;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_entered = 0;
    int m_passes = 0;
    bool m_open = false;
};

// An instrument whose answer (or VISA error) comes only through the gate.
class GatedConnection : public Connection
{
public:
    // Keeps a reference to the gate, which must outlive the connection.
    GatedConnection(Gate& gate, std::string reply, bool raise) : m_gate(gate), m_reply(std::move(reply)), m_raise(raise)
    {
    }
    std::size_t Write(const void*, std::size_t size) override { return size; }
    std::size_t Read(void*, std::size_t, std::chrono::nanoseconds) override { return 0; }
    // The timeout is ignored: the gate alone decides how long a read takes.
    std::string ReadAll(std::chrono::nanoseconds) override
    {
        // Waiting comes before either outcome, so the error, like the reply, arrives at the moment
        // the test chooses.
        m_gate.Enter();
        if (m_raise)
            throw VisaError(-1073807339);
        return m_reply;
    }
    bool Open() override { return true; }
    void Close() override {}
    bool IsOpen() override { return true; }
    bool IsReachable() override { return true; }

private:
    Gate& m_gate;
    std::string m_reply;
    bool m_raise;
};

class NewFeatureSet : public test::FeatureSetWxTest
{
protected:
    // Hides the base fixture's static function of the same name, so that one has to be called here
    // explicitly.
    static void SetUpTestSuite()
    {
        test::FeatureSetWxTest::SetUpTestSuite();
        ASSERT_TRUE(Visa::Init());
    }

    NewFeatureSet()
    {
        // Simulated instruments through VISA; the gated resources "GATED::<reply>" and "RAISE" through the gate.
        services.makeConnection = [this](const std::string& resource) -> std::unique_ptr<Connection> {
            // The prefix is 7 characters long: "GATED::Wrong,Old,SN0,0" answers "Wrong,Old,SN0,0",
            // and a bare "GATED::" answers with an empty reply.
            if (resource.starts_with("GATED::"))
                return std::make_unique<GatedConnection>(gate, resource.substr(7), false);
            if (resource == "RAISE")
                return std::make_unique<GatedConnection>(gate, "", true);
            return std::make_unique<VisaConnection>(resource, [](std::string_view, int) { return true; });
        };
        services.prepareDiscovery = [](KRTFeatureDiscovery& discovery) { test::MakeFast(discovery); };
    }

    // The gate opens first, since a probe still waiting in it would otherwise never return.
    // Destroy() only schedules the deletion of a top-level window, so the events are pumped
    // afterwards to carry it out.
    ~NewFeatureSet() override
    {
        gate.OpenForever();
        if (dialog)
            dialog->Destroy();
        Pump();
    }

    void Open(std::vector<std::string> resources)
    {
        dialog = new NewFeatureSetDialog(nullptr, resources, services);
        devices = Find<wxListBox>(*dialog, "devices");
        status = Find<wxStaticText>(*dialog, "status");
        start = Find<wxButton>(*dialog, "start");
        ASSERT_TRUE(devices && status && start);
    }

    std::string Shown() const { return status->GetLabel().utf8_string(); }

    // One gate serves every gated connection of a test, so its count runs on across selections.
    Gate gate;
    // Deleted through Destroy(), after which this must be null or the destructor would destroy the
    // dialog again. The three controls below belong to it and go with it.
    NewFeatureSetDialog* dialog = nullptr;
    wxListBox* devices = nullptr;
    wxStaticText* status = nullptr;
    wxButton* start = nullptr;
    test::ModalHook hook;
};

TEST_F(NewFeatureSet, StartsAskingForADeviceWithDiscoveryDisabled)
{
    Open({"TCPIP0::192.0.2.1::INSTR"});
    EXPECT_EQ(dialog->GetTitle(), "New Feature Set...");
    EXPECT_TRUE(dialog->HasDevices());
    EXPECT_EQ(Shown(), Status("Select a device"));
    EXPECT_FALSE(start->IsEnabled());
    Pump();
    EXPECT_EQ(Shown(), Status("Select a device"));
}

TEST_F(NewFeatureSet, TheAnswerFillsTheFieldsUntrimmedWithoutTheLineEnd)
{
    struct Case
    {
        std::string identity;
        std::string shown;
    };
    // The blank before SN42 is kept, fields the answer lacks stay empty, and a fifth field is
    // dropped.
    const Case cases[] = {
        {"Acme Inc,SA-9, SN42,1.2.3", Status("Connected", "Acme Inc", "SA-9", " SN42", "1.2.3")},
        {"Acme,SA-9", Status("Connected", "Acme", "SA-9")},
        {"Acme,SA-9,SN42,1.0,extra", Status("Connected", "Acme", "SA-9", "SN42", "1.0")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.identity);
        test::ScpiSimulator sim(c.identity);
        Open({sim.ResourceName()});
        Select(*devices, 0);
        ASSERT_TRUE(PumpUntil([&] { return start->IsEnabled(); }));
        EXPECT_EQ(Shown(), c.shown);
        // The dialog goes while its simulator still exists, and the next case opens a new one.
        dialog->Destroy();
        dialog = nullptr;
        Pump();
    }
}

TEST_F(NewFeatureSet, SilentDeviceFailsOnceAndIsProbedAgainWhileTheWindowAnswers)
{
    Open({"GATED::"});
    Select(*devices, 0);
    ASSERT_TRUE(PumpUntil([&] { return gate.Entered() == 1; }));
    // The probe waits for its reply on its own thread: the window goes on
    // handling events meanwhile.
    bool handled = false;
    dialog->CallAfter([&] { handled = true; });
    ASSERT_TRUE(PumpUntil([&] { return handled; }));
    EXPECT_EQ(gate.Entered(), 1); // one probe at a time
    EXPECT_EQ(Shown(), Status("Select a device"));

    // Lets a single read return. Its reply is empty, which counts as a failure to communicate.
    gate.Pass();
    ASSERT_TRUE(PumpUntil([&] { return Shown() == Status("Failed to communicate with selected device"); }));
    // Later failures leave the label alone.
    status->SetLabel("untouched");
    // Probe 1 has already been let through, so this releases probes 2 to 4, each only once it is
    // waiting.
    for (int probe = 2; probe <= 4; ++probe)
    {
        ASSERT_TRUE(PumpUntil([&] { return gate.Entered() == probe; }));
        gate.Pass();
    }
    // A fifth read shows that the dialog went on probing after the fourth failure.
    ASSERT_TRUE(PumpUntil([&] { return gate.Entered() == 5; }));
    EXPECT_EQ(Shown(), "untouched");
    EXPECT_FALSE(start->IsEnabled());
}

TEST_F(NewFeatureSet, AnAnswerForAnEarlierSelectionIsDropped)
{
    test::ScpiSimulator sim("Acme,SA-9,SN42,1.0");
    Open({"GATED::Wrong,Old,SN0,0\n", sim.ResourceName()});
    Select(*devices, 0);
    ASSERT_TRUE(PumpUntil([&] { return gate.Entered() == 1; }));
    // The selection moves while the first device's read is still held, so the reply released next
    // belongs to a device no longer selected.
    Select(*devices, 1);
    gate.Pass();
    ASSERT_TRUE(PumpUntil([&] { return start->IsEnabled(); }));
    EXPECT_EQ(Shown(), Status("Connected", "Acme", "SA-9", "SN42", "1.0"));

    // A new selection disables discovery until that device has answered.
    Select(*devices, 0);
    EXPECT_FALSE(start->IsEnabled());
    // The second entry is this new probe; the first was the dropped one.
    ASSERT_TRUE(PumpUntil([&] { return gate.Entered() == 2; }));
    EXPECT_FALSE(start->IsEnabled());
    gate.Pass();
    ASSERT_TRUE(PumpUntil([&] { return start->IsEnabled(); }));
    EXPECT_EQ(Shown(), Status("Connected", "Wrong", "Old", "SN0", "0"));
}

TEST_F(NewFeatureSet, VisaErrorShowsItsTextAndEnablesDiscovery)
{
    Open({"RAISE"});
    Select(*devices, 0);
    gate.OpenForever();
    ASSERT_TRUE(PumpUntil([&] { return start->IsEnabled(); }));
    // The error's text follows the status heading alone, without the four device lines.
    EXPECT_EQ(Shown(), std::string("Status: ") + VisaError(-1073807339).what());
}

TEST_F(NewFeatureSet, UnreachableResourceFails)
{
    // A port nobody listens on.
    std::string resource;
    {
        // The simulator ends with this block, leaving only its resource name.
        test::ScpiSimulator gone;
        resource = gone.ResourceName();
    }
    Open({resource});
    Select(*devices, 0);
    ASSERT_TRUE(PumpUntil([&] { return Shown() == Status("Failed to communicate with selected device"); }));
    EXPECT_FALSE(start->IsEnabled());
}

TEST_F(NewFeatureSet, StartDiscoveryEndsThisDialogAndRunsTheDiscoveryOnTheSelectedResource)
{
    test::ScpiSimulator sim("Acme,SA-9,SN42,1.0");
    Open({sim.ResourceName()});
    bool spoke = false;
    // Returning wxID_NONE lets the dialog under test run its own modal loop; the discovery dialog
    // is answered with 0 instead of being shown.
    hook.answer = [&](wxDialog& shown) -> int {
        if (shown.GetTitle() != "Feature Discovery")
            return wxID_NONE;
        // The discovery is already running on the selected instrument.
        spoke = sim.WaitForCommand("*IDN?", 30s);
        return 0;
    };
    // The steps run inside the dialog's modal loop, and the click waits until the answer has
    // enabled the button.
    const int result = RunModal(*dialog, [&] {
        Select(*devices, 0);
        ASSERT_TRUE(PumpUntil([&] { return start->IsEnabled(); }));
        Click(*dialog, "start");
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(hook.titles, (std::vector<std::string>{"New Feature Set...", "Feature Discovery"}));
    EXPECT_TRUE(spoke);
}

TEST_F(NewFeatureSet, CancelEndsWithZero)
{
    Open({"GATED::"});
    EXPECT_EQ(RunModal(*dialog, [&] { Click(*dialog, "cancel"); }), 0);
}

} // namespace
} // namespace qel
