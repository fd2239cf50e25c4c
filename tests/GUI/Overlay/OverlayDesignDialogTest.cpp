// The overlay dialog on the test display with scripted answers: the list and
// its scrolling, selection and placement rules, imports from files and the
// camera, deletion, and Apply, OK and Cancel. RVL_SAVE_PICTURES=<folder>
// keeps a screenshot of the dialog with a Gerber layer over the grid.
#include "GUI/Overlay/OverlayDesignDialog.h"

#include "App/Overlay/GerberOverlay.h"
#include "App/Overlay/ImageOverlay.h"
#include "App/Project/Project.h"
#include "App/Project/ProjectUi.h"
#include "GUI/Graphics/GraphicsWindow.h"
#include "GUI/Graphics/SharedGLContext.h"
#include "GUI/Overlay/MaxTextureSide.h"
#include "GUI/Overlay/OverlayImport.h"
#include "GUI/Overlay/ScannerOverlayDesignWindow.h"
#include "OverlayWindowTest.h"
#include "RVL/Filesystem/Directory.h"
#include "support/AtSourceRoot.h"
#include "support/LogCapture.h"
#include "support/PhoneJpeg.h"
#include "support/SavePicture.h"
#include "support/StreamingSender.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/scrolbar.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <fmt/format.h>
#include <stdexcept>

namespace qel {
namespace {


// The project's own messages, which must stay quiet while the dialog reports.
class RecordingProjectUi final : public ProjectUi
{
public:
    // The object installs itself as the process-wide project UI for as long as it lives, so a test
    // only has to declare one. The destructor sets null and does not put an earlier one back, so
    // two must not overlap.
    RecordingProjectUi() { SetProjectUi(this); }
    ~RecordingProjectUi() override { SetProjectUi(nullptr); }
    // Only the text is kept; caption and icon are dropped, because the test asks merely whether
    // anything was said.
    void ShowMessage(std::string_view text, std::string_view, MessageIcon) override { messages.emplace_back(text); }
    SaveChangesAnswer AskSaveChanges(std::string_view, std::string_view) override { return SaveChangesAnswer::Cancel; }
    std::optional<std::string> AskSaveFileName(std::string_view, std::string_view, std::string_view) override
    {
        return std::nullopt;
    }
    std::vector<std::string> messages;
};

// A photograph-like picture of a board: green with copper pads and a chip.
Image BoardPhoto(int width, int height)
{
    Image image(width, height, 3, Image::kUnsigned8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The row offset is widened to size_t before it is multiplied, so large pictures do
            // not overflow int.
            std::uint8_t* p = image.GetData() + (static_cast<std::size_t>(y) * width + x) * 3;
            // The shade runs from 0 to 22 and is added to all three channels, so green stays
            // exactly 80 above red. At (10, 5) it is 85 % 23 = 16, giving (36, 116, 56). The
            // screenshot test tells the photo by that gap.
            const int shade = (x * 7 + y * 3) % 23;
            p[0] = static_cast<std::uint8_t>(20 + shade);
            p[1] = static_cast<std::uint8_t>(100 + shade);
            p[2] = static_cast<std::uint8_t>(40 + shade);
            // Pads are 20-pixel squares, repeating every 60 pixels across and every 80 down,
            // starting at y = 20. The default 64 x 48 picture has them at x 0 to 19 and 60 to 63,
            // y 20 to 39.
            const bool pad = (x / 20) % 3 == 0 && (y / 20) % 4 == 1;
            // The bounds are exclusive integer divisions: at 64 x 48 the chip covers x 22 to 31
            // and y 17 to 31. Where a pad and the chip overlap, the pad wins.
            const bool chip = x > width / 3 && x < width / 2 && y > height / 3 && y < height * 2 / 3;
            if (pad) {
                p[0] = 210;
                p[1] = 150;
                p[2] = 60;
            } else if (chip) {
                p[0] = p[1] = p[2] = 25;
            }
        }
    return image;
}

// Runs a real dialog against a project, a node's overlay and a node's placement that the fixture
// owns, with a scripted UI giving the answers to its questions. Tests fill the project and set the
// node first, call Build, then send the events a user would cause and compare the dialog's working
// state with the node's. The node should change on a commit, not before.
class OverlayDialogTest : public test::OverlayWindowTest
{
protected:
    // The dialog works on the fixture's project, node and UI, so it is told to go while these
    // still exist and before the base class tears down. It is null when a test never got as far as
    // Build.
    void TearDown() override
    {
        if (dialog)
            dialog->Destroy();
        OverlayWindowTest::TearDown();
    }

    // Hands the dialog the addresses of the node's overlay and placement, which is how a commit
    // becomes visible to the tests. Whatever the dialog should find on opening has to be set
    // before this call. It waits for a first paint and a list more than 300 pixels high, so that
    // layout is done before a test clicks or reads the scroll bar.
    void Build(const ScannerParameters* parameters = nullptr)
    {
        dialog = new OverlayDesignDialog(nullptr, project, &nodeOverlay, &nodePlacement, parameters, nullptr, ui);
        dialog->Show();
        ASSERT_TRUE(PumpUntil([&] {
            return dialog->GetDesignWindow()->GetPaintCount() > 0 && dialog->GetListCanvas()->GetClientSize().y > 300;
        })) << "the dialog was never painted";
    }

    std::string WriteFile(std::string_view name, std::string_view bytes)
    {
        const std::string path = dir / name;
        fs::WriteFile(path, bytes);
        return path;
    }
    // The bytes are PNG whatever the name says, so "two.jpg" and even "BOARD.GBR" hold a PNG. The
    // tests use this to separate what the name decides from what the content decides.
    std::string WritePicture(std::string_view name, int width = 64, int height = 48)
    {
        return WriteFile(name, BoardPhoto(width, height).EncodePNG());
    }

    // The path is queued first because the menu command asks the scripted UI for a file while it
    // is being handled. Sending the command with nothing queued acts as a cancelled file dialog.
    void Import(const std::string& path)
    {
        ui.files.push_back(path);
        Command(dialog, wxEVT_MENU, OverlayDesignDialog::kImportFile);
    }
    // The y is measured from the top of the visible canvas, not of the scrolled list, so the row
    // hit also depends on the scroll bar.
    void ClickList(int y) { Mouse(dialog->GetListCanvas(), wxEVT_LEFT_DOWN, 20, static_cast<float>(y)); }
    void Press(int id) { Command(dialog, wxEVT_BUTTON, id); }
    // The button is found by its label, so renaming it breaks the deletion tests. The event goes
    // to the button itself with its own id.
    void PressDelete()
    {
        auto* button = dynamic_cast<wxButton*>(wxWindow::FindWindowByLabel("Delete", dialog));
        ASSERT_NE(button, nullptr);
        Command(button, wxEVT_BUTTON, button->GetId());
    }
    // Adds straight to the project, past the dialog, so the overlay does not count as imported and
    // Cancel leaves it in place.
    std::shared_ptr<Overlay> AddPicture()
    {
        auto overlay = std::make_shared<test::RecordingOverlay>();
        project.AddOverlay(overlay);
        return overlay;
    }

    test::AtSourceRoot root;
    test::TempDir dir;
    Project project;
    std::shared_ptr<Overlay> nodeOverlay;
    // These values differ from the placements the dialog works out itself, and the 0.25 rotation
    // is not a default. An untouched node or a rotation carried over can therefore be told from a
    // fresh placement.
    OverlayPlacement nodePlacement{{0.05f, 0.04f, 0.0f}, {0.1f, 0.08f, 0.0f}, 0.25f};
    test::ScriptedOverlayUi ui;
    // A plain pointer, since wxWidgets windows are deleted through Destroy and not by their
    // holder; TearDown makes that call.
    OverlayDesignDialog* dialog = nullptr;
};

TEST_F(OverlayDialogTest, ListRangeFollowsTheOverlaysAndClicksSelectTheScrolledRow)
{
    const auto a = AddPicture(), b = AddPicture(), c = AddPicture();
    Build();
    wxScrollBar* bar = dialog->GetScrollBar();
    // The ranges expected in these tests fit 150 pixels a row plus 300: 3 * 150 + 300 = 750 here,
    // 1050 for five overlays and 450 for one.
    EXPECT_EQ(bar->GetRange(), 750);
    EXPECT_EQ(bar->GetThumbSize(), dialog->GetListCanvas()->GetClientSize().y);
    // 320 / 150 gives index 2, the third row.
    ClickList(320);
    EXPECT_EQ(dialog->GetSelectedOverlay(), c);
    ClickList(460); // below the last row
    EXPECT_EQ(dialog->GetSelectedOverlay(), nullptr);

    // Two more make room to scroll: 20 pixels down with the thumb at 300 is
    // the third row.
    Import(WritePicture("one.png"));
    Import(WritePicture("two.jpg"));
    ASSERT_EQ(project.overlays.size(), 5u);
    EXPECT_EQ(bar->GetRange(), 1050);
    bar->SetThumbPosition(300);
    // Checked first because the next click finds its row from this position; a clamped thumb would
    // otherwise look like a selection error.
    ASSERT_EQ(bar->GetThumbPosition(), 300);
    ClickList(20);
    EXPECT_EQ(dialog->GetSelectedOverlay(), c);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(OverlayDialogTest, PicturesArePlacedOnlyOnFirstSelectionAndGerberLayersAtTheirBoardSize)
{
    AddPicture();
    AddPicture();
    project.AddOverlay(std::make_shared<GerberOverlay>(test::Rectangle100By50));
    Build();
    ClickList(10);
    OverlayPlacement working = dialog->GetWorkingPlacement();
    EXPECT_EQ(working, (OverlayPlacement{{0.0075f, 0.0075f, 0.0f}, {0.3f, 0.2025f, 0.0f}, 0.0f}));
    // Selecting a second picture keeps the placement made for the first, so the user can swap
    // pictures without losing their adjustments.
    ClickList(160);
    EXPECT_EQ(dialog->GetWorkingPlacement(), working);
    // Turns the working placement from 0 to a quarter turn, so that the next click can show which
    // parts a Gerber layer replaces: position and size, but not rotation.
    Command(dialog->GetDesignWindow(), wxEVT_MENU, ScannerOverlayDesignWindow::kRotate90);
    ClickList(310);
    working = dialog->GetWorkingPlacement();
    EXPECT_EQ(working.position, (std::array<float, 3>{0.0075f, 0.0075f, 0.0f}));
    // The layer's own 100 by 50 becomes 0.1 by 0.05 in the placement, a thousandth of each number.
    EXPECT_NEAR(working.size[0], 0.1f, 1e-5f);
    EXPECT_NEAR(working.size[1], 0.05f, 1e-5f);
    EXPECT_FLOAT_EQ(working.rotation, 1.5707964f); // the rotation stays
    // Nothing reaches the node before a commit.
    EXPECT_EQ(nodeOverlay, nullptr);
    EXPECT_EQ(nodePlacement.rotation, 0.25f);
}

TEST_F(OverlayDialogTest, OnlyALowerCaseGbrFileIsReadAsGerber)
{
    Build();
    // The upper-case extension sends the file down the picture path, where its PNG content loads.
    // Read as Gerber, it would not give an ImageOverlay.
    Import(WritePicture("BOARD.GBR"));
    ASSERT_EQ(project.overlays.size(), 1u);
    EXPECT_NE(dynamic_cast<ImageOverlay*>(project.overlays[0].get()), nullptr);
    // The project numbers overlays from 0 in the order they are added; the Gerber import below
    // gets 1.
    EXPECT_EQ(project.overlays[0]->GetId(), 0);
    EXPECT_EQ(dialog->GetWorkingPlacement(), nodePlacement); // a picture leaves the placement

    Import(WriteFile("board.gbr", test::Rectangle100By50));
    ASSERT_EQ(project.overlays.size(), 2u);
    EXPECT_NE(dynamic_cast<GerberOverlay*>(project.overlays[1].get()), nullptr);
    EXPECT_EQ(project.overlays[1]->GetId(), 1);
    const OverlayPlacement working = dialog->GetWorkingPlacement();
    // Unlike a picture, a Gerber import changes the working placement at once, although it is not
    // selected. The node's rotation of 0.25 is carried over.
    EXPECT_EQ(working.position, (std::array<float, 3>{0.0075f, 0.0075f, 0.0f}));
    EXPECT_NEAR(working.size[0], 0.1f, 1e-5f);
    EXPECT_EQ(working.rotation, 0.25f);
    EXPECT_EQ(dialog->GetSelectedOverlay(), nullptr); // imports are not selected
    EXPECT_TRUE(ui.messages.empty());
    ASSERT_EQ(ui.titles.size(), 2u);
    EXPECT_EQ(ui.titles[0], "Add overlay...");
    EXPECT_EQ(ui.wildcards[0], "Image (*.png;*.jpeg;*.jpg)|*.png;*.jpeg;*.jpg|Gerber (*.gbr)|*.gbr");
    // A cancelled file dialog adds nothing.
    Command(dialog, wxEVT_MENU, OverlayDesignDialog::kImportFile);
    EXPECT_EQ(project.overlays.size(), 2u);
}

TEST_F(OverlayDialogTest, CancelTakesBackImportsAndChoicesSinceTheLastCommit)
{
    const auto kept = AddPicture();
    nodeOverlay = kept;
    Build();
    Import(WritePicture("a.png"));
    Import(WriteFile("b.gbr", test::Rectangle100By50));
    // Selects the second row, the imported picture, so Cancel has a choice to undo as well as two
    // imports.
    ClickList(160);
    ASSERT_EQ(project.overlays.size(), 3u);
    Press(wxID_CANCEL);
    // Compares the whole list, so both imports must be gone and the overlay that was there before
    // must remain.
    EXPECT_EQ(project.overlays, OverlayList{kept});
    EXPECT_EQ(nodeOverlay, kept);
    EXPECT_EQ(nodePlacement.rotation, 0.25f);
    EXPECT_EQ(dialog->GetReturnCode(), wxID_CANCEL);
    EXPECT_TRUE(dialog->GetImported().empty());
}

TEST_F(OverlayDialogTest, ApplyCommitsSoCancelKeepsTheImportAndOkCommitsTheRest)
{
    Build();
    Import(WritePicture("a.png"));
    ClickList(10);
    // Apply moves the point Cancel returns to: the first import now belongs to the project, and
    // only what follows can be taken back.
    Press(wxID_APPLY);
    const auto imported = project.overlays.at(0);
    EXPECT_EQ(nodeOverlay, imported);
    EXPECT_EQ(nodePlacement, (OverlayPlacement{{0.0075f, 0.0075f, 0.0f}, {0.3f, 0.2025f, 0.0f}, 0.0f}));
    Import(WritePicture("b.png"));
    Press(wxID_CANCEL);
    EXPECT_EQ(project.overlays, OverlayList{imported});
    EXPECT_EQ(nodeOverlay, imported);

    // Cancel ends the dialog without destroying the object, so the test can go on using it.
    // Mirroring negates the width, and OK commits it: the 0.3 that Apply stored becomes -0.3.
    Command(dialog->GetDesignWindow(), wxEVT_MENU, ScannerOverlayDesignWindow::kMirrorHorizontally);
    Press(wxID_OK);
    EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
    EXPECT_FLOAT_EQ(nodePlacement.size[0], -0.3f);
}

TEST_F(OverlayDialogTest, ADeletedOverlayStaysDeletedAfterCancel)
{
    const auto current = AddPicture();
    const auto other = AddPicture();
    nodeOverlay = current;
    Build();
    // The dialog opens with the node's overlay selected, so Delete has a target without a click.
    ASSERT_EQ(dialog->GetSelectedOverlay(), current);
    ui.answers = {false};
    PressDelete();
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0].text, "Warning: Deleting an overlay will remove it from all nodes and scans. Are you "
                                    "sure you want to continue?");
    EXPECT_EQ(ui.questions[0].caption, "Ravelin");
    EXPECT_EQ(project.overlays.size(), 2u); // No keeps it

    ui.answers = {true};
    PressDelete();
    // The deletion acts on the project at once and is not part of what Cancel takes back. The node
    // must also lose its reference, or it would keep an overlay the project no longer has.
    EXPECT_EQ(project.overlays, OverlayList{other});
    EXPECT_EQ(dialog->GetSelectedOverlay(), nullptr);
    EXPECT_EQ(dialog->GetScrollBar()->GetRange(), 450);
    Press(wxID_CANCEL);
    EXPECT_EQ(project.overlays, OverlayList{other});
    EXPECT_EQ(nodeOverlay, nullptr);

    PressDelete(); // nothing selected
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "There is no overlay selected.");
    EXPECT_EQ(ui.messages[0].caption, "Ravelin");
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::Information);
    // Still the two earlier questions: with nothing selected, the user is informed and not asked
    // to confirm.
    EXPECT_EQ(ui.questions.size(), 2u);
}

TEST_F(OverlayDialogTest, TheCameraAddsItsSnapshotAndACancelledCameraNothing)
{
    Build();
    // No snapshot has been set yet, which stands for a camera window closed without a picture.
    Command(dialog, wxEVT_MENU, OverlayDesignDialog::kImportCamera);
    EXPECT_EQ(ui.cameraShown, 1);
    EXPECT_TRUE(project.overlays.empty());
    ui.snapshot = std::make_shared<Image>(BoardPhoto(320, 240));
    Command(dialog, wxEVT_MENU, OverlayDesignDialog::kImportCamera);
    ASSERT_EQ(project.overlays.size(), 1u);
    const auto* picture = dynamic_cast<ImageOverlay*>(project.overlays[0].get());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetImage()->GetWidth(), 320);
    EXPECT_EQ(dialog->GetWorkingPlacement(), nodePlacement);
    // A snapshot is recorded as an import just like a file, so Cancel can take it back.
    EXPECT_EQ(dialog->GetImported().size(), 1u);
    EXPECT_TRUE(ui.messages.empty());

    // A frame without pixels is refused as the camera's, not as a file.
    ui.snapshot = std::make_shared<Image>(0, 0, 3, Image::kUnsigned8);
    Command(dialog, wxEVT_MENU, OverlayDesignDialog::kImportCamera);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find("REASON: "), std::string::npos) << ui.messages[0].text;
    EXPECT_TRUE(ui.messages[0].text.ends_with(" The camera frame has no pixels.")) << ui.messages[0].text;
    EXPECT_EQ(ui.messages[0].text.find("file"), std::string::npos) << ui.messages[0].text;
    EXPECT_EQ(project.overlays.size(), 1u);
}

TEST_F(OverlayDialogTest, RefusedFilesGiveOneErrorBoxAndAddNothing)
{
    RecordingProjectUi projectUi;
    Build();
    // The texture limit belongs to an OpenGL context, so one is made current before it is asked
    // for.
    ASSERT_TRUE(SharedGLContext::Get()->MakeCurrent(*dialog->GetDesignWindow()));
    const int limit = GetMaxTextureSide();
    // A limit of 0 would make the "too wide" picture below a single pixel wide and the case
    // meaningless.
    ASSERT_GT(limit, 0);
    const struct
    {
        // Only a part of the message. The missing file is recognised by its name, so the test does
        // not depend on the system's wording.
        std::string path;
        std::string reason;
    } cases[] = {
        // The decoders' reason, as the log has it.
        {WriteFile("garbage.png", test::RandomBytes(4096)),
         "not a PNG or JPEG picture that can be read: unknown picture format: only PNG and JPEG pictures are read."},
        {WriteFile("cut.jpg", test::CutJpegPhoto()),
         "not a PNG or JPEG picture that can be read: picture data ends before its pixels."},
        {WritePicture("wide.png", limit + 1, 1), "larger than the graphics card can show"},
        {WriteFile("refused.gbr", "X100Y100D01*\nM02*\n"), "Gerber file failed to load: "},
        {dir / "missing.png", "missing.png"},
    };
    for (const auto& c : cases) {
        // Cleared for every case, so a count of one means exactly one box for this file.
        ui.messages.clear();
        Import(c.path);
        ASSERT_EQ(ui.messages.size(), 1u) << c.path;
        // Searching backwards from position 0 can only match at the start, so this tests for a
        // prefix.
        EXPECT_EQ(ui.messages[0].text.rfind("There was an error loading the image.\nREASON: ", 0), 0u)
            << ui.messages[0].text;
        EXPECT_NE(ui.messages[0].text.find(c.reason), std::string::npos) << ui.messages[0].text;
        EXPECT_EQ(ui.messages[0].caption, ""); // the toolkit's default caption
    }
    EXPECT_TRUE(project.overlays.empty());
    EXPECT_TRUE(dialog->GetImported().empty());
    EXPECT_TRUE(projectUi.messages.empty());
    EXPECT_EQ(dialog->GetWorkingPlacement(), nodePlacement);
    // One pixel less fits.
    Import(WritePicture("fits.png", limit, 1));
    EXPECT_EQ(project.overlays.size(), 1u);
}

// A PNG signature and header chunk claiming the given size, and no pixels.
std::string PngHeader(std::uint32_t width, std::uint32_t height)
{
    // The length is given because the literal contains zero bytes, at which a plain C string would
    // end. The 16 bytes are the 8-byte signature, the 4-byte chunk length of 13 and the chunk's
    // name.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // PNG stores numbers with the highest byte first: 100000 is 0x000186A0 and is written as 00 01
    // 86 A0.
    for (const std::uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(static_cast<char>((value >> shift) & 0xFF));
    // Five bytes complete the 13-byte header and four stand where the checksum goes, so the file
    // is 16 + 8 + 9 = 33 bytes long.
    png += std::string("\x08\x06\0\0\0\0\0\0\0", 9); // 8-bit RGBA, unchecked CRC
    return png;
}

TEST_F(OverlayDialogTest, PhonePhotosUpToTheTextureLimitImportAndLargerOnesAreRefusedWithTheirSize)
{
    Build();
    ASSERT_TRUE(SharedGLContext::Get()->MakeCurrent(*dialog->GetDesignWindow()));
    const int limit = GetMaxTextureSide();
    ASSERT_GT(limit, 0);
    // Two limits apply, the graphics card's and the overlay's own, and the message must name the
    // smaller one.
    const int fits = std::min(limit, ImageOverlay::kMaxSide);
    const std::string limitText = fmt::format("({} x {} pixels at most)", fits, fits);

    // 48 and 108 megapixels, as phones take them.
    for (const auto& [width, height] : {std::pair{8000, 6000}, std::pair{12000, 9000}}) {
        const std::string path = WriteFile(fmt::format("photo_{}.jpg", width), test::PhoneJpeg(width, height));
        // Which branch runs depends on the machine's graphics limit, so each size is checked for
        // whichever outcome applies here.
        if (width <= fits && height <= fits) {
            // Calls the importer directly, not through the dialog, so a photo that fits is not
            // added to the project and the list can still be expected empty at the end.
            const auto overlay = std::dynamic_pointer_cast<ImageOverlay>(ImportOverlayFile(path, limit));
            ASSERT_NE(overlay, nullptr);
            EXPECT_EQ(overlay->GetImage()->GetWidth(), width);
            EXPECT_EQ(overlay->GetImage()->GetHeight(), height);
            EXPECT_EQ(overlay->GetImage()->GetData()[0], 128);
        } else {
            ui.messages.clear();
            Import(path);
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_NE(ui.messages[0].text.find(fmt::format("{} x {} pixels", width, height)), std::string::npos)
                << ui.messages[0].text;
            EXPECT_NE(ui.messages[0].text.find(limitText), std::string::npos) << ui.messages[0].text;
        }
    }

    // A header of a few bytes claiming 10 gigapixels is refused from what it
    // says, before any pixel memory is taken.
    ui.messages.clear();
    const std::string claim = WriteFile("claim.png", PngHeader(100000, 100000));
    // The peak is reset before the starting value is read, so memory used by the large photos
    // above does not count against this import.
    test::ResetPeakMemory();
    const std::uint64_t before = test::ResidentMemory();
    Import(claim);
    // Allows 64 MiB over the starting value. Decoding 100000 x 100000 pixels at four bytes each
    // would need 40 GB.
    EXPECT_LT(test::PeakMemory(), before + (64u << 20));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find("The picture of 100000 x 100000 pixels is larger than"), std::string::npos)
        << ui.messages[0].text;
    EXPECT_NE(ui.messages[0].text.find(limitText), std::string::npos) << ui.messages[0].text;

    // The camera's picture is refused the same way.
    ui.messages.clear();
    // Only the width is one pixel over the limit; two rows keep the picture small in memory.
    ui.snapshot = std::make_shared<Image>(fits + 1, 2, 3, Image::kUnsigned8);
    Command(dialog, wxEVT_MENU, OverlayDesignDialog::kImportCamera);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find(fmt::format("The picture of {} x 2 pixels is larger than", fits + 1)),
              std::string::npos)
        << ui.messages[0].text;
    EXPECT_NE(ui.messages[0].text.find(limitText), std::string::npos) << ui.messages[0].text;
    EXPECT_TRUE(project.overlays.empty());
}

// An overlay whose drawing fails, as a picture the graphics card refuses.
class FailingOverlay final : public Overlay
{
public:
    std::unique_ptr<ISerializable> Clone() const override { return std::make_unique<FailingOverlay>(*this); }
    std::string_view TypeTag() const override { return "TestFailing"; }
    // The text thrown here is what the test looks for in the log.
    void Draw(std::array<float, 2>, float, std::array<float, 2>) override { throw std::runtime_error("refused"); }
    std::array<float, 2> GetSize() const override { return {10.0f, 10.0f}; }
};

TEST_F(OverlayDialogTest, AnOverlayThatFailsToDrawIsLoggedAndSkipped)
{
    // Capturing starts before Build, because the failing overlay is the node's own and is already
    // drawn in the dialog's first paint.
    test::LogCapture log;
    auto failing = std::make_shared<FailingOverlay>();
    project.AddOverlay(failing);
    nodeOverlay = failing;
    Build();
    // The exception must not escape from here: the rest of the window is still rendered and a
    // picture comes back.
    const Image picture = dialog->GetDesignWindow()->RenderToImage();
    EXPECT_TRUE(log.Contains("could not be drawn: refused"));
    EXPECT_GT(picture.GetWidth(), 0);
}

TEST_F(OverlayDialogTest, ScreenshotWithAGerberLayerOverTheGridAndAPhotoInTheList)
{
    // Clears the node's 0.25 rotation, which a Gerber import would otherwise keep, so the board
    // lies square to the grid.
    nodePlacement = {};
    Build();
    Import(WritePicture("board-photo.jpg", 640, 400));
    Import(WriteFile("top-copper.gbr", test::BoardLayer()));
    ASSERT_EQ(project.overlays.size(), 2u);
    ASSERT_TRUE(ui.messages.empty()) << ui.messages[0].text;
    ClickList(160);
    ASSERT_NE(dynamic_cast<GerberOverlay*>(dialog->GetSelectedOverlay().get()), nullptr);

    ScannerOverlayDesignWindow* design = dialog->GetDesignWindow();
    // Taken after the click, so the grab below waits for at least one more paint of the design
    // window.
    const int paints = design->GetPaintCount();
    const wxSize size = dialog->GetClientSize();
    const wxPoint origin = dialog->ClientToScreen(wxPoint(0, 0));
    const wxPoint list = dialog->GetListCanvas()->GetScreenPosition() - dialog->GetScreenPosition();
    const wxPoint board = design->GetScreenPosition() - dialog->GetScreenPosition();
    Image picture;
    // Kept outside the lambda so that the failure message can print the last colours sampled.
    std::array<int, 3> row{}, copper{};
    // Both canvases reach the screen in their own time: grab until the
    // photo's green shows in the list and the board's dark blue over the grid.
    const bool shown = PumpUntil([&] {
        if (design->GetPaintCount() <= paints)
            return false;
        wxBitmap bitmap(size.x, size.y, 24);
        {
            // The inner scope ends the memory DC, which releases the bitmap before it is
            // converted.
            wxMemoryDC memory(bitmap);
            wxScreenDC screen;
            memory.Blit(0, 0, size.x, size.y, &screen, origin.x, origin.y);
        }
        const wxImage shot = bitmap.ConvertToImage();
        picture = Image(shot.GetWidth(), shot.GetHeight(), 3, Image::kUnsigned8);
        // wxImage holds packed RGB bytes, the same layout as a three-channel Image, so the pixels
        // are copied in one go.
        std::copy_n(shot.GetData(), picture.GetByteSize(), picture.GetData());
        const OverlayPixelRect r = design->GetOverlayRect();
        // 73 pixels down is about the middle of the first 150-pixel row, where the photo's
        // thumbnail is.
        row = Pixel(picture, list.x + dialog->GetListCanvas()->GetClientSize().x / 2, list.y + 73);
        copper = Pixel(picture, board.x + static_cast<int>(r.x + r.width * 0.55f),
                       board.y + static_cast<int>(r.y + r.height * 0.5f));
        // The photo's green exceeds its red by 80 at the source, so a margin of 40 leaves room for
        // scaling. White, grey and black have equal channels and pass neither test, so an
        // unpainted canvas does not end the wait.
        return row[1] > row[0] + 40 && copper[2] > copper[0] + 30;
    });
    // Saved before the result is checked, so a run that timed out also leaves its last grab to
    // look at.
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", picture, "overlay_dialog");
    EXPECT_TRUE(shown) << "list " << row[0] << " " << row[1] << " " << row[2] << ", board " << copper[0] << " "
                       << copper[1] << " " << copper[2];
}

} // namespace
} // namespace qel
