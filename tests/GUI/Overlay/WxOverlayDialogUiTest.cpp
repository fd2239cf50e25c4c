// The overlay dialog with the toolkit's own dialogs behind it: the Import
// button's menu is worked with the keyboard, the file dialog is shown and
// answered as a user would, and the error box's text is read from the box.
// RVL_SAVE_PICTURES=<folder> keeps a screenshot of the dialog after the
// imports.
#include "GUI/Overlay/WxOverlayDialogUi.h"

#include "App/Overlay/GerberOverlay.h"
#include "App/Overlay/ImageOverlay.h"
#include "App/Project/Project.h"
#include "GUI/Graphics/GraphicsWindow.h"
#include "GUI/Graphics/SharedGLContext.h"
#include "GUI/Overlay/MaxTextureSide.h"
#include "GUI/Overlay/OverlayDesignDialog.h"
#include "GUI/Overlay/ScannerOverlayDesignWindow.h"
#include "GUI/WxUtf8.h"
#include "OverlayWindowTest.h"
#include "RVL/Filesystem/Directory.h"
#include "support/AtSourceRoot.h"
#include "support/PhoneJpeg.h"
#include "support/SavePicture.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"
#include "support/XScreenGrab.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace qel {
namespace {

using Dialogs = test::ScriptedDialogs;

constexpr const char* kErrorBoxStart = "There was an error loading the image.\nREASON: ";

class WxOverlayDialogUiTest : public test::OverlayWindowTest
{
protected:
    void TearDown() override
    {
        if (dialog)
            dialog->Destroy();
        OverlayWindowTest::TearDown();
    }

    void Build()
    {
        dialog = new OverlayDesignDialog(nullptr, project, &nodeOverlay, &nodePlacement, nullptr, nullptr, ui);
        dialog->Show();
        ASSERT_TRUE(PumpUntil([&] {
            return dialog->GetDesignWindow()->GetPaintCount() > 0 && dialog->GetListCanvas()->GetClientSize().y > 300;
        })) << "the dialog was never painted";
    }

    std::string WriteFile(const std::string& name, std::string_view bytes)
    {
        const std::string path = dir / name;
        fs::WriteFile(path, bytes);
        return path;
    }

    // Presses "Import..." and takes its first entry with the arrow and Enter
    // keys; returns once the dialogs scripted for it have all been answered.
    void ImportWithTheMenu()
    {
        auto* button = dynamic_cast<wxButton*>(wxWindow::FindWindowByLabel("Import...", dialog));
        ASSERT_NE(button, nullptr);
        std::vector<std::string> entries;
        const auto pick = [&](wxMenuEvent& event) {
            event.Skip();
            if (!event.IsPopup() || event.GetMenu() == nullptr)
                return;
            for (const wxMenuItem* item : event.GetMenu()->GetMenuItems())
                entries.push_back(ToUtf8(item->GetItemLabelText()));
            dialog->CallAfter([] {
                wxUIActionSimulator keys;
                keys.Char(WXK_DOWN);
                keys.Char(WXK_RETURN);
            });
        };
        dialog->Bind(wxEVT_MENU_OPEN, pick);
        Command(button, wxEVT_BUTTON, button->GetId());
        const bool answered = PumpUntil([&] { return dialogs.answers.empty(); });
        Pump();
        dialog->Unbind(wxEVT_MENU_OPEN, pick);
        ASSERT_EQ(entries, (std::vector<std::string>{"New overlay from file", "Take camera screenshot"}));
        ASSERT_TRUE(answered) << dialogs.answers.size() << " dialogs were never shown";
    }

    void ClickList(int y) { Mouse(dialog->GetListCanvas(), wxEVT_LEFT_DOWN, 20, static_cast<float>(y)); }

    // The dialog as the X server shows it, OpenGL canvases included, in
    // the screen's pixels: Scale(*dialog) times the toolkit's each way.
    Image Screenshot()
    {
        const int s = Scale(*dialog);
        const wxSize size = dialog->GetClientSize() * s;
        const wxPoint origin = dialog->ClientToScreen(wxPoint(0, 0)) * s;
        return test::GrabScreenArea(origin.x, origin.y, size.x, size.y);
    }

    test::AtSourceRoot root;
    test::TempDir dir;
    Project project;
    std::shared_ptr<Overlay> nodeOverlay;
    OverlayPlacement nodePlacement{};
    WxOverlayDialogUi ui;
    Dialogs dialogs;
    OverlayDesignDialog* dialog = nullptr;
};

// The file dialog's answer outlived the text it was converted from: every
// import read a path of freed bytes.
TEST_F(WxOverlayDialogUiTest, APhoneFotoAndAGerberLayerImportThroughTheFileDialogAndShow)
{
    Build();
    ASSERT_TRUE(SharedGLContext::Get()->MakeCurrent(*dialog->GetDesignWindow()));
    ASSERT_GE(GetMaxTextureSide(), 8000) << "this display cannot show the photo";
    // Names that are not ASCII, long enough to live outside the string.
    const std::string photo = WriteFile("Platine von oben – Größe 8000×6000.jpg", test::PhoneJpeg(8000, 6000));
    const std::string layer = WriteFile("Kupfer oben (Lötseite).gbr", test::BoardLayer());

    dialogs.answers = {Dialogs::Choose(photo)};
    ImportWithTheMenu();
    dialogs.answers = {Dialogs::Choose(layer)};
    ImportWithTheMenu();

    ASSERT_EQ(dialogs.shown.size(), 2u);
    for (const auto& shown : dialogs.shown)
    {
        EXPECT_TRUE(shown.fileDialog);
        EXPECT_EQ(shown.title, "Add overlay...");
        EXPECT_EQ(shown.wildcard, "Image (*.png;*.jpeg;*.jpg)|*.png;*.jpeg;*.jpg|Gerber (*.gbr)|*.gbr");
        EXPECT_TRUE(shown.style & wxFD_OPEN);
        EXPECT_TRUE(shown.style & wxFD_FILE_MUST_EXIST);
    }
    ASSERT_EQ(project.overlays.size(), 2u);
    const auto* picture = dynamic_cast<const ImageOverlay*>(project.overlays[0].get());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetImage()->GetWidth(), 8000);
    EXPECT_EQ(picture->GetImage()->GetHeight(), 6000);
    const auto* gerber = dynamic_cast<const GerberOverlay*>(project.overlays[1].get());
    ASSERT_NE(gerber, nullptr);
    EXPECT_NEAR(gerber->GetBoardSize()[0], 0.08f, 1e-3f);

    // The photo, selected, is drawn over the grid in its own mid-grey.
    ClickList(10);
    ASSERT_EQ(dialog->GetSelectedOverlay(), project.overlays[0]);
    ScannerOverlayDesignWindow* design = dialog->GetDesignWindow();
    const Image drawn = design->RenderToImage();
    const OverlayPixelRect r = design->GetOverlayRect();
    // The brightest pixel near the middle lies inside a cell, off the lines
    // drawn over the picture.
    std::array<int, 3> grey{};
    for (int y = -10; y <= 10; ++y)
        for (int x = -10; x <= 10; ++x)
        {
            const auto p = Pixel(drawn, static_cast<int>(r.x + r.width * 0.5f) + x,
                                 static_cast<int>(r.y + r.height * 0.5f) + y);
            if (p[0] + p[1] + p[2] > grey[0] + grey[1] + grey[2])
                grey = p;
        }
    EXPECT_NEAR(grey[0], 128, 12);
    EXPECT_NEAR(grey[1], grey[0], 6);
    EXPECT_NEAR(grey[2], grey[0], 6);

    // The layer, selected, shows its copper over the grid and the photo
    // stays in the list.
    ClickList(160);
    ASSERT_EQ(dialog->GetSelectedOverlay(), project.overlays[1]);
    const int paints = design->GetPaintCount();
    // Where the canvases lie in the dialog's client area, in the screen's
    // pixels; the overlay's rectangle is in the design window's own, the
    // framebuffer's.
    const int s = Scale(*dialog);
    const wxPoint list = (dialog->GetListCanvas()->GetScreenPosition() - dialog->GetScreenPosition()) * s;
    const wxPoint board = (design->GetScreenPosition() - dialog->GetScreenPosition()) * s;
    Image shot;
    std::array<int, 3> row{}, copper{};
    const bool shown = PumpUntil([&] {
        if (design->GetPaintCount() <= paints)
            return false;
        shot = Screenshot();
        const OverlayPixelRect layerRect = design->GetOverlayRect();
        row = Pixel(shot, list.x + dialog->GetListCanvas()->GetClientSize().x * s / 2, list.y + 73 * s);
        copper = Pixel(shot, board.x + static_cast<int>(layerRect.x + layerRect.width * 0.55f),
                       board.y + static_cast<int>(layerRect.y + layerRect.height * 0.5f));
        const bool greyRow = std::abs(row[0] - 128) < 24 && std::abs(row[1] - row[0]) < 8;
        return greyRow && copper[2] > copper[0] + 30;
    });
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", shot, "overlay_imported_through_the_file_dialog");
    EXPECT_TRUE(shown) << "list " << row[0] << " " << row[1] << " " << row[2] << ", board " << copper[0] << " "
                       << copper[1] << " " << copper[2];
}

TEST_F(WxOverlayDialogUiTest, AFailedImportShowsItsReasonInTheErrorBox)
{
    Build();
    const std::string gone = WriteFile("Bestückung ö.jpg", test::PhoneJpeg(64, 48));
    const struct
    {
        std::string path;
        std::string reason;
        std::function<void()> afterChoice;
    } cases[] = {
        {WriteFile("Schaltplan ä.png", test::RandomBytes(4096)),
         "not a PNG or JPEG picture that can be read: unknown picture format: only PNG and JPEG pictures are read.",
         {}},
        {WriteFile("Bestückung abgeschnitten.jpg", test::CutJpegPhoto()),
         "not a PNG or JPEG picture that can be read: picture data ends before its pixels.", {}},
        {WriteFile("Lötstopp.gbr", "X100Y100D01*\nM02*\n"), "Gerber file failed to load: ", {}},
        // Gone between the choice and the reading: the box names the file.
        {gone, gone, [gone] { fs::Delete(gone); }},
    };
    for (const auto& c : cases)
    {
        dialogs.shown.clear();
        dialogs.answers = {Dialogs::Choose(c.path, c.afterChoice), Dialogs::Press(wxID_OK)};
        ImportWithTheMenu();
        ASSERT_EQ(dialogs.shown.size(), 2u) << c.path;
        const std::string& text = dialogs.shown[1].message;
        EXPECT_EQ(text.rfind(kErrorBoxStart, 0), 0u) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }

    // Bytes that are not UTF-8 in the reason no longer blank the whole box.
    dialogs.shown.clear();
    dialogs.answers = {Dialogs::Press(wxID_OK)};
    ui.ShowMessage("Failed to open file with path: /tmp/\xE4rger.jpg", {}, MessageIcon::Error);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].message, "Failed to open file with path: /tmp/\xEF\xBF\xBDrger.jpg");

    EXPECT_TRUE(project.overlays.empty());
    EXPECT_TRUE(dialog->GetImported().empty());
}

TEST_F(WxOverlayDialogUiTest, ACancelledFileDialogImportsNothingAndSaysNothing)
{
    Build();
    dialogs.answers = {Dialogs::Press(wxID_CANCEL)};
    ImportWithTheMenu();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(dialogs.shown[0].fileDialog);
    EXPECT_TRUE(project.overlays.empty());
}

} // namespace
} // namespace qel
