/*
 * Builds project files byte by byte and checks how Project reads them, what it writes back, and
 * which error it gives for input it can't use. The helpers stack up: a node record goes into a
 * tree, the tree goes behind the overlay fields, and FileOfVersion puts the header, signature and
 * version in front. The tests then load those bytes into a fresh Project and look at the tree, the
 * overlays and the next-id counters, or compare a new save with the source bytes. Field order and
 * integer width in the helpers must match the reader exactly, since one wrong width shifts all
 * that follows.
 */
#include <gtest/gtest.h>

#include <limits>

#include "App/Node/ComparisonNode.h"
#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Node/UnknownNode.h"
#include "App/Overlay/ImageOverlay.h"
#include "App/Overlay/GerberOverlay.h"
#include "support/ErrorText.h"
#include "support/LogCapture.h"
#include "ProjectTestSupport.h"
#include "RVL/App/Data/SpatialDataViewOptions.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Data/UnknownOverlay.h"
#include "RVL/App/Data/UnknownScanData.h"
#include "RVL/Base/Error.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2Parameters.h"
#include "support/TempDir.h"

namespace qel::test {
namespace {

// A node record built by hand.
std::string Record(std::string_view name, std::string_view tag, std::string_view body, std::string_view entries = {},
                   std::int32_t entryCount = 0, std::string_view children = {}, std::int32_t childCount = 0)
{
    // The counts are passed in rather than worked out from the bytes, so a caller must keep them
    // in step with what it puts in entries and children. The empty string after the name is the
    // description.
    return Str(name) + Str("") + Str(tag) + Str(body) + Le(entryCount) + std::string(entries) + Le(childCount) +
           std::string(children);
}

std::string NewRootBody()
{
    // The parameter bodies come from default-constructed objects, not literal bytes. If those
    // defaults or their serialisation change, expected and actual bytes change together, so the
    // golden test pins the layout around them but not their content.
    return Str("LK2SP") + Str(LinkoraV2Parameters().SerializeBinary()) + Le<std::int32_t>(-1) + Str("DobotMagSP") +
           Str(DobotMagicianParameters().SerializeBinary()) + Le<std::int32_t>(-1);
}

// The file of a new project, from the byte layout: magic and header text,
// signature, version, product variant, no overlays, next overlay id 0, then
// the PROJ chunk with next scan id 1 and the root "Project".
std::string GoldenNewProject()
{
    // The version byte 0x1c is 28, the newest version these tests expect to load; 29 is refused as
    // newer. PROJ and NODE are bare four-byte tags, written without Str.
    return HeaderText() + Signature() + std::string(1, '\x1c') + Le<std::int32_t>(1) + Le<std::uint32_t>(0) +
           Le<std::int32_t>(0) + "PROJ" + Le<std::uint64_t>(1) + "NODE" + Record("Project", "RootNode", NewRootBody());
}

// A file of the given version with the given bytes after the variant field.
std::string FileOfVersion(std::uint8_t version, std::string_view afterVariant, std::int32_t variant = 1)
{
    std::string file = HeaderText() + Signature() + std::string(1, static_cast<char>(version));
    // Files before version 16 have no variant field, so the variant argument is ignored for them:
    // FileOfVersion(15, x, 2) and FileOfVersion(15, x, 1) give the same bytes.
    if (version >= 16)
        file += Le(variant);
    return file + std::string(afterVariant);
}

std::string MinimalTree()
{
    // The next scan id is 9 here and 1 in a new project, so a test can tell a counter read from
    // the file from one left at its initial value. The overlay fields must come before this, from
    // the caller.
    return "PROJ" + Le<std::uint64_t>(9) + "NODE" + Record("Root", "RootNode", NewRootBody());
}

// Each call reads into a new Project, so nothing left over from one failed load can affect the
// next.
std::string LoadError(std::string_view bytes)
{
    Project project;
    return ErrorText([&] { project.DeserializeBinary(bytes); });
}

TEST(ProjectFile, NewProjectWritesTheGoldenBytesAndReadsThemBack)
{
    Project fresh;
    EXPECT_TRUE(SameBytes(fresh.SerializeBinary(), GoldenNewProject()));

    Project loaded;
    loaded.DeserializeBinary(GoldenNewProject());
    EXPECT_EQ(loaded.GetRoot()->GetName(), "Project");
    EXPECT_EQ(loaded.GetRoot()->GetChildCount(), 0u);
    // The root must point back to the project that loaded it, not merely hold the right data.
    EXPECT_EQ(loaded.GetRoot()->GetProject(), &loaded);
    EXPECT_TRUE(loaded.overlays.empty());
    EXPECT_EQ(loaded.PeekNextScanId(), 1u);
    EXPECT_EQ(loaded.PeekNextOverlayId(), 0);
    // The first scanner default matches the first tagged block in NewRootBody, so the order of the
    // blocks there matters.
    EXPECT_NE(dynamic_cast<LinkoraV2Parameters*>(loaded.GetRoot()->scannerDefaults[0].scannerParameters.get()),
              nullptr);
    // Saving after loading shows that reading lost nothing, which the checks on single fields
    // can't show.
    EXPECT_TRUE(SameBytes(loaded.SerializeBinary(), GoldenNewProject()));
}

TEST(ProjectFile, RefusesWhatItCannotRead)
{
    // This tail is complete and valid, so the cases for a newer version and for variants 2 and 3
    // can fail only because of the field they change.
    const std::string tree = Le<std::uint32_t>(0) + Le<std::int32_t>(0) + MinimalTree();
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* message;
    };
    // Two kinds of failure are told apart here. A missing, cut or wrong tree is reported as a
    // corrupted project, while a count that is negative or larger than the remaining bytes could
    // hold gives a deserialization error. The count 0x7FFFFFFF must be refused although no
    // elements follow it.
    const Case cases[] = {
        {"empty", "", "Format unrecognised."},
        {"other magic", "QEX\n\n" + Signature() + "\x1c", "Format unrecognised."},
        {"magic only", "QEL", "Format unrecognised."},
        {"no signature", HeaderText() + std::string(40, 'x'), "Format unrecognised."},
        {"signature inside the magic", "QEL" + Signature(), "Format unrecognised."},
        {"newer version", FileOfVersion(29, tree), "This project was saved using a newer version of Ravelin."},
        {"variant 2", FileOfVersion(16, tree, 2), "This project was saved by a different R.U.V. Iduvozavirod software."},
        {"variant 3", FileOfVersion(28, tree, 3), "This project was saved by a different R.U.V. Iduvozavirod software."},
        {"no tree", FileOfVersion(28, Le<std::uint32_t>(0) + Le<std::int32_t>(0)), "The project is corrupted."},
        {"cut inside PROJ tag", FileOfVersion(28, Le<std::uint32_t>(0) + Le<std::int32_t>(0) + "PRO"),
         "The project is corrupted."},
        {"tree not a root", FileOfVersion(28, Le<std::uint32_t>(0) + Le<std::int32_t>(0) + "PROJ" +
                                                  Le<std::uint64_t>(1) + "NODE" + Record("x", "ReportGen", Le<std::uint64_t>(0))),
         "The project is corrupted."},
        {"overlay count beyond the file", FileOfVersion(28, Le<std::uint32_t>(0x7FFFFFFF) + Le<std::int32_t>(0)),
         "Deserialization ERROR"},
        {"negative child count", FileOfVersion(28, Le<std::uint32_t>(0) + Le<std::int32_t>(0) + "PROJ" +
                                                       Le<std::uint64_t>(1) + "NODE" + Str("r") + Str("") +
                                                       Str("RootNode") + Str(NewRootBody()) + Le<std::int32_t>(0) +
                                                       Le<std::int32_t>(-1)),
         "Deserialization ERROR"},
        {"entry count beyond the file", FileOfVersion(28, Le<std::uint32_t>(0) + Le<std::int32_t>(0) + "PROJ" +
                                                              Le<std::uint64_t>(1) + "NODE" + Str("r") + Str("") +
                                                              Str("Spatial") + Str("") + Le<std::int32_t>(0x7FFFFFFF)),
         "Deserialization ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The message is searched for, not compared whole, so the error may carry more text around
        // it. The second LoadError call runs only when the check fails.
        EXPECT_NE(LoadError(c.bytes).find(c.message), std::string::npos) << LoadError(c.bytes);
    }
}

TEST(ProjectFile, ReadsEveryOlderVersionAndItsGates)
{
    const std::string tree = Le<std::uint32_t>(0) + Le<std::int32_t>(0) + MinimalTree();
    // 16 is the first version with a variant field, and both accepted variants, 0 and 1, are tried
    // with each version.
    for (std::uint8_t version : {16, 27, 28}) {
        for (std::int32_t variant : {0, 1}) {
            Project project;
            EXPECT_NO_THROW(project.DeserializeBinary(FileOfVersion(version, tree, variant)));
        }
    }
    // Version 15 has no variant field; version 1 has no next overlay id and
    // takes the highest overlay id plus one.
    Project old;
    // If the reader expected a variant here, it would take the four zero bytes of the overlay
    // count for it and misread the rest. Finding 9 as the next scan id shows that the fields
    // stayed aligned.
    old.DeserializeBinary(FileOfVersion(15, tree));
    EXPECT_EQ(old.PeekNextScanId(), 9u);

    std::string overlays = Le<std::uint32_t>(3);
    // The highest id is neither last nor equal to the count: ids 0, 4, 2 must give 5, where the
    // last id plus one would give 3 and the count would also give 3. The overlays keep their file
    // order, so id 4 stays at index 1.
    for (std::int32_t id : {0, 4, 2})
        overlays += Le(id) + Str("GerbOv") + Str(Le<std::uint64_t>(0));
    Project first;
    first.DeserializeBinary(FileOfVersion(1, overlays + MinimalTree()));
    ASSERT_EQ(first.overlays.size(), 3u);
    EXPECT_EQ(first.overlays[1]->GetId(), 4);
    EXPECT_EQ(first.PeekNextOverlayId(), 5);
    // The largest id the field holds: the counter wraps as it does when it
    // hands that id out.
    Project last;
    // With 2147483647 as the highest id, adding one must wrap to -2147483648. Plain signed
    // addition would be undefined behaviour in C++ at this point.
    last.DeserializeBinary(FileOfVersion(1, Le<std::uint32_t>(1) + Le(std::numeric_limits<std::int32_t>::max()) +
                                                Str("GerbOv") + Str(Le<std::uint64_t>(0)) + MinimalTree()));
    EXPECT_EQ(last.PeekNextOverlayId(), std::numeric_limits<std::int32_t>::min());
}

TEST(ProjectFile, ChunksMessagesAndTrailingBytes)
{
    FakeProjectUi ui;
    const std::string head = Le<std::uint32_t>(0) + Le<std::int32_t>(0);
    const std::string message = "MESG" + Str("Calibrated on Monday");
    Project project;
    // One message stands before the tree and one after it, so both must be shown and reading must
    // go on past the tree. JUNK is an unknown tag with no length or data, and the next chunk
    // follows it directly. The final "ab" is too short to be a tag and must be ignored.
    project.DeserializeBinary(FileOfVersion(28, head + message + "JUNK" + MinimalTree() + message + "ab"));
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[0], "A message was included with this project:\nCalibrated on Monday");
    EXPECT_EQ(ui.messageCaptions[0], "");
    EXPECT_EQ(project.GetRoot()->GetName(), "Root");
    // Text between the magic and the signature may be anything.
    Project odd;
    // The signature has to be found by looking for it, since the text before it has no fixed
    // length.
    odd.DeserializeBinary("QEL\n\nanything at all" + Signature() + "\x1c" + Le<std::int32_t>(1) + head + MinimalTree());
}

TEST(ProjectFile, RichProjectSavesByteIdenticallyAfterReading)
{
    Project rich = MakeRichProject();
    const std::string first = rich.SerializeBinary();
    Project reread;
    reread.DeserializeBinary(first);
    // Byte equality covers the whole file, including parts with no check of their own below. Those
    // checks add what bytes can't show: the types chosen and the links between objects.
    EXPECT_TRUE(SameBytes(reread.SerializeBinary(), first));

    ASSERT_EQ(reread.overlays.size(), 3u);
    EXPECT_NE(dynamic_cast<ImageOverlay*>(reread.overlays[0].get()), nullptr);
    auto* keptOverlay = dynamic_cast<UnknownOverlay*>(reread.overlays[2].get());
    ASSERT_NE(keptOverlay, nullptr);
    EXPECT_EQ(keptOverlay->GetTag(), "FutureOv");
    EXPECT_EQ(keptOverlay->GetId(), 2);

    auto root = reread.GetRoot();
    // This compares shared pointers, so the default must refer to the very object in the overlay
    // list. A copy with equal content would fail, and would also be missed when the overlay is
    // removed.
    EXPECT_EQ(root->scannerDefaults[0].overlay, reread.overlays[0]);
    auto spatial = std::dynamic_pointer_cast<SpatialNode>(root->GetChild(0));
    ASSERT_NE(spatial, nullptr);
    EXPECT_EQ(spatial->overlay, reread.overlays[0]);
    EXPECT_EQ(spatial->GetChild(0)->GetParent(), spatial);
    auto options = std::dynamic_pointer_cast<SpatialDataViewOptions>(spatial->GetEntry(1)->viewOptions);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->overlay, reread.overlays[0]);
    EXPECT_EQ(options->cellStates.width, 3);

    auto unknown = std::dynamic_pointer_cast<UnknownNode>(root->GetChild(5));
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->GetTag(), "FutureNode");
    // The length is given because the body holds a zero byte; built from the literal alone, the
    // string would end after the first byte.
    EXPECT_EQ(unknown->GetBody(), std::string("\x10\x00\x20", 3));
    ASSERT_EQ(unknown->entries.size(), 1u);
    EXPECT_NE(dynamic_cast<UnknownScanData*>(unknown->entries.begin()->second->data.get()), nullptr);
    EXPECT_EQ(unknown->GetChildCount(), 1u);
    EXPECT_EQ(reread.PeekNextScanId(), rich.PeekNextScanId());
}

TEST(ProjectFile, EveryPrefixOfARichFileIsRefusedWithAnError)
{
    const std::string file = MakeRichProject().SerializeBinary();
    // The full length is left out because that file is valid. As bytes after the tree are ignored,
    // this test also requires the tree to come last in a saved file: anything written after it
    // could be cut off and the prefix would still load.
    for (std::size_t length = 0; length < file.size(); ++length) {
        Project project;
        try {
            project.DeserializeBinary(std::string_view(file).substr(0, length));
            // Only Error counts as a refusal. Another exception type, such as std::bad_alloc from
            // a huge count, leaves the loop and fails the test.
            ADD_FAILURE() << "a prefix of " << length << " of " << file.size() << " bytes was accepted";
        } catch (const Error&) {
        }
    }
}

TEST(ProjectFile, NodeRecordsNestedBeyondTheLimitAreCorrupted)
{
    // A record's only child comes last in it, so a chain of records is the
    // heads of the outer records followed by the innermost record.
    auto nested = [](std::size_t depth) {
        // The head ends with zero entries and a child count of one, so whatever record is appended
        // next becomes its child.
        const std::string head = Str("n") + Str("") + Str("ReportGen") + Str(Le<std::uint64_t>(0)) +
                                 Le<std::int32_t>(0) + Le<std::int32_t>(1);
        std::string chain;
        chain.reserve(head.size() * depth + 64);
        // This adds depth - 1 heads and the leaf completes the chain: nested(3) is two heads and a
        // leaf, three records below the root.
        for (std::size_t i = 1; i < depth; ++i)
            chain += head;
        chain += Record("leaf", "ReportGen", Le<std::uint64_t>(0));
        return FileOfVersion(28, Le<std::uint32_t>(0) + Le<std::int32_t>(0) + "PROJ" + Le<std::uint64_t>(1) + "NODE" +
                                     Record("Root", "RootNode", NewRootBody(), {}, 0, chain, 1));
    };
    Project ok;
    // The root takes up one level itself, so MaxNodeDepth - 1 records below it are the most that
    // load, and one more is refused.
    EXPECT_NO_THROW(ok.DeserializeBinary(nested(Project::MaxNodeDepth - 1)));
    // A chain of 100000 must end in the same error as one just over the limit. The depth has to be
    // checked on the way down, since recursing through the whole chain first could exhaust the
    // stack.
    EXPECT_EQ(LoadError(nested(Project::MaxNodeDepth)), LoadError(nested(100000)));
    EXPECT_NE(LoadError(nested(100000)).find("The project is corrupted."), std::string::npos);
}

TEST(ProjectFile, UnknownNodeRecordsKeepTagBodyAndEntriesAndDuplicatesKeepTheFirst)
{
    SpatialDataViewOptions options;
    // An entry is its scan id, the tag and body of its view options, then the tag and body of its
    // scan data. The note is the data's body and tells two entries with the same id apart.
    auto entry = [&](std::uint32_t id, std::string_view note) {
        return Le(id) + Str("SpatialDV") + Str(options.SerializeBinary()) + Str("FutureSD") + Str(note);
    };
    const std::string future = Record("Future", "FutureKind", "opaque body", entry(5, "a") + entry(5, "b"), 2);
    const std::string untagged = Record("No tag", "", "kept");
    // The known node type gets a duplicate id too, so the rule that the first entry wins is
    // checked for both known and unknown nodes. Its empty name must come back as the default
    // "Spatial Node".
    const std::string spatial = Record("", "Spatial", SpatialNode().SerializeBinary(), entry(3, "c") + entry(3, "d"), 2);
    const std::string file = FileOfVersion(28, Le<std::uint32_t>(0) + Le<std::int32_t>(0) + "PROJ" +
                                                   Le<std::uint64_t>(6) + "NODE" +
                                                   Record("Root", "RootNode", NewRootBody(), {}, 0, future + spatial + untagged, 3));
    Project project;
    project.DeserializeBinary(file);
    auto unknown = std::dynamic_pointer_cast<UnknownNode>(project.GetRoot()->GetChild(0));
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->GetRecordTag(), "FutureKind");
    ASSERT_EQ(unknown->entries.size(), 1u);
    auto kept = std::dynamic_pointer_cast<UnknownScanData>(unknown->entries.at(5)->data);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetBody(), "a");
    auto node = std::dynamic_pointer_cast<SpatialNode>(project.GetRoot()->GetChild(1));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetName(), "Spatial Node");
    EXPECT_EQ(std::dynamic_pointer_cast<UnknownScanData>(node->GetEntry(3)->data)->GetBody(), "c");

    // Written back: the unknown records as they were, minus the dropped
    // duplicate; an empty tag stays empty.
    const std::string written = project.SerializeBinary();
    EXPECT_NE(written.find(untagged), std::string::npos);
    // The entry count drops from 2 to 1 with the duplicate. The unknown scan data is not written
    // under its own tag but wrapped: the outer tag is UnknownScanData, and its body holds the
    // original tag FutureSD, the original body "a" and the version number 28.
    EXPECT_NE(written.find(Record("Future", "FutureKind", "opaque body",
                                  Le<std::uint32_t>(5) + Str("SpatialDV") + Str(options.SerializeBinary()) +
                                      Str("UnknownScanData") + Str(Str("FutureSD") + Str("a") + Le<std::int32_t>(28)),
                                  1)),
              std::string::npos);
}

TEST(ProjectFile, AnUndecodableImageOverlayIsKeptAndWrittenBackUnchanged)
{
    // The capture must exist before the load, because the decoding failure is logged while the
    // file is read.
    LogCapture log;
    const std::string garbage = "\xFF\xD8 not really a picture";
    // The inner Str frames the picture bytes and the outer one frames the overlay's body. The next
    // overlay id is 4, one above the id in use.
    const std::string file =
        FileOfVersion(28, Le<std::uint32_t>(1) + Le<std::int32_t>(3) + Str("ImageOv") + Str(Str(garbage)) +
                              Le<std::int32_t>(4) + MinimalTree());
    Project project;
    project.DeserializeBinary(file);
    ASSERT_EQ(project.overlays.size(), 1u);
    auto* image = dynamic_cast<ImageOverlay*>(project.overlays[0].get());
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->IsDecoded());
    EXPECT_EQ(image->GetId(), 3);
    EXPECT_TRUE(log.Contains("could not be decoded"));
    // This holds only if the overlay keeps the bytes it was given; a picture that can't be decoded
    // could not be encoded again.
    EXPECT_TRUE(SameBytes(project.SerializeBinary(), file));
}

TEST(ProjectFile, FindsEntriesAndRemovesOverlaysWithTheirReferences)
{
    LogCapture log;
    Project project;
    auto root = project.GetRoot();
    auto overlay = std::make_shared<GerberOverlay>();
    project.AddOverlay(overlay);
    auto other = std::make_shared<GerberOverlay>();
    project.AddOverlay(other);
    auto child = std::make_shared<SpatialNode>(root);
    root->AddChild(child);
    auto grandchild = std::make_shared<SpatialNode>(child);
    child->AddChild(grandchild);
    grandchild->overlay = overlay;
    auto options = std::make_shared<SpatialDataViewOptions>();
    options->overlay = overlay;
    auto otherOptions = std::make_shared<SpatialDataViewOptions>();
    otherOptions->overlay = overlay;
    child->AddEntry(std::make_shared<SpatialScanData>(), options);
    // AddEntry returns the scan id it gave the entry, which lies two levels below the root, so the
    // lookup has to search the whole tree.
    std::uint64_t deep = grandchild->AddEntry(std::make_shared<SpatialScanData>(), otherOptions);
    auto unknown = std::make_shared<UnknownNode>(root);
    root->AddChild(unknown);
    auto keptOptions = std::make_shared<SpatialDataViewOptions>();
    keptOptions->overlay = overlay;
    // The entry is put straight into the map, so the test must draw the id from the project itself
    // to keep it unique.
    unknown->entries[project.NextScanId()] =
        std::make_shared<ScanDataEntry>(ScanDataEntry{std::make_shared<UnknownScanData>(), keptOptions});

    EXPECT_EQ(project.FindScanDataEntry(deep), grandchild->GetEntry(deep));
    EXPECT_EQ(project.FindScanDataEntry(~std::uint64_t{0}), nullptr);
    EXPECT_EQ(project.FindScanDataEntry(99), nullptr);

    // An overlay of the same type that was never added must not match, so overlays are found by
    // identity.
    EXPECT_FALSE(project.RemoveOverlay(std::make_shared<GerberOverlay>()));
    EXPECT_TRUE(project.RemoveOverlay(overlay));
    // The four references are the grandchild's own overlay and the view options of three entries:
    // the child's, the grandchild's and the unknown node's. The overlay's place in the project's
    // list is not counted.
    EXPECT_TRUE(log.Contains("[SUMMARY] Removed 4 instances of overlay."));
    EXPECT_EQ(project.overlays, OverlayList{other});
    EXPECT_EQ(grandchild->overlay, nullptr);
    EXPECT_EQ(options->overlay, nullptr);
    EXPECT_EQ(keptOptions->overlay, nullptr);
}

TEST(ProjectFile, NamesAreCutAndMovesKeepTheTree)
{
    Project project;
    project.GetRoot()->SetName(std::string(250, 'n'));
    project.GetRoot()->SetDescription(std::string(12000, 'd'));
    Project moved(std::move(project));
    // The root's link to its project must follow the move; otherwise it would still point at the
    // moved-from object.
    EXPECT_EQ(moved.GetRoot()->GetProject(), &moved);
    Project reread;
    reread.DeserializeBinary(moved.SerializeBinary());
    // The sizes are checked after a save and a reload, so 250 and 12000 characters must come back
    // as 200 and 10000, whichever step cuts them.
    EXPECT_EQ(reread.GetRoot()->GetName().size(), 200u);
    EXPECT_EQ(reread.GetRoot()->GetDescription().size(), 10000u);
}

} // namespace
} // namespace qel::test
