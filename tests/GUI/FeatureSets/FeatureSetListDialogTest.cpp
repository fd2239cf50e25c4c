/*
 * Checks the dialog that lists the stored feature sets, one grid row per set, and carries out
 * view, export, delete and new. Rows are named FSLN plus their index, and setting a row's value to
 * a command triggers it, after which the row shows its feature count again. A modal hook stands in
 * for the dialogs opened from the list, and scripted prompts answer message boxes and file
 * pickers. Tests fill the store and replace services before opening the dialog, then compare the
 * grid, the store and the files on disk.
 */
#include "GUI/FeatureSets/FeatureSetListDialog.h"

#include "GUI/Dialogs/MainMenuBar.h"
#include "FeatureSetTestSupport.h"
#include "RVL/KRT/KRTFeatureSetExport.h"
#include "RVL/Visa/VisaError.h"

#include <gtest/gtest.h>

#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/propgrid/propgrid.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qel {
namespace {

namespace stdfs = std::filesystem;

// Builds a set whose content depends only on the count, so a row's number identifies the set it
// came from. SetOf(2) holds "Feature 0" with "CMD0 {x}" and "Feature 1" with "CMD1 {x}".
KRTFeatureSet SetOf(std::size_t features)
{
    KRTFeatureSet set;
    set.mode_names[KRTDeviceMode::SpectrumAnalyzer] = "SA";
    set.block_format = 0;
    set.value_format = 0;
    for (std::size_t i = 0; i < features; ++i)
    {
        KRTFeature f;
        f.label = "Feature " + std::to_string(i);
        f.command = "CMD" + std::to_string(i) + " {x}";
        set.features.push_back(f);
    }
    return set;
}

std::string ReadText(const std::string& path)
{
    // Binary mode keeps line ends as they are, since the export is compared byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class FeatureSetList : public test::FeatureSetWxTest
{
protected:
    ~FeatureSetList() override
    {
        // Destroy defers the deletion, so events are pumped while the store, the services and the
        // hook still exist.
        if (dialog)
            dialog->Destroy();
        Pump();
    }

    FeatureSetListDialog& Open()
    {
        dialog = new FeatureSetListDialog(nullptr, services);
        grid = Find<wxPropertyGrid>(*dialog, "grid");
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_NE(grid, nullptr);
        return *dialog;
    }

    // Every row of the grid as "label = shown value", the category first.
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        for (auto it = grid->GetIterator(wxPG_ITERATE_ALL); !it.AtEnd(); ++it)
        {
            wxPGProperty* p = *it;
            rows.push_back(p->IsCategory() ? p->GetLabel().utf8_string()
                                           : p->GetLabel().utf8_string() + " = " + p->GetValueAsString().utf8_string());
        }
        return rows;
    }

    // Chooses an entry of a row as the user does, and lets the command run.
    void Choose(std::size_t row, long command)
    {
        // The change goes through the grid's own validation and events, as an edit would; setting
        // the value directly would not send the event that starts the command.
        ASSERT_TRUE(grid->ChangePropertyValue(wxString::Format("FSLN%zu", row), command));
        Pump();
    }

    FeatureSetListDialog* dialog = nullptr;
    wxPropertyGrid* grid = nullptr;
    // Registers itself for the fixture's lifetime. With no answer set it lets dialogs run
    // normally, which the tests that show the list itself modally rely on.
    test::ModalHook hook;
};

TEST_F(FeatureSetList, EmptyStoreShowsOnlyTheCategoryWithCountZero)
{
    Open();
    EXPECT_EQ(dialog->GetTitle(), "SCPI Feature Sets");
    EXPECT_EQ(Rows(), std::vector<std::string>{"SCPI Feature Sets (0)"});
}

TEST_F(FeatureSetList, RowsAreOrderedByManufacturerThenSerialInByteOrder)
{
    // Stored out of order on purpose. By bytes, "Acme" comes before "Acme Inc" and both before
    // "acme", as capitals sort before small letters. Within Acme, A1 comes before A10 and A10
    // before B2, so digits are not compared as numbers.
    store.Set("Acme Inc", "A1", "", SetOf(1));
    store.Set("Acme", "B2", "", SetOf(2));
    store.Set("acme", "0", "", SetOf(0));
    store.Set("Acme", "A1", "", SetOf(3));
    store.Set("Acme", "A10", "", SetOf(4));
    Open();
    dialog->Show();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"SCPI Feature Sets (5)", "A1 - Acme = 3 features",
                                                "A10 - Acme = 4 features", "B2 - Acme = 2 features",
                                                "A1 - Acme Inc = 1 features", "0 - acme = 0 features"}));
    test::FeatureSetWxTest::SaveScreenshot(*dialog, "feature_set_list");
}

TEST_F(FeatureSetList, EveryChoiceLeavesTheRowShowingItsFeatureCount)
{
    store.Set("Acme", "SN1", "", SetOf(2));
    Open();
    // The code 0 replaces the viewer's whole modal run, so no window waits for a user.
    hook.answer = [](wxDialog&) { return 0; };
    // One No for each of the two deletes. Export has no scripted path, which counts as a cancelled
    // picker and writes nothing.
    prompts->answers = {wxNO, wxNO};
    const std::vector<std::string> expected{"SCPI Feature Sets (1)", "SN1 - Acme = 2 features"};
    for (long command : {FeatureSetListDialog::View, FeatureSetListDialog::View, FeatureSetListDialog::Export,
                         FeatureSetListDialog::Delete, FeatureSetListDialog::Delete, FeatureSetListDialog::Nothing,
                         FeatureSetListDialog::Count})
    {
        // Names the command in a failure message, since the same expectation runs for each one.
        SCOPED_TRACE(command);
        Choose(0, command);
        EXPECT_EQ(Rows(), expected);
    }
    // The same command twice in a row is carried out twice.
    EXPECT_EQ(hook.titles, (std::vector<std::string>{"Feature Set", "Feature Set"}));
    EXPECT_EQ(prompts->Count("Are you sure you want to delete this feature set?"), 2u);
    EXPECT_EQ(prompts->pickers.size(), 1u);
    EXPECT_NE(store.Find("Acme", "SN1"), nullptr);
}

TEST_F(FeatureSetList, DeleteAskedFirstAndOnlyYesRemovesTheSetAndItsFile)
{
    store.Set("Acme", "SN1", "", SetOf(2));
    store.Set("Acme", "SN2", "", SetOf(1));
    const std::string file = dir / "ACME-SN2.json";
    ASSERT_TRUE(stdfs::exists(file));
    Open();
    prompts->answers = {wxNO};
    // Row 1 is SN2, because SN1 sorts before it.
    Choose(1, FeatureSetListDialog::Delete);
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].caption, "Ravelin");
    EXPECT_EQ(prompts->shown[0].style, wxYES_NO | wxICON_WARNING);
    EXPECT_NE(store.Find("Acme", "SN2"), nullptr);
    EXPECT_TRUE(stdfs::exists(file));

    prompts->answers = {wxYES};
    // The refusal left the rows as they were, so index 1 still means SN2. Afterwards its entry and
    // file are gone, and SN1 moves the count to 1.
    Choose(1, FeatureSetListDialog::Delete);
    EXPECT_EQ(store.FindByKey({"Acme", "SN2"}), nullptr);
    EXPECT_FALSE(stdfs::exists(file));
    EXPECT_NE(store.Find("Acme", "SN1"), nullptr);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"SCPI Feature Sets (1)", "SN1 - Acme = 2 features"}));
}

TEST_F(FeatureSetList, ViewShowsACopyOfTheStoredSet)
{
    store.Set("Acme", "SN1", "", SetOf(3));
    Open();
    // Stays -1 if the viewer never opens or lacks one of its lists, which differs from a viewer
    // that shows an empty set.
    int listed = -1;
    hook.answer = [&](wxDialog& viewer) {
        auto* modes = Find<wxListBox>(viewer, "modes");
        auto* features = Find<wxListBox>(viewer, "features");
        if (modes && features)
        {
            // The viewer's feature list is empty until a mode is chosen.
            Select(*modes, 0);
            listed = static_cast<int>(features->GetCount());
        }
        return 0;
    };
    Choose(0, FeatureSetListDialog::View);
    EXPECT_EQ(hook.titles, std::vector<std::string>{"Feature Set"});
    EXPECT_EQ(listed, 3);
}

TEST_F(FeatureSetList, ExportWritesTheSetsOwnJsonAndCancelWritesNothing)
{
    const KRTFeatureSet set = SetOf(2);
    store.Set("Acme", "SN1", "", set);
    Open();
    const std::string path = dir / "exported.json";

    // An empty optional is the user cancelling the picker. No file and no message may follow.
    prompts->paths = {std::nullopt};
    Choose(0, FeatureSetListDialog::Export);
    EXPECT_EQ(prompts->pickers, std::vector<std::string>{"Export SCPI Feature Set... | JSON file (*.json)|*.json"});
    EXPECT_FALSE(stdfs::exists(path));
    EXPECT_TRUE(prompts->shown.empty());

    prompts->paths = {path};
    Choose(0, FeatureSetListDialog::Export);
    // Compared with the exporter's own text, so the file must hold exactly that and nothing added
    // by the dialog.
    EXPECT_EQ(ReadText(path), FeatureSetExportText(set));
    const std::string text = ReadText(path);
    EXPECT_TRUE(text.starts_with("{\n\t\"version\": 2,\n\t\"mode_names\"")) << text;
    // The maker is part of the store key, not of the set, and must not leak into the exported
    // file.
    EXPECT_EQ(text.find("manufacturer"), std::string::npos);
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].text, "File saved successfully.");
    EXPECT_EQ(prompts->shown[0].caption, "Ravelin");
    EXPECT_EQ(prompts->shown[0].style, wxOK | wxICON_INFORMATION);

    // A folder that is not there: the error is the user's to read.
    prompts->paths = {dir / "missing/exported.json"};
    Choose(0, FeatureSetListDialog::Export);
    ASSERT_EQ(prompts->shown.size(), 2u);
    EXPECT_TRUE(prompts->shown[1].text.starts_with("An error occurred: ")) << prompts->shown[1].text;
    EXPECT_EQ(prompts->shown[1].style, wxOK | wxICON_ERROR);
}

// Escape, pressed on the X server's keyboard while the list has the
// keyboard, did nothing: it closes the dialog as Close does.
TEST_F(FeatureSetList, ClosingByButtonCloseBoxOrEscapeEndsTheLoopAndRequestsADeviceRefresh)
{
    store.Set("Acme", "SN1", "", SetOf(2));
    Open();
    // The same dialog is shown three times. RunModal would give -1 if the click had not closed it,
    // so wxID_CANCEL proves that it closed itself, and each closing adds one refresh.
    EXPECT_EQ(RunModal(*dialog, [&] { Click(*dialog, "close"); }), wxID_CANCEL);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(RunModal(*dialog, [&] { dialog->Close(); }), wxID_CANCEL);
    EXPECT_EQ(refreshes, 2);
    const auto pressEscape = [&] {
        ASSERT_TRUE(PumpUntil([&] { return dialog->IsShownOnScreen(); }));
        // The simulated key goes to whichever window has the keyboard, so the list must really
        // hold the focus before Escape is sent.
        grid->SetFocus();
        ASSERT_TRUE(PumpUntil([&] { return grid->HasFocus(); })) << "the list has no keyboard";
        wxUIActionSimulator keys;
        ASSERT_TRUE(keys.Char(WXK_ESCAPE));
        // The outcome is not checked here: if Escape does nothing, RunModal ends the dialog with
        // -1 and the comparison below fails.
        PumpUntil([&] { return !dialog->IsModal(); });
    };
    EXPECT_EQ(RunModal(*dialog, pressEscape), wxID_CANCEL) << "after Escape";
    EXPECT_EQ(refreshes, 3);
}

TEST_F(FeatureSetList, NewWithoutResourcesWarnsAndShowsNoDialog)
{
    services.getVisaResources = [] { return std::vector<std::string>{}; };
    Open();
    Click(*dialog, "new");
    EXPECT_TRUE(hook.titles.empty());
    ASSERT_EQ(prompts->shown.size(), 1u);
    const std::string& text = prompts->shown[0].text;
    EXPECT_TRUE(text.starts_with("No devices were reported by VISA.")) << text;
    // The menu item the box sends the user to is the one the menu has, and
    // no connection program of another system is named.
    EXPECT_TRUE(text.ends_with("Instrument \u2192 Add VISA Device Address...")) << text;
    // Builds the real menu bar, so renaming the menu or its item breaks this test unless the
    // message is changed with it.
    MainMenuBar menus({}, {});
    EXPECT_EQ(menus.FindMenuItem("Instrument", "Add VISA Device Address..."), MainMenuBar::IdAddVisaAddress);
    for (const char* absent : {"Connection Expert", "NI-MAX", "UltraSigma", "Manually Add"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    EXPECT_EQ(prompts->shown[0].style, wxOK | wxICON_WARNING);
}

TEST_F(FeatureSetList, FailedVisaSearchShowsItsTextAndNoDialog)
{
    services.getVisaResources = []() -> std::vector<std::string> { throw VisaError(-1073807360); };
    Open();
    Click(*dialog, "new");
    EXPECT_TRUE(hook.titles.empty());
    ASSERT_EQ(prompts->shown.size(), 1u);
    // Compared with the text of an error built from the same code, so the wording itself is not
    // fixed here.
    EXPECT_EQ(prompts->shown[0].text, VisaError(-1073807360).what());
    EXPECT_EQ(prompts->shown[0].caption, "Ravelin");
    EXPECT_EQ(prompts->shown[0].style, wxOK | wxICON_ERROR);
}

TEST_F(FeatureSetList, NewListsTheResourcesAndTheListIsRebuiltAfterwards)
{
    services.getVisaResources = [] { return std::vector<std::string>{"TCPIP0::192.0.2.1::INSTR", "USB0::1::2::SN::INSTR"}; };
    Open();
    std::vector<std::string> listed;
    // The parameter hides the fixture's member of the same name: here it is the new-set dialog,
    // not the list.
    hook.answer = [&](wxDialog& dialog) {
        if (auto* devices = Find<wxListBox>(dialog, "devices"))
            for (unsigned i = 0; i < devices->GetCount(); ++i)
                listed.push_back(devices->GetString(i).utf8_string());
        store.Set("Acme", "SN9", "", SetOf(5)); // as a discovery would
        return 0;
    };
    Click(*dialog, "new");
    EXPECT_EQ(hook.titles, std::vector<std::string>{"New Feature Set..."});
    EXPECT_EQ(listed, (std::vector<std::string>{"TCPIP0::192.0.2.1::INSTR", "USB0::1::2::SN::INSTR"}));
    // The set was stored while the inner dialog stood open, so its row can only appear if the list
    // is read from the store again.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"SCPI Feature Sets (1)", "SN9 - Acme = 5 features"}));
}

// The name must be the exact prefix FSLN followed by digits up to the end. A missing number, a
// sign, a space, a trailing letter or another case gives no row instead of falling back to row 0.
TEST(FeatureSetListRowName, OnlyTheDecimalRowNameFindsARow)
{
    EXPECT_EQ(FeatureSetRowFromName("FSLN0"), 0u);
    EXPECT_EQ(FeatureSetRowFromName("FSLN42"), 42u);
    for (const char* name : {"FSLN", "FSLN-1", "FSLN1x", "fsln1", "XSLN1", "FSLN 1", ""})
        EXPECT_EQ(FeatureSetRowFromName(name), std::nullopt) << name;
}

// At large text (GDK_DPI_SCALE=1.5) the three texts above the list pushed it
// down to a sliver of the 600 x 400 dialog. The texts show whole, at the
// size GTK needs for them in their font, and the list keeps the room for its
// category row and five more that it has at the normal text size; the
// dialog grows to hold them.
TEST_F(FeatureSetList, TheTextsAndTheListShowWhole)
{
    for (const char* serial : {"SN1", "SN2", "SN3"})
        store.Set("Acme", serial, "", SetOf(2));
    Open();
    dialog->Show();
    ASSERT_TRUE(PumpUntil([&] { return dialog->IsShownOnScreen() && grid->IsShownOnScreen(); }));
    Pump();
    // The client area is turned into screen coordinates to match GetScreenRect, so Contains
    // compares like with like.
    const wxRect client(dialog->ClientToScreen(wxPoint(0, 0)), dialog->GetClientSize());
    int texts = 0;
    for (const wxWindow* child : dialog->GetChildren())
    {
        if (!child->IsShown())
            continue;
        const std::string name = wxString(child->GetClassInfo()->GetClassName()).utf8_string() + " \"" +
                                 child->GetLabel().utf8_string().substr(0, 30) + "\"";
        const wxRect at = child->GetScreenRect();
        EXPECT_TRUE(client.Contains(at)) << name << " is cut";
        // Being whole inside the dialog is asked of all shown children, the height for the font
        // only of the texts.
        if (dynamic_cast<const wxStaticText*>(child) == nullptr)
            continue;
        ++texts;
        EXPECT_GE(at.height, child->GetBestSize().y) << name << " is squeezed";
    }
    // Guards the loop: without a count, texts that were hidden or missing would pass unnoticed.
    EXPECT_EQ(texts, 3);
    // The three sets and the category fill only four rows. The check is on the room, not the
    // content: with rows 20 pixels high the list needs at least 120.
    EXPECT_GE(grid->GetClientSize().y, 6 * grid->GetRowHeight())
        << "the list shows " << grid->GetClientSize().y / grid->GetRowHeight() << " rows";
    SaveScreenshot(*dialog, "feature_set_list_large_text");
}

} // namespace
} // namespace qel
