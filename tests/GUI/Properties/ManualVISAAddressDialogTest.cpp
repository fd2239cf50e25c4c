/*
 * Checks the dialog that edits the list of hand-entered VISA addresses, and the functions that
 * parse, merge and map VISA names. The dialog works on its own copy of the list: adding and
 * removing change what it shows, and only OK or Apply hands the result to the application's list
 * and calls the save callback, which writes the file. Text prompts are answered by a modal hook,
 * buttons and menu items are triggered by events sent directly, and code for the modal loop is
 * queued with CallAfter before ShowModal.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/stattext.h>
#include <wx/textdlg.h>
#include <wx/uiaction.h>

#include "App/Devices/ManualVisaAddresses.h"
#include "GUI/Properties/ManualVISAAddressDialog.h"
#include "RVL/Filesystem/Directory.h"
#include "RVL/Image/Image.h"
#include "support/SavePicture.h"
#include "support/TempDir.h"
#include "support/WxTest.h"

namespace qel::test {
namespace {

// Types the given text into the address prompt and presses OK (or Cancel).
class AddressPrompt : public wxModalDialogHook
{
public:
    // Registered for just the object's lifetime, so a test keeps it in a block of its own and the
    // next prompt gets a different answer.
    AddressPrompt(wxString text, bool ok) : m_text(std::move(text)), m_ok(ok) { Register(); }
    ~AddressPrompt() override { Unregister(); }

protected:
    int Enter(wxDialog* dialog) override
    {
        auto* entry = wxDynamicCast(dialog, wxTextEntryDialog);
        // wxID_NONE lets a dialog run as usual. Another value becomes the result of ShowModal
        // without the dialog being shown, so the text has to be set before returning.
        if (entry == nullptr)
            return wxID_NONE;
        entry->SetValue(m_text);
        return m_ok ? wxID_OK : wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}

private:
    wxString m_text;
    bool m_ok;
};

class ManualVISAAddressDialogTest : public WxTest
{
protected:
    void SetUp() override
    {
        WxTest::SetUp();
        // A skip or failure in the base does not end this function, and the dialog needs a working
        // toolkit.
        if (IsSkipped() || HasFailure())
            return;
        addresses.Replace({"TCPIP0::10.0.0.5::inst0::INSTR"});
        dialog = new ManualVISAAddressDialog(nullptr, addresses, [this] { addresses.Save(file); });
    }
    void TearDown() override
    {
        if (dialog)
            dialog->Destroy();
        // Destroy on a dialog only queues it for deletion; pumping events carries that out before
        // the fixture's members go away.
        Pump();
    }

    std::vector<std::string> Items()
    {
        std::vector<std::string> items;
        for (unsigned i = 0; i < dialog->GetList().GetCount(); ++i)
            items.emplace_back(dialog->GetList().GetString(i).utf8_str());
        return items;
    }

    void Click(const wxString& label)
    {
        for (wxWindow* child : dialog->GetChildren())
            if (auto* button = wxDynamicCast(child, wxButton); button && button->GetLabel() == label)
            {
                // A command event climbs from the button to the dialog, so a handler bound on
                // either one gets it.
                wxCommandEvent click(wxEVT_BUTTON, button->GetId());
                click.SetEventObject(button);
                button->ProcessWindowEvent(click);
                return;
            }
        ADD_FAILURE() << "no button " << label;
    }

    TempDir dir;
    std::string file = dir / "visa_addresses";
    ManualVisaAddresses addresses;
    ManualVISAAddressDialog* dialog = nullptr;
};

TEST_F(ManualVISAAddressDialogTest, NewAddressLosesTrailingSpacesAndBlanksAddNothing)
{
    {
        AddressPrompt prompt("USB0::0x1::0x2::SN::0::INSTR   ", true);
        dialog->AddAddress();
    }
    for (const wxString& blank : {wxString(), wxString("    ")})
    {
        AddressPrompt prompt(blank, true);
        dialog->AddAddress();
    }
    {
        AddressPrompt prompt("TCPIP0::1.2.3.4::inst0::INSTR", false);
        dialog->AddAddress();
    }
    EXPECT_EQ(Items(), (std::vector<std::string>{"TCPIP0::10.0.0.5::inst0::INSTR", "USB0::0x1::0x2::SN::0::INSTR"}));
    EXPECT_EQ(addresses.Get().size(), 1u) << "the application's list changes only on apply";
}

// The text is wrapped at 500 pixels in a dialog of 400: it was clipped, the
// toolkit broke its lines again, and the example addresses after "Examples:"
// fell out of sight. RVL_SAVE_PICTURES=<folder> keeps a picture of the
// dialog.
TEST_F(ManualVISAAddressDialogTest, TheWholeTextWithItsExampleAddressesShows)
{
    dialog->Show();
    ASSERT_TRUE(PumpUntil([&] { return dialog->IsShownOnScreen(); }));
    Pump();
    wxStaticText* text = nullptr;
    for (wxWindow* child : dialog->GetChildren())
        if (auto* found = wxDynamicCast(child, wxStaticText))
            text = found;
    ASSERT_NE(text, nullptr);
    // The line breaks are part of the search, so a wrap inside an address makes it fail.
    for (const char* example :
         {"\nExamples:\nUSB0::0x0123::0x4567::SERIAL::0::INSTR\n", "\nTCPIP0::192.168.0.1::inst0::INSTR"})
        EXPECT_NE(text->GetLabel().Find(example), wxNOT_FOUND) << example << " is not a line of its own";
    const wxRect shown = text->GetRect();
    const wxSize needed = text->GetBestSize();
    EXPECT_GE(shown.width, needed.x);
    EXPECT_GE(shown.height, needed.y);
    EXPECT_TRUE(wxRect(dialog->GetClientSize()).Contains(shown)) << "the text reaches past the dialog's edge";
    EXPECT_GE(dialog->GetClientSize().x, dialog->FromDIP(400));
    EXPECT_GE(dialog->GetClientSize().y, dialog->FromDIP(400));
    EXPECT_GT(dialog->GetList().GetSize().y, 100) << "the list keeps room for addresses";

    const wxSize size = dialog->GetSize();
    wxBitmap bitmap(size.x, size.y, 24);
    {
        // The block ends the memory DC, which must let go of the bitmap before it is converted.
        wxMemoryDC memory(bitmap);
        wxWindowDC source(dialog);
        memory.Blit(0, 0, size.x, size.y, &source, 0, 0);
    }
    const wxImage shot = bitmap.ConvertToImage();
    Image picture(shot.GetWidth(), shot.GetHeight(), 3, Image::kUnsigned8);
    // wxImage packs three bytes to a pixel without row padding, the same layout as the picture
    // made above, so one copy is enough.
    std::copy_n(shot.GetData(), picture.GetByteSize(), picture.GetData());
    SavePictureIfAsked("RVL_SAVE_PICTURES", picture, "manual_visa_address_dialog");
}

TEST_F(ManualVISAAddressDialogTest, RemoveItemsGreyOutWithoutSelectionOrItems)
{
    const auto enabled = [this](int id) {
        // A fresh menu each time, because the items' state is set as the menu is filled.
        wxMenu menu;
        dialog->FillContextMenu(menu);
        return menu.IsEnabled(id);
    };
    EXPECT_FALSE(enabled(ManualVISAAddressDialog::RemoveSelected));
    EXPECT_TRUE(enabled(ManualVISAAddressDialog::RemoveAll));
    dialog->GetList().SetSelection(0);
    EXPECT_TRUE(enabled(ManualVISAAddressDialog::RemoveSelected));
    wxCommandEvent removeAll(wxEVT_MENU, ManualVISAAddressDialog::RemoveAll);
    dialog->ProcessWindowEvent(removeAll);
    EXPECT_TRUE(Items().empty());
    EXPECT_FALSE(enabled(ManualVISAAddressDialog::RemoveSelected));
    EXPECT_FALSE(enabled(ManualVISAAddressDialog::RemoveAll));
}

// Escape, pressed on the X server's keyboard while the list has the
// keyboard, did nothing: it closes the dialog as Cancel does.
TEST_F(ManualVISAAddressDialogTest, CancelOrEscapeKeepsTheApplicationsList)
{
    for (const bool escape : {false, true})
    {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        dialog->GetList().SetSelection(0);
        wxCommandEvent remove(wxEVT_MENU, ManualVISAAddressDialog::RemoveSelected);
        dialog->ProcessWindowEvent(remove);
        EXPECT_TRUE(Items().empty());
        // ShowModal blocks, so this is queued first and runs inside its loop.
        dialog->CallAfter([this, escape] {
            if (!escape)
                Click("Cancel");
            else
            {
                wxListBox& list = dialog->GetList();
                EXPECT_TRUE(PumpUntil([&] { return dialog->IsShownOnScreen(); }));
                // The simulated key goes through the X server to whatever has the focus, so the
                // dialog must be on screen and the list focused first.
                list.SetFocus();
                EXPECT_TRUE(PumpUntil([&] { return list.HasFocus(); })) << "the list has no keyboard";
                wxUIActionSimulator keys;
                EXPECT_TRUE(keys.Char(WXK_ESCAPE));
                PumpUntil([&] { return !dialog->IsModal(); });
            }
            // If the dialog is still open it is closed here, or ShowModal would not return; the -1
            // then fails the check for 0.
            if (dialog->IsModal())
                dialog->EndModal(-1);
        });
        EXPECT_EQ(dialog->ShowModal(), 0);
        EXPECT_EQ(addresses.Get(), std::vector<std::string>{"TCPIP0::10.0.0.5::inst0::INSTR"});
        EXPECT_FALSE(fs::Exists(file));
        // The list as it was for the next way out.
        dialog->GetList().Append("TCPIP0::10.0.0.5::inst0::INSTR");
    }
}

TEST_F(ManualVISAAddressDialogTest, OkWithAnEmptyListWritesAnEmptyFile)
{
    dialog->GetList().Clear();
    dialog->CallAfter([this] { Click("OK"); });
    // OK and Cancel both end with 0, so it is the list and the file that tell them apart.
    EXPECT_EQ(dialog->ShowModal(), 0);
    EXPECT_TRUE(addresses.Get().empty());
    ASSERT_TRUE(fs::Exists(file));
    EXPECT_EQ(fs::ReadEntireFile(file), "");
}

TEST_F(ManualVISAAddressDialogTest, ApplyWritesOneAddressPerLineAndTheDialogStays)
{
    {
        AddressPrompt prompt("GPIB0::5::INSTR", true);
        dialog->AddAddress();
    }
    Click("Apply");
    EXPECT_EQ(fs::ReadEntireFile(file), "TCPIP0::10.0.0.5::inst0::INSTR\nGPIB0::5::INSTR\n");
    ManualVisaAddresses reread;
    reread.Load(file);
    EXPECT_EQ(reread.Get(), addresses.Get());
}

TEST(ManualVisaAddresses, FileLinesKeepTheirReturnAndBlankLinesAreSkipped)
{
    // Only a line feed ends a line. The carriage return stays with its text, so a line holding
    // nothing but one is not blank and is kept.
    EXPECT_EQ(ParseVisaAddresses("A::INSTR\r\n\r\nB::INSTR\r\n"),
              (std::vector<std::string>{"A::INSTR\r", "\r", "B::INSTR\r"}));
    EXPECT_EQ(ParseVisaAddresses("\n\nA\n\nB"), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(ParseVisaAddresses("").empty());
    TempDir dir;
    ManualVisaAddresses missing;
    // Filled first so that loading a file that does not exist can be seen to empty the list.
    missing.Replace({"stale"});
    missing.Load(dir / "none");
    EXPECT_TRUE(missing.Get().empty());
}

TEST(ManualVisaAddresses, ResourcesAreSortedAndListedOnce)
{
    // USB0::B::INSTR is in both lists and comes out once; the result is sorted over both, not one
    // after the other.
    EXPECT_EQ(MergeVisaResources({"USB0::B::INSTR", "TCPIP0::a::INSTR"}, {"USB0::B::INSTR", "ASRL1::INSTR"}),
              (std::vector<std::string>{"ASRL1::INSTR", "TCPIP0::a::INSTR", "USB0::B::INSTR"}));
}

TEST(VisaPreference, StemsNameOurLibrariesAndUnknownOnesLoadNothing)
{
    // The two known stems map to a library file; an empty preference, none and visa32 come back as
    // they are.
    EXPECT_EQ(VisaLibraryForPreference(""), "");
    EXPECT_EQ(VisaLibraryForPreference("none"), "none");
    EXPECT_EQ(VisaLibraryForPreference("nivisa64"), "libvisa.so.7");
    EXPECT_EQ(VisaLibraryForPreference("agvisa32"), "libiovisa.so");
    EXPECT_EQ(VisaLibraryForPreference("visa32"), "visa32");
}

} // namespace
} // namespace qel::test
