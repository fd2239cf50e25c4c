/*
 * Checks that reading and writing projects through files agrees with DeserializeBinary and
 * SerializeBinary on whole byte strings. Projects are either built in memory or assembled by hand
 * from header text, signature, counts and the tail of a new project's own output, so the hand-made
 * input follows the serializer's layout. A FakeProjectUi has to be alive before a load, save or
 * message test runs, because it registers itself as the project UI and collects the texts that are
 * then compared. Failures surface in two ways: Load returns false and shows a message, while
 * DeserializeBinary throws.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "App/Node/Combined/CombinedNode.h"
#include "App/Node/RootNode.h"
#include "App/Overlay/ImageOverlay.h"
#include "ProjectTestSupport.h"
#include "RVL/App/Data/CombinedDataViewOptions.h"
#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/Base/Error.h"
#include "RVL/Image/Image.h"
#include "support/ErrorText.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace qel::test {
namespace {

void WriteAll(const std::string& path, std::string_view bytes)
{
    // The temporary stream is closed at the end of this statement, so a caller can open the file
    // straight away. Binary mode keeps newline bytes unchanged.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string NewProjectTail()
{
    // Everything after the header text of a new project's file.
    const std::string file = Project().SerializeBinary();
    // The cut goes by length, so HeaderText() must be as long as the header the serializer writes.
    // The result begins with the 16-byte signature.
    return file.substr(HeaderText().size());
}

std::string MessageChunk(std::string_view text)
{
    return "MESG" + Str(text);
}

// A file with a combined scan of several megabytes: bodies larger than the
// reader's buffer, read across many refills.
Project MakeProjectWithLargeBodies()
{
    Project project;
    auto node = std::make_shared<CombinedNode>(project.GetRoot());
    project.GetRoot()->AddChild(node);
    for (int e = 0; e < 2; ++e) {
        auto data = std::make_shared<CombinedScanData>();
        FullScanMeasurement m;
        m.startFrequency = 1e6;
        m.frequencyStep = 1e5;
        m.pointCount = 1001;
        m.amplitudes.resize(1001);
        for (int r = 0; r < 700; ++r) {
            // A grid 30 wide, so no two of the 700 positions coincide: r = 31 gives (0.001, 0.001,
            // 0).
            m.position = {0.001f * (r % 30), 0.001f * (r / 30), 0.0f};
            for (int p = 0; p < 1001; ++p)
                m.amplitudes[p] = -90.0f + static_cast<float>((p * 7 + r + e) % 60);
            data->AddMeasurement(m, RepeatingBehavior::Overwrite);
        }
        node->AddEntry(data, std::make_shared<CombinedDataViewOptions>());
    }
    return project;
}

TEST(ProjectStream, LoadingAFileGivesWhatReadingItsBytesGives)
{
    FakeProjectUi ui;
    TempDir dir;
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // The signature lands across the boundary of the reader's first piece.
    std::string padded = "QEL\n\n" + std::string((1 << 20) - 12, 'h') + Signature() + NewProjectTail().substr(16);
    // In padded, 5 + 1048564 = 1048569 bytes precede the signature, so its first 7 bytes lie
    // before the 1048576 boundary and 9 after it. The tail's own signature is dropped with
    // substr(16) to avoid having two.
    const Case cases[] = {
        {"rich", MakeRichProject().SerializeBinary()},
        {"large bodies", MakeProjectWithLargeBodies().SerializeBinary()},
        {"signature after a megabyte of text", padded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(dir / "file.rvl", c.bytes);
        Project loaded;
        ASSERT_TRUE(loaded.Load(dir / "file.rvl")) << (ui.messages.empty() ? "" : ui.messages.back());
        Project read;
        read.DeserializeBinary(c.bytes);
        EXPECT_TRUE(SameBytes(loaded.SerializeBinary(), read.SerializeBinary()));
    }
    EXPECT_TRUE(ui.messages.empty());
}

TEST(ProjectStream, ACutFileFailsToLoadWithTheErrorOfItsBytes)
{
    FakeProjectUi ui;
    TempDir dir;
    const std::string file = MakeProjectWithLargeBodies().SerializeBinary();
    // Length 0 is an empty file, 3 ends inside the header text, and 200 ends shortly after the
    // signature, which closes at byte 130. The others cut the bodies or the last few bytes.
    for (std::size_t length : {std::size_t{0}, std::size_t{3}, std::size_t{200}, file.size() / 3, file.size() / 2,
                               file.size() - 5, file.size() - 1}) {
        SCOPED_TRACE(length);
        const std::string_view prefix = std::string_view(file).substr(0, length);
        WriteAll(dir / "cut.rvl", prefix);
        ui.messages.clear();
        Project loaded;
        EXPECT_FALSE(loaded.Load(dir / "cut.rvl"));
        Project read;
        const std::string error = ErrorText([&] { read.DeserializeBinary(prefix); });
        // Counted after both reads, so this also requires that DeserializeBinary throws without
        // showing a message of its own.
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0], "There was an error reading the project data: " + error);
    }
}

TEST(ProjectStream, SavingWritesTheBytesOfSerializeBinary)
{
    FakeProjectUi ui;
    TempDir dir;
    std::vector<std::unique_ptr<Project>> projects;
    projects.push_back(std::make_unique<Project>(MakeRichProject()));
    projects.push_back(std::make_unique<Project>(MakeProjectWithLargeBodies()));
    for (const auto& project : projects) {
        // The fake returns this name from AskSaveFileName; left without a value it would act as a
        // cancelled dialog.
        ui.fileName = dir / "saved.rvl";
        ASSERT_TRUE(project->SaveAs());
        EXPECT_TRUE(SameBytes(ReadAll(dir / "saved.rvl"), project->SerializeBinary()));
    }
}

TEST(ProjectStream, ConsecutiveMessagesAreShownOnce)
{
    FakeProjectUi ui;
    std::string many;
    for (int i = 0; i < 100000; ++i)
        many += MessageChunk("");
    const std::string head = Le<std::uint32_t>(0) + Le<std::int32_t>(0);
    // Skips the signature (16), the marker byte (1), an int32 (4) and the two zero words of head
    // (8), so that message chunks can be put in between.
    const std::string tree = NewProjectTail().substr(16 + 1 + 4 + 8);
    const std::string prefix = HeaderText() + Signature() + std::string(1, '\x1c') + Le<std::int32_t>(1) + head;

    Project project;
    // The tree separates two runs of messages, hence two boxes rather than one.
    project.DeserializeBinary(prefix + MessageChunk("Probe A") + MessageChunk("Probe B") + tree + many);
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[0], "A message was included with this project:\nProbe A\nProbe B");
    EXPECT_EQ(ui.messages[1].substr(0, 42), "A message was included with this project:\n");
    EXPECT_NE(ui.messages[1].find("more messages"), std::string::npos);
    // Joining 100000 empty messages by newlines would take about 100000 bytes, above this bound of
    // 71680, so the text has to be shortened.
    EXPECT_LE(ui.messages[1].size(), 70u * 1024);

    // Messages read before a failure are still shown, once.
    ui.messages.clear();
    Project cut;
    // The input stops right after the PROJ tag, which makes the read fail once both messages have
    // been taken in.
    EXPECT_THROW(cut.DeserializeBinary(prefix + MessageChunk("x") + MessageChunk("y") + "PROJ"), Error);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"A message was included with this project:\nx\ny"});
}

// A crafted picture header of a few bytes inside an image overlay: the
// project loads at once and keeps the overlay's bytes for writing back.
TEST(ProjectStream, AnOverlayWithACraftedPictureHeaderIsKeptAsBytes)
{
    // 20000 x 100: wider than any picture overlay may be.
    std::string png("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x4e\x20\x00\x00\x00\x64\x08\x06\x00\x00\x00", 29);
    // Zeros fill the place of the IHDR checksum, and the picture ends there. The explicit length
    // 29 above is needed because the literal contains zero bytes.
    png += std::string(4, '\0');
    std::string jpeg;
    {
        Image gray(16, 16, 3, Image::kUnsigned8);
        gray.Fill(0.25f);
        jpeg = gray.EncodeJPEG(100);
        // FF C0 starts the JPEG frame header: two marker bytes, two of length and one of
        // precision, then height at offset 5 and width at 7, both big-endian. 0x1770 is 6000,
        // while the compressed data still covers 16 x 16.
        const std::size_t frame = jpeg.find("\xFF\xC0");
        ASSERT_NE(frame, std::string::npos);
        jpeg[frame + 5] = '\x17'; // 6000 x 6000
        jpeg[frame + 6] = '\x70';
        jpeg[frame + 7] = '\x17';
        jpeg[frame + 8] = '\x70';
    }
    const std::string head = HeaderText() + Signature() + std::string(1, '\x1c') + Le<std::int32_t>(1);
    const std::string tree = NewProjectTail().substr(16 + 1 + 4 + 8);
    // The overlay count comes first, then a running index before each overlay and a closing one
    // equal to the count. With no overlays this shrinks to the two zeros used in the message test.
    const std::string file = head + Le<std::uint32_t>(2) + Le<std::int32_t>(0) + Str("ImageOv") + Str(Str(png)) +
                             Le<std::int32_t>(1) + Str("ImageOv") + Str(Str(jpeg)) + Le<std::int32_t>(2) + tree;
    LogCapture log;
    Project project;
    project.DeserializeBinary(file);
    ASSERT_EQ(project.overlays.size(), 2u);
    for (const auto& overlay : project.overlays) {
        auto* image = dynamic_cast<ImageOverlay*>(overlay.get());
        ASSERT_NE(image, nullptr);
        EXPECT_FALSE(image->IsDecoded());
    }
    // The first text belongs to the PNG's width, the second to the JPEG, whose data is far too
    // short for its claimed size.
    EXPECT_TRUE(log.Contains("exceeds the limit")) << log.Text();
    EXPECT_TRUE(log.Contains("ends before its pixels")) << log.Text();
    EXPECT_TRUE(SameBytes(project.SerializeBinary(), file));
}

} // namespace
} // namespace qel::test
