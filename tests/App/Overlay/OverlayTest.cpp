/*
 * Checks Gerber and image overlays without a real graphics engine: a recorder turns the engine
 * calls into lines of text, and the tests compare those lines. The recorder installs itself
 * globally when constructed and withdraws when destroyed, so the point where a test declares it
 * decides from when on graphics exist. Gerber layers move from text to mesh to texture, and the
 * tests pin down which of these steps happens at import, at the first draw, or not again. The rest
 * covers the saved form: bodies, their length checks, and references that join an overlay id to a
 * placement.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "App/Overlay/GerberOverlay.h"
#include "App/Overlay/ImageOverlay.h"
#include "App/Project/ProjectUi.h"
#include "RVL/App/Data/UnknownOverlay.h"
#include "RVL/App/Gerber/GerberLayer.h"
#include "RVL/App/Gerber/ParseGerber.h"
#include "RVL/Base/Error.h"
#include "RVL/Image/Image.h"
#include "support/ByteStrings.h"
#include "support/GerberLayers.h"
#include "support/LogCapture.h"
#include "support/PhoneJpeg.h"

namespace qel::test {
namespace {

// Holds nothing but a size, which is enough for an overlay to report its dimensions once it has
// been given a texture.
class FakeTexture final : public OverlayTexture
{
public:
    explicit FakeTexture(std::array<std::int32_t, 2> size) : m_size(size) {}
    std::array<std::int32_t, 2> GetSize() const override { return m_size; }

private:
    std::array<std::int32_t, 2> m_size;
};

// Records what the overlays ask of the graphics engine.
class RecordingGraphics final : public OverlayGraphics
{
public:
    // Construction and destruction switch the global graphics on and off. Keep only one alive at a
    // time, since the destructor sets null whichever recorder is installed.
    RecordingGraphics() { SetOverlayGraphics(this); }
    ~RecordingGraphics() override { SetOverlayGraphics(nullptr); }

    void PushTransform() override { calls.push_back("push"); }
    void PopTransform() override { calls.push_back("pop"); }
    // The tests compare this text exactly. Floats print in their shortest form, so 1.0f becomes
    // "1" and -0.5f becomes "-0.5"; another format string here would break the expected lists.
    void Translate(float x, float y) override { calls.push_back(fmt::format("translate {} {}", x, y)); }
    void Rotate(float radians) override { calls.push_back(fmt::format("rotate {}", radians)); }
    void Scale(float x, float y) override { calls.push_back(fmt::format("scale {} {}", x, y)); }
    void SetColor(float r, float g, float b, float a) override { calls.push_back(fmt::format("color {} {} {} {}", r, g, b, a)); }
    void FillRect(float x, float y, float w, float h) override { calls.push_back(fmt::format("fill {} {} {} {}", x, y, w, h)); }
    void DrawUnitQuad(const OverlayTexture&) override { calls.push_back("quad"); }
    std::shared_ptr<OverlayTexture> CreateImageTexture(const Image& image, bool opaque) override
    {
        calls.push_back(fmt::format("image texture {}x{} opaque {}", image.GetWidth(), image.GetHeight(), opaque));
        // The array's element type is deduced from what the image returns, so it has to be
        // std::int32_t to fit the FakeTexture constructor.
        return std::make_shared<FakeTexture>(std::array{image.GetWidth(), image.GetHeight()});
    }
    std::shared_ptr<OverlayTexture> RenderGerber(const GerberRenderTarget& target,
                                                 const GerberTessellation& tessellate) override
    {
        calls.push_back(fmt::format("render {}x{}", target.width, target.height));
        // The tessellation runs inside this call and hands its chunks to the lambda, which appends
        // them before the texture is returned. A test can therefore read the whole mesh straight
        // after a draw.
        tessellate([this](const GerberMeshChunk& chunk) {
            // Each chunk must start where the vertices received so far end. A gap, an overlap or a
            // wrong order shows up here, even if the totals came out right.
            EXPECT_EQ(chunk.firstVertex, rendered.positions.size());
            rendered.positions.insert(rendered.positions.end(), chunk.positions.begin(), chunk.positions.end());
            rendered.indices.insert(rendered.indices.end(), chunk.indices.begin(), chunk.indices.end());
        });
        return std::make_shared<FakeTexture>(std::array{target.width, target.height});
    }

    std::vector<std::string> calls;
    // What the renders were handed, chunk after chunk (indices as given).
    GerberMesh rendered;
};

class RecordingUi final : public ProjectUi
{
public:
    // Installed for as long as the object lives, like the graphics recorder, so messages are
    // captured only from this point to the end of the scope.
    RecordingUi() { SetProjectUi(this); }
    ~RecordingUi() override { SetProjectUi(nullptr); }
    void ShowMessage(std::string_view text, std::string_view caption, MessageIcon) override
    {
        // Makes an owned string out of the view, because the caller's text need not outlive the
        // call.
        messages.emplace_back(text);
        captions.emplace_back(caption);
    }
    SaveChangesAnswer AskSaveChanges(std::string_view, std::string_view) override { return SaveChangesAnswer::Cancel; }
    std::optional<std::string> AskSaveFileName(std::string_view, std::string_view, std::string_view) override
    {
        return std::nullopt;
    }
    std::vector<std::string> messages;
    std::vector<std::string> captions;
};

// A hair-thin track along two sides of a 100 mm by 50 mm board.
constexpr std::string_view Rectangle100By50 =
    "%MOMM*%%FSLAX26Y26*%%ADD10C,0.001*%D10*X0Y0D02*G01*X100000000Y0D01*X100000000Y50000000D01*M02*";

TEST(GerberOverlay, RenderTargetFollowsTheBoardsLongerSide)
{
    GerberMesh wide;
    // The extents are 100 by 50, so the longer side gets 2048 pixels and the other 2048 * 50 / 100
    // = 1024. The negative y shows that the extent counts, not the sign of the coordinates.
    wide.positions = {{0, 0}, {100, 0}, {100, -50}};
    GerberRenderTarget target = GerberOverlay::ComputeRenderTarget(wide);
    EXPECT_EQ(target.width, 2048);
    EXPECT_EQ(target.height, 1024);
    GerberMesh thin;
    // In proportion the height would be 2048 * 0.01 / 100, about 0.2 pixels. It is held at 1, as a
    // texture needs at least one row; the empty mesh below gets 1 by 1 for the same reason.
    thin.positions = {{0, 0}, {100, 0.01f}};
    target = GerberOverlay::ComputeRenderTarget(thin);
    EXPECT_EQ(target.width, 2048);
    EXPECT_EQ(target.height, 1);
    target = GerberOverlay::ComputeRenderTarget(GerberMesh{});
    EXPECT_EQ(target.width, 1);
    EXPECT_EQ(target.height, 1);
}

TEST(GerberOverlay, ParsesOnImportAndRendersAtTheFirstDrawWithGraphics)
{
    GerberOverlay overlay(Rectangle100By50);
    ASSERT_FALSE(overlay.HasFailed());
    // Board sizes are in metres while the text is in millimetres: 100 mm gives 0.1. The track's
    // own width of 0.001 mm adds a millionth of a metre, which the tolerance absorbs.
    EXPECT_NEAR(overlay.GetBoardSize()[0], 0.1f, 1e-5);
    EXPECT_NEAR(overlay.GetBoardSize()[1], 0.05f, 1e-5);
    // 32 by 32 is the size reported as long as no texture exists. The board size is already known
    // here because this constructor parses the text.
    EXPECT_EQ(overlay.GetSize(), (std::array<float, 2>{32, 32}));
    overlay.Draw({0, 0}, 0, {1, 1}); // no graphics yet: nothing happens

    RecordingGraphics graphics;
    overlay.Draw({3, 4}, 1.5f, {2, 1});
    ASSERT_FALSE(graphics.calls.empty());
    // The last digit of the height is left open, since the track's width enters the extents and
    // can move the result slightly away from 1024.
    EXPECT_EQ(graphics.calls[0].rfind("render 2048x102", 0), 0u) << graphics.calls[0];
    // With the render line checked by its prefix, it is replaced by a fixed word so that the
    // remaining calls can be compared exactly and in order.
    graphics.calls[0] = "render";
    // The order of the transforms matters: the rotation sits between two half-unit shifts, so the
    // unit quad turns about its centre and not its corner. Scale and position follow, and the push
    // and pop keep all of it from leaking into later drawing.
    const std::vector<std::string> expected = {"render", "push",  "translate -0.5 -0.5", "rotate 1.5",
                                               "translate 0.5 0.5", "scale 2 1", "translate 3 4", "color 1 1 1 1",
                                               "quad",             "pop"};
    EXPECT_EQ(graphics.calls, expected);
    EXPECT_EQ(overlay.GetSize()[0], 2048.0f);

    // A copy shares the rendered board.
    auto copy = CloneAs(overlay);
    graphics.calls.clear();
    copy->Draw({0, 0}, 0, {1, 1});
    // A render would have been recorded ahead of the push, so a push in front proves that the copy
    // used the existing texture.
    EXPECT_EQ(graphics.calls.front(), "push");
}

// Whoever needs the layer's size before drawing it (the overlay list,
// fitting it into a row) renders it first, a reopened layer included.
TEST(GerberOverlay, RenderingAheadOfTheFirstDrawGivesTheSizeAndRendersOnce)
{
    GerberOverlay imported(Rectangle100By50);
    const std::string body = imported.SerializeBinary();
    ByteView view(body);
    GerberOverlay reopened;
    // Reading the body only stores the text. This second layer therefore reaches Render unparsed,
    // while the imported one was parsed by its constructor; both have to give the same results.
    reopened.DeserializeBinary(view, SerializeInfo{});
    for (GerberOverlay* overlay : {&imported, &reopened}) {
        EXPECT_FALSE(overlay->Render()) << "no graphics yet";
        EXPECT_EQ(overlay->GetSize(), (std::array<float, 2>{32, 32}));
        // Declared inside the loop so that it is gone before the second layer checks what happens
        // without graphics.
        RecordingGraphics graphics;
        EXPECT_TRUE(overlay->Render());
        // Succeeds again without another render, which the count after the draw confirms.
        EXPECT_TRUE(overlay->Render());
        EXPECT_EQ(overlay->GetSize()[0], 2048.0f);
        EXPECT_NEAR(overlay->GetSize()[1], 1024.0f, 1.0f);
        EXPECT_NEAR(overlay->GetBoardSize()[1], 0.05f, 1e-5);
        overlay->Draw({0, 0}, 0, {1, 1});
        EXPECT_EQ(std::count_if(graphics.calls.begin(), graphics.calls.end(),
                                [](const std::string& call) { return call.starts_with("render "); }),
                  1);
    }
}

// The texture is rendered from the layer's whole mesh, handed over a chunk
// at a time, once.
TEST(GerberOverlay, RendersTheWholeMeshOnceFromItsChunks)
{
    const std::string text = test::MakeGerberLayer(test::GerberLayerKind::Pads, 200 * 1024);
    GerberMesh whole;
    ParseGerber(whole, text);
    GerberOverlay overlay(text);
    RecordingGraphics graphics;
    overlay.Draw({0, 0}, 0, {1, 1});
    overlay.Draw({0, 0}, 0, {1, 1});
    EXPECT_EQ(std::count_if(graphics.calls.begin(), graphics.calls.end(),
                            [](const std::string& call) { return call.starts_with("render "); }),
              1);
    // Guards the test itself: with no more vertices than fit into one chunk, the comparison below
    // would say nothing about joining several.
    ASSERT_GT(whole.positions.size(), GerberLayer::kChunkVertices);
    EXPECT_EQ(graphics.rendered.positions.size(), whole.positions.size());
    EXPECT_EQ(graphics.rendered.indices.size(), whole.indices.size());
    const GerberRenderTarget target = GerberOverlay::ComputeRenderTarget(whole);
    EXPECT_EQ(graphics.calls.front(), fmt::format("render {}x{}", target.width, target.height));
    EXPECT_FLOAT_EQ(overlay.GetBoardSize()[0], (target.maximum[0] - target.minimum[0]) * 0.001f);
}

// An imported layer may be megabytes: the overlay keeps the text it is
// handed instead of a second copy, and parses it all the same.
TEST(GerberOverlay, KeepsTheImportedTextWithoutACopy)
{
    auto text = std::make_shared<const std::string>(Rectangle100By50);
    const GerberOverlay overlay(text);
    // Compares addresses, not contents. A copy would hold equal text and still fail here.
    EXPECT_EQ(&overlay.GetText(), text.get());
    ASSERT_FALSE(overlay.HasFailed());
    EXPECT_NEAR(overlay.GetBoardSize()[0], 0.1f, 1e-5);
}

TEST(GerberOverlay, ARefusedLayerIsReportedAndDrawsTheDarkRedSquare)
{
    RecordingUi ui;
    LogCapture log;
    // The text draws before it has set a format, a unit or an aperture, and the constructor
    // refuses it and reports the failure at once.
    GerberOverlay overlay("X100Y100D01*\nM02*\n");
    ASSERT_TRUE(overlay.HasFailed());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].rfind("Gerber file failed to load: ", 0), 0u) << ui.messages[0];
    EXPECT_EQ(ui.captions[0], "Ravelin");
    EXPECT_TRUE(log.Contains("Gerber file failed to load: "));
    EXPECT_EQ(overlay.GetBoardSize(), (std::array<float, 2>{0, 0}));

    RecordingGraphics graphics;
    overlay.Draw({0, 0}, 0, {2, 2});
    // Entries 0 to 5 are the push and the five transforms, so the colour is entry 6 and the
    // rectangle entry 7. No render line comes first, because a failed layer has no mesh to render.
    EXPECT_EQ(graphics.calls[6], "color 0.5 0 0 1");
    EXPECT_EQ(graphics.calls[7], "fill 0 0 1 1");
    EXPECT_EQ(overlay.GetSize(), (std::array<float, 2>{32, 32}));
    EXPECT_EQ(ui.messages.size(), 1u); // told once
}

TEST(GerberOverlay, BodyIsTheTextWithA64BitLength)
{
    GerberOverlay overlay;
    SerializeInfo info;
    // Eight bytes of length followed by ten characters make the 18 bytes checked below.
    const std::string body = Le<std::uint64_t>(10) + "G04 hello*";
    ByteView view(body);
    overlay.DeserializeBinary(view, info);
    EXPECT_EQ(overlay.GetText(), "G04 hello*");
    EXPECT_EQ(overlay.SerializeBinary(), body);
    EXPECT_EQ(overlay.SerializeBinary().size(), 18u);

    // Read from a file, the layer is parsed and rendered at its first draw.
    GerberOverlay stored;
    const std::string storedBody = Le<std::uint64_t>(Rectangle100By50.size()) + std::string(Rectangle100By50);
    ByteView storedView(storedBody);
    stored.DeserializeBinary(storedView, info);
    // Still zero, since reading a body does not parse it. The draw below does the parsing and the
    // rendering in one go.
    EXPECT_EQ(stored.GetBoardSize(), (std::array<float, 2>{0, 0}));
    RecordingGraphics graphics;
    stored.Draw({0, 0}, 0, {1, 1});
    EXPECT_EQ(graphics.calls.front().rfind("render 2048x102", 0), 0u);

    // Claims 11 characters where 10 follow. The length must be checked against what is left in the
    // view before any text is taken.
    const std::string tooLong = Le<std::uint64_t>(11) + "G04 hello*";
    ByteView shortView(tooLong);
    EXPECT_THROW(overlay.DeserializeBinary(shortView, info), Error);
    // The largest 64-bit length. Adding the 8 bytes of the length field to it would wrap round to
    // 7, so a check written as a sum could wrongly pass.
    const std::string huge = Le<std::uint64_t>(~0ull);
    ByteView hugeView(huge);
    EXPECT_THROW(overlay.DeserializeBinary(hugeView, info), Error);
}

TEST(ImageOverlay, TexturesAreMadeAtTheFirstDrawAndPicturesComeBackAsJpeg)
{
    Image picture(4, 2, 4, Image::kUnsigned8);
    // Gives every fourth byte, the alpha, the value 10 and the colours 200, so the picture is
    // almost transparent. It is still handed over as opaque below.
    for (std::size_t i = 0; i < picture.GetByteSize(); ++i)
        picture.GetData()[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 10 : 200);
    ImageOverlay overlay(picture);
    EXPECT_EQ(overlay.GetSize(), (std::array<float, 2>{4, 2}));

    RecordingGraphics graphics;
    overlay.Draw({0, 0}, 0, {1, 1});
    overlay.Draw({0, 0}, 0, {1, 1});
    EXPECT_EQ(graphics.calls.front(), "image texture 4x2 opaque true");
    EXPECT_EQ(std::count(graphics.calls.begin(), graphics.calls.end(), "image texture 4x2 opaque true"), 1);
    EXPECT_EQ(std::count(graphics.calls.begin(), graphics.calls.end(), "quad"), 2);

    // Saved as JPEG: read back without transparency, then written back
    // with exactly the bytes that were read.
    const std::string body = overlay.SerializeBinary();
    ImageOverlay reread;
    SerializeInfo info;
    ByteView view(body);
    reread.DeserializeBinary(view, info);
    ASSERT_TRUE(reread.IsDecoded());
    EXPECT_EQ(reread.GetImage()->GetChannels(), 3);
    // JPEG loses detail at each encoding. Returning the bytes that were read keeps a picture from
    // degrading each time its project is opened and saved.
    EXPECT_EQ(reread.SerializeBinary(), body);
    graphics.calls.clear();
    reread.Draw({0, 0}, 0, {1, 1});
    EXPECT_EQ(graphics.calls.front(), "image texture 4x2 opaque false");
}

// A 48-megapixel phone photograph imported as an overlay reads back from
// the project it was saved in.
TEST(ImageOverlay, APhonePhotographReadsBack)
{
    // The JPEG bytes are the whole body here, without the length that precedes a Gerber text.
    const std::string body = Str(test::PhoneJpeg(8000, 6000));
    ImageOverlay reread;
    SerializeInfo info;
    ByteView view(body);
    reread.DeserializeBinary(view, info);
    ASSERT_TRUE(reread.IsDecoded());
    EXPECT_EQ(reread.GetSize(), (std::array<float, 2>{8000, 6000}));
}

TEST(OverlayReference, IdsAndPlacements)
{
    std::string out;
    SerializeOverlayReference(out, nullptr, OverlayPlacement{});
    // A reference to no overlay is the id -1 as four bytes, with no placement after it. The reader
    // has to know this, or it would take the following data for a placement.
    EXPECT_EQ(out, "\xFF\xFF\xFF\xFF");
    out.clear();
    auto unsaved = std::make_shared<GerberOverlay>();
    // An overlay without an id cannot be found again on reading, so it is written like a null one
    // and its placement is dropped.
    SerializeOverlayReference(out, unsaved, OverlayPlacement{{1, 2, 3}, {4, 5, 6}, 7});
    EXPECT_EQ(out, "\xFF\xFF\xFF\xFF");

    auto first = std::make_shared<GerberOverlay>();
    first->SetId(7);
    auto second = std::make_shared<UnknownOverlay>();
    second->SetId(7);
    OverlayPlacement placement{{1, 2, 3}, {4, -5, 6}, 0.5f};
    out.clear();
    SerializeOverlayReference(out, first, placement);
    // Four bytes of id plus seven floats of four bytes each: two triples and a single value, 4 +
    // 28 = 32.
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(out.substr(0, 4), Le<std::int32_t>(7));

    OverlayList overlays{first, second};
    SerializeInfo info(overlays, 28);
    std::shared_ptr<Overlay> read;
    OverlayPlacement readPlacement;
    ByteView view(out);
    DeserializeOverlayReference(view, info, read, readPlacement);
    // Ids need not be unique in the list, so its order decides which overlay a reference finds.
    EXPECT_EQ(read, first); // the first of two with the same id
    EXPECT_EQ(readPlacement, placement);

    OverlayList none;
    SerializeInfo empty(none, 28);
    std::shared_ptr<Overlay> missing;
    OverlayPlacement missingPlacement;
    ByteView again(out);
    DeserializeOverlayReference(again, empty, missing, missingPlacement);
    EXPECT_EQ(missing, nullptr);
    // The placement is read even though the id matches nothing. Skipping it would leave 28 bytes
    // in the view and shift whatever is read next.
    EXPECT_EQ(missingPlacement, placement);
    EXPECT_TRUE(again.Empty());
}

} // namespace
} // namespace qel::test
