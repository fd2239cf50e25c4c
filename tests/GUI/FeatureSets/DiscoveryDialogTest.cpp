/*
 * Runs the feature discovery dialog against a simulated SCPI instrument reached through VISA, and
 * checks its report, its prompts and what ends up in the store. The fixture's services make a
 * VisaConnection and then put a counter in front of it, so a test can tell whether the worker is
 * still sending. A test sets its options, opens the dialog on an identity string and plays the
 * user from a script inside the modal loop. The modal result is 1 after a stored set, 0 after
 * cancelling or closing, and -1 when the script left the dialog open.
 */
#include "GUI/FeatureSets/DiscoveryDialog.h"

#include "FeatureSetTestSupport.h"
#include "RVL/KRT/Discovery/KRTFeatureDiscovery.h"
#include "RVL/Visa/Visa.h"
#include "RVL/Visa/VisaConnection.h"

#include "support/ScpiDiscovery.h"
#include "support/ScpiSimulator.h"

#include <gtest/gtest.h>

#include <wx/textctrl.h>

#include <atomic>
#include <filesystem>

namespace qel {
namespace {

using namespace std::chrono_literals;
namespace stdfs = std::filesystem;

constexpr const char* kComplete = "Feature detection is complete. Click \"Finish\" to complete analyzer setup.";
constexpr const char* kFailed = "Feature detection failed. Please check the report for details.";
constexpr const char* kCancelled = "Feature detection was cancelled.";
constexpr const char* kOverride =
    "There is already a feature set for this device. Are you sure you want to override it?";

// Counts what the worker writes. A write that left before the dialog closed
// can still be on its way to the simulator afterwards, so the count, not
// what the simulator has seen, tells whether the worker went on.
class CountingConnection : public Connection
{
public:
    // Keeps a plain pointer and takes no ownership. It has to be called before any other method,
    // because they forward to m_inner without a null check.
    void Wrap(Connection* inner) { m_inner = inner; }
    std::size_t Writes() const { return m_writes; }

    std::size_t Write(const void* data, std::size_t size) override
    {
        // Counted before forwarding, so a write that blocks or fails in the inner connection is
        // included.
        ++m_writes;
        return m_inner->Write(data, size);
    }
    std::size_t Read(void* buffer, std::size_t capacity, std::chrono::nanoseconds timeout) override
    {
        return m_inner->Read(buffer, capacity, timeout);
    }
    std::string ReadAll(std::chrono::nanoseconds timeout) override { return m_inner->ReadAll(timeout); }
    bool Open() override { return m_inner->Open(); }
    void Close() override { m_inner->Close(); }
    bool IsOpen() override { return m_inner->IsOpen(); }
    bool IsReachable() override { return m_inner->IsReachable(); }

private:
    Connection* m_inner = nullptr;
    // Atomic because the worker writes while the test reads the count from the GUI thread.
    std::atomic<std::size_t> m_writes{0};
};

class Discovery : public test::FeatureSetWxTest
{
protected:
    static void SetUpTestSuite()
    {
        // This static function hides the one in the base class, so the base setup has to be called
        // by name.
        test::FeatureSetWxTest::SetUpTestSuite();
        ASSERT_TRUE(Visa::Init());
    }

    Discovery()
    {
        services.makeConnection = [](const std::string& resource) -> std::unique_ptr<Connection> {
            return std::make_unique<VisaConnection>(resource, [](std::string_view, int) { return true; });
        };
        services.prepareDiscovery = [this](KRTFeatureDiscovery& discovery) {
            test::MakeFast(discovery);
            // Discovery may come without a connection. Wrapping a null pointer would turn that
            // case into a non-null connection that crashes on first use.
            if (discovery.connection)
            {
                counted.Wrap(discovery.connection);
                discovery.connection = &counted;
            }
            if (!wholeCatalogue)
                discovery.candidates.clear(); // the identity and error checks only: done in moments
        };
    }

    // A dialog on a simulated instrument with this identity.
    void Open(std::string identity)
    {
        sim = std::make_unique<test::ScpiSimulator>(std::move(identity));
        sim->InterruptRepeatedQueries();
        OpenResource(sim->ResourceName());
    }
    void OpenResource(const std::string& resource) { dialog = std::make_unique<DiscoveryDialog>(resource, services); }

    wxTextCtrl& Report() const { return *Find<wxTextCtrl>(*dialog, "report"); }
    wxButton& Finish() const { return *Find<wxButton>(*dialog, "finish"); }
    std::string ReportText() const { return Report().GetValue().utf8_string(); }

    // Read when the prepareDiscovery hook runs, so a test that needs a long discovery sets it
    // before Open.
    bool wholeCatalogue = false;
    CountingConnection counted;
    std::unique_ptr<test::ScpiSimulator> sim;
    // Declared last so that it is destroyed first, while the simulator and the counting connection
    // that its discovery talks through still exist.
    std::unique_ptr<DiscoveryDialog> dialog;
};

TEST_F(Discovery, ReportGrowsAtEachPollAndCancelClosesOnlyOnceTheWorkerHasStopped)
{
    wholeCatalogue = true;
    Open("Acme,SA-9,SN42,1.0");
    EXPECT_EQ(dialog->GetTitle(), "Feature Discovery");
    EXPECT_EQ(dialog->GetParent(), nullptr);
    std::size_t writesAtEnd = 0;
    // A failing ASSERT in the script leaves only the lambda. RunModal then ends the dialog with
    // -1, so the test cannot hang and the result check below fails too.
    const int result = RunModal(*dialog, [&] {
        EXPECT_TRUE(ReportText().empty());
        ASSERT_TRUE(PumpUntil([&] { return !ReportText().empty(); }));
        const std::string first = ReportText();
        EXPECT_TRUE(first.starts_with("STARTED DISCOVERY\n")) << first;
        // The second wait needs a longer report than the first snapshot, which proves that the
        // text arrives in pieces and not in one go at the end.
        ASSERT_TRUE(PumpUntil([&] { return ReportText().size() > first.size(); }));
        EXPECT_TRUE(ReportText().starts_with(first)); // appended, never replaced
        EXPECT_FALSE(Finish().IsEnabled());
        SaveScreenshot(*dialog, "discovery_running");

        Click(*dialog, "cancel");
        EXPECT_EQ(prompts->Count(kCancelled), 1u); // at once
        EXPECT_TRUE(dialog->IsModal());            // the worker may still be talking
        ASSERT_TRUE(PumpUntil([&] { return !dialog->IsModal(); }));
        // Taken once the modal loop is over. The check after it watches for another half second,
        // and a single further write fails the test.
        writesAtEnd = counted.Writes();
    });
    EXPECT_EQ(result, 0);
    EXPECT_GT(writesAtEnd, 0u);
    EXPECT_FALSE(PumpUntil([&] { return counted.Writes() > writesAtEnd; }, 500ms))
        << "the worker went on after the dialog closed";
    EXPECT_EQ(prompts->Count(kFailed) + prompts->Count(kComplete), 0u);
}

TEST_F(Discovery, FinishStoresTheSetUnderTheTrimmedUnquotedIdentity)
{
    // The fields carry outer spaces, a tab and quotes. Trimmed and unquoted, the first gives Acme
    // Inc and the third SN 42, where the inner space stays. The file key is shorter than the store
    // key: ACME-SN keeps neither Inc nor 42.
    Open(" \"Acme Inc\" ,SA-9,\t\"SN 42\" ,1.0");
    const int result = RunModal(*dialog, [&] {
        ASSERT_TRUE(PumpUntil([&] { return Finish().IsEnabled(); }));
        ASSERT_EQ(prompts->Count(kComplete), 1u);
        EXPECT_EQ(prompts->shown.back().style, wxOK | wxICON_INFORMATION);
        Click(*dialog, "finish");
    });
    EXPECT_EQ(result, 1);
    const auto entry = store.FindByKey({"Acme Inc", "SN 42"});
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->file_key, "ACME-SN");
    EXPECT_TRUE(stdfs::exists(dir / "ACME-SN.json"));
    EXPECT_TRUE(ReportText().ends_with("FINISHED DISCOVERY\n")) << ReportText();
    EXPECT_EQ(prompts->Count(kComplete), 1u); // announced once, however many polls followed
}

TEST_F(Discovery, ExistingSetIsOverriddenOnlyAfterYes)
{
    KRTFeatureSet old;
    old.features.resize(7);
    store.Set("Acme", "", "", old); // found for every serial of the maker
    Open("Acme,SA-9,SN42,1.0");
    // Used up in the order the boxes appear: OK for the completion notice, No for the first
    // override question, Yes for the second.
    prompts->answers = {wxOK, wxNO, wxYES};
    const int result = RunModal(*dialog, [&] {
        ASSERT_TRUE(PumpUntil([&] { return Finish().IsEnabled(); }));
        Click(*dialog, "finish");
        EXPECT_EQ(prompts->Count(kOverride), 1u);
        EXPECT_EQ(prompts->shown.back().style, wxYES_NO | wxICON_INFORMATION);
        EXPECT_TRUE(dialog->IsModal());
        EXPECT_TRUE(Finish().IsEnabled());
        // After No the store still holds just the set for the whole maker, and the dialog stays
        // usable for a second try.
        EXPECT_EQ(store.GetKeys().size(), 1u);
        Click(*dialog, "finish");
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(prompts->Count(kOverride), 2u);
    // Yes adds an entry for SN42 beside the old one instead of replacing it. The entry with the
    // empty serial keeps its seven features and its own file.
    EXPECT_EQ(store.GetKeys().size(), 2u);
    EXPECT_NE(store.FindByKey({"Acme", "SN42"})->file_key, store.FindByKey({"Acme", ""})->file_key);
    EXPECT_EQ(store.FindByKey({"Acme", ""})->feature_set.features.size(), 7u);
}

TEST_F(Discovery, HostileIdentityStaysInsideTheStoreFolder)
{
    // Maker and serial both hold path separators and parent steps. The store key keeps them as
    // they are, while the file has to land directly in the store folder, as one regular .json file
    // and no subfolder.
    Open("../../x,M,../../y,1");
    const int result = RunModal(*dialog, [&] {
        ASSERT_TRUE(PumpUntil([&] { return Finish().IsEnabled(); }));
        Click(*dialog, "finish");
    });
    EXPECT_EQ(result, 1);
    ASSERT_NE(store.FindByKey({"../../x", "../../y"}), nullptr);
    std::vector<stdfs::path> files;
    for (const auto& item : stdfs::directory_iterator(dir.Path()))
        files.push_back(item.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(stdfs::is_regular_file(files[0]));
    EXPECT_EQ(files[0].extension(), ".json");
}

TEST_F(Discovery, IdentityOfFewerThanThreeFieldsMakesFinishDoNothing)
{
    // The serial is the third field, so this identity has none to store under. Discovery still
    // completes and enables Finish.
    Open("Acme,SA-9");
    const int result = RunModal(*dialog, [&] {
        ASSERT_TRUE(PumpUntil([&] { return Finish().IsEnabled(); }));
        Click(*dialog, "finish");
        // Lets queued events run first, so that a close the click had merely posted would be
        // noticed.
        Pump();
        EXPECT_TRUE(dialog->IsModal());
    });
    EXPECT_EQ(result, -1); // left open until the script ended it
    EXPECT_TRUE(store.GetKeys().empty());
}

TEST_F(Discovery, StoreThatCannotSaveKeepsTheDialogOpenWithTheResult)
{
    // SetDirectory is never called on this store, so saving fails. It replaces the fixture's store
    // before the dialog is made.
    KRTMapStore noFolder;
    services.store = &noFolder;
    Open("Acme,SA-9,SN42,1.0");
    const int result = RunModal(*dialog, [&] {
        ASSERT_TRUE(PumpUntil([&] { return Finish().IsEnabled(); }));
        Click(*dialog, "finish");
        EXPECT_TRUE(dialog->IsModal());
        // The result is not lost with the failed save: Finish stays enabled and can be pressed
        // again.
        EXPECT_TRUE(Finish().IsEnabled());
    });
    EXPECT_EQ(result, -1);
    ASSERT_FALSE(prompts->shown.empty());
    const std::string& text = prompts->shown.back().text;
    EXPECT_TRUE(text.starts_with("An error occurred: ") && text.ends_with("no directory set")) << text;
    EXPECT_EQ(prompts->shown.back().style, wxOK | wxICON_ERROR);
}

TEST_F(Discovery, ResourceThatDoesNotOpenFailsWithoutSendingAndCancelStillWarns)
{
    std::string resource;
    {
        // The simulator lives only to the end of this block. What remains is a well-formed
        // resource name with no instrument behind it.
        test::ScpiSimulator gone;
        resource = gone.ResourceName();
    }
    OpenResource(resource);
    const int result = RunModal(*dialog, [&] {
        ASSERT_TRUE(PumpUntil([&] { return prompts->Count(kFailed) == 1; }));
        EXPECT_EQ(prompts->shown.back().style, wxOK | wxICON_ERROR);
        // The failure notice can come before the last lines of the report, so the text is waited
        // for separately.
        ASSERT_TRUE(PumpUntil([&] { return ReportText().find("There is no open connection") != std::string::npos; }));
        EXPECT_FALSE(Finish().IsEnabled());
        Click(*dialog, "cancel");
        EXPECT_FALSE(dialog->IsModal()); // nothing runs: it ends at once
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(prompts->Count(kCancelled), 1u);
    EXPECT_EQ(prompts->Count(kFailed), 1u);
}

TEST_F(Discovery, CloseBoxWhileRunningOnlyAsksTheWorkerToStop)
{
    // Keeps the worker busy long enough for the close to arrive while it is running.
    wholeCatalogue = true;
    Open("Acme,SA-9,SN42,1.0");
    const int result = RunModal(*dialog, [&] {
        ASSERT_TRUE(PumpUntil([&] { return !ReportText().empty(); }));
        dialog->Close();
        EXPECT_TRUE(dialog->IsModal());
        ASSERT_TRUE(PumpUntil([&] { return !dialog->IsModal(); }));
    });
    EXPECT_EQ(result, 0);
    // Unlike the Cancel button, the close box shows no cancellation notice. The dialog still ends
    // with 0, and only after the worker has stopped.
    EXPECT_TRUE(prompts->shown.empty());
}

} // namespace
} // namespace qel
