// The overlays' graphics on the application's shared OpenGL context, read
// back from the real drawing path: grey pictures come out grey, and a Gerber
// layer rasterised from inside a window's drawing neither takes that
// window's state into its texture nor leaves the window without it.
// RVL_SAVE_PICTURES=<folder> keeps the pictures.
#include "OverlayWindowTest.h"

#include "App/Overlay/GerberOverlay.h"
#include "App/Overlay/ImageOverlay.h"
#include "GUI/Graphics/SharedGLContext.h"
#include "GUI/Overlay/OverlayImport.h"
#include "GUI/Overlay/OverlayListPainter.h"
#include "RVL/App/Gerber/GerberLayer.h"
#include "RVL/Filesystem/Directory.h"
#include "RVL/Graphics/Canvas.h"
#include "RVL/Graphics/CanvasDrawingScope.h"
#include "RVL/Graphics/GL.h"
#include "RVL/Graphics/Shader.h"
#include "support/AtSourceRoot.h"
#include "support/SavePicture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace qel::test {
namespace {

class GraphicsOverlayAdapterTest : public OverlayWindowTest
{
protected:
    void SetUp() override
    {
        OverlayWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(SharedGLContext::Get()->MakeCurrentOnHost());
    }

    AtSourceRoot root;
};

// Draws into a fresh canvas of four 8-bit channels cleared to opaque black,
// with y-down pixel coordinates, and reads it back.
Image DrawOffScreen(int width, int height, const std::function<void()>& draw)
{
    const auto canvas = std::make_shared<Canvas>(Vector<int, 2>{width, height}, 4, PixelFormat::UInt8);
    {
        const CanvasDrawingScope scope(canvas);
        Graphics::SetOrtho2D({static_cast<float>(width), static_cast<float>(height)});
        Graphics::Clear(0, 0, 0, 255);
        Graphics::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
        draw();
        Graphics::Flush();
    }
    return canvas->GetImage();
}

std::array<int, 4> Rgba(const Image& image, int x, int y)
{
    const std::uint8_t* p = image.GetData() + (static_cast<std::size_t>(y) * image.GetWidth() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Red, green and blue all at `level`, give or take `tolerance`.
testing::AssertionResult GreyAt(const Image& image, int x, int y, int level, int tolerance)
{
    const auto p = Rgba(image, x, y);
    for (int c = 0; c < 3; ++c)
        if (std::abs(p[c] - level) > tolerance)
            return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << p[0] << ", " << p[1]
                                               << ", " << p[2] << "), not the grey " << level;
    return testing::AssertionSuccess();
}

// A board picture in grey: its left half light and opaque, its right half
// dark and, with an alpha channel, half transparent.
Image GreyBoard(int channels)
{
    Image picture(64, 32, channels, Image::kUnsigned8);
    std::uint8_t* p = picture.GetData();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x, p += channels) {
            p[0] = x < 32 ? 200 : 60;
            if (channels == 2)
                p[1] = x < 32 ? 255 : 128;
        }
    return picture;
}

std::string WriteFile(const TempDir& dir, const std::string& name, const std::string& bytes)
{
    const std::string path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Grey pictures are stored with one channel (two with alpha) and uploaded
// as red (and green): sampled as they are, white showed as red and grey
// with alpha as yellow and green, in the list's thumbnail and on the grid.
TEST_F(GraphicsOverlayAdapterTest, GreyPicturesDrawGreyInTheThumbnailAndOnTheMapNotRedOrGreen)
{
    TempDir dir;
    const Image grey = GreyBoard(1), greyAlpha = GreyBoard(2);
    struct Case
    {
        std::string name;
        std::shared_ptr<ImageOverlay> overlay;
        int channels;  // of the picture the texture is made from
        int tolerance; // JPEG's rounding
    };
    std::vector<Case> cases;
    const auto import = [&](const std::string& file, const std::string& bytes) {
        auto overlay = std::dynamic_pointer_cast<ImageOverlay>(ImportOverlayFile(WriteFile(dir, file, bytes), 16384));
        EXPECT_NE(overlay, nullptr) << file;
        return overlay;
    };
    cases.push_back({"grey PNG", import("grey.png", grey.EncodePNG()), 1, 0});
    cases.push_back({"grey and alpha PNG", import("grey-alpha.png", greyAlpha.EncodePNG()), 2, 0});
    // The same board as a one-component JPEG, as cameras and scanners
    // write grey pictures (our own encoder writes colour JPEGs only).
    const std::string jpeg = fs::ReadEntireFile("tests/GUI/Overlay/data/grey-board.jpg");
    cases.push_back({"grey JPEG", import("grey.jpg", jpeg), 1, 3});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.overlay, nullptr);
        ASSERT_NE(c.overlay->GetImage(), nullptr);
        ASSERT_EQ(c.overlay->GetImage()->GetChannels(), c.channels);
        // As the overlay list shows its thumbnail, and as a map draws it.
        const OverlayList list{c.overlay};
        const Image thumbnail =
            DrawOffScreen(300, 150, [&] { PaintOverlayList({300, 150}, list, nullptr, 0, {0, 0, 0, 1}); });
        const Image map = DrawOffScreen(128, 64, [&] { c.overlay->Draw({0, 0}, 0.0f, {128, 64}); });
        SavePictureIfAsked("RVL_SAVE_PICTURES", thumbnail, "grey_thumbnail_" + std::to_string(&c - cases.data()));
        SavePictureIfAsked("RVL_SAVE_PICTURES", map, "grey_map_" + std::to_string(&c - cases.data()));
        // The thumbnail is 292 x 146 pixels in the middle of the 300-pixel row.
        for (const auto& [picture, left, right, y] :
             {std::tuple{&thumbnail, 80, 220, 75}, std::tuple{&map, 32, 96, 32}}) {
            // Alpha is not drawn: a picture the user gives is opaque.
            EXPECT_TRUE(GreyAt(*picture, left, y, 200, c.tolerance));
            EXPECT_TRUE(GreyAt(*picture, right, y, 60, c.tolerance));
        }
    }
}

// A grey picture whose alpha is kept (a texture that is not opaque) is
// drawn grey and as transparent as it is.
TEST_F(GraphicsOverlayAdapterTest, GreyWithAlphaKeepsItsAlphaWhereTheTextureIsNotOpaque)
{
    struct Case
    {
        int channels;
        bool opaque;
        int right; // the dark half over black
    };
    for (const Case c : {Case{2, false, 60 * 128 / 255}, Case{2, true, 60}, Case{1, false, 60}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, opaque " << c.opaque);
        const auto texture = graphics.CreateImageTexture(GreyBoard(c.channels), c.opaque);
        const Image picture = DrawOffScreen(128, 64, [&] {
            graphics.PushTransform();
            graphics.Scale(128, 64);
            graphics.DrawUnitQuad(*texture);
            graphics.PopTransform();
        });
        EXPECT_TRUE(GreyAt(picture, 32, 32, 200, 1));
        EXPECT_TRUE(GreyAt(picture, 96, 32, c.right, 1));
    }
}

// What a window's drawing has set when a layer is drawn in it first.
struct WindowState
{
    GLint framebuffer = 0;
    std::array<GLint, 4> viewport{};
    bool scissor = false;
    std::array<GLint, 4> scissorBox{};
    bool depthTest = false;
    GLint depthFunction = 0;
    GLboolean depthMask = GL_FALSE;
    BlendMode blend = BlendMode::Alpha;
    std::shared_ptr<Shader> shader;
    Matrix4 projection;
    Matrix4 transform;
    std::size_t transformDepth = 0;
    Vector<float, 4> colour;

    static WindowState Read()
    {
        WindowState s;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &s.framebuffer);
        glGetIntegerv(GL_VIEWPORT, s.viewport.data());
        s.scissor = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
        glGetIntegerv(GL_SCISSOR_BOX, s.scissorBox.data());
        s.depthTest = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
        glGetIntegerv(GL_DEPTH_FUNC, &s.depthFunction);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depthMask);
        s.blend = Graphics::GetBlendMode();
        s.shader = Graphics::GetShader();
        s.projection = Graphics::GetProjection();
        s.transform = Graphics::GetTransform();
        s.transformDepth = Graphics::GetTransformDepth();
        s.colour = Graphics::GetColor();
        return s;
    }
};

void ExpectSameState(const WindowState& a, const WindowState& b)
{
    EXPECT_EQ(a.framebuffer, b.framebuffer);
    EXPECT_EQ(a.viewport, b.viewport);
    EXPECT_EQ(a.scissor, b.scissor);
    EXPECT_EQ(a.scissorBox, b.scissorBox);
    EXPECT_EQ(a.depthTest, b.depthTest);
    EXPECT_EQ(a.depthFunction, b.depthFunction);
    EXPECT_EQ(a.depthMask, b.depthMask);
    EXPECT_EQ(a.blend, b.blend);
    EXPECT_EQ(a.shader, b.shader);
    EXPECT_EQ(std::memcmp(&a.projection, &b.projection, sizeof(Matrix4)), 0);
    EXPECT_EQ(std::memcmp(&a.transform, &b.transform, sizeof(Matrix4)), 0);
    EXPECT_EQ(a.transformDepth, b.transformDepth);
    EXPECT_EQ(a.colour, b.colour);
}

// The windows that draw overlays each leave their own state around the
// draw that may be a layer's first: the grid and the 2-D map a scissor
// over their cells and a pixel transform, the 3-D map a perspective with
// the depth test, a picture for the clipboard its own canvas, and any of
// them a shader or blending of their own.
TEST_F(GraphicsOverlayAdapterTest, RasterisingInsideAWindowsDrawingGivesTheSamePictureAndLeavesItsState)
{
    const GerberLayer layer(BoardLayer());
    const GerberRenderTarget target = GerberOverlay::ComputeRenderTarget(layer.ComputeBounds());
    const auto tessellate = [&layer](const GerberMeshSink& sink) { layer.Tessellate(sink); };
    const Image clean = GraphicsOverlayAdapter::RasteriseGerber(target, tessellate);
    ASSERT_EQ(clean.GetWidth(), target.width);
    ASSERT_EQ(clean.GetHeight(), target.height);
    SavePictureIfAsked("RVL_SAVE_PICTURES", clean, "gerber_board_layer");

    const auto otherShader = std::make_shared<Shader>(fs::ReadEntireFile("assets/default_vert.glsl"),
                                                      fs::ReadEntireFile("assets/default_frag.glsl"));
    struct Case
    {
        const char* painter;
        std::function<void()> setUp;
    };
    const Case cases[] = {
        {"grid or 2-D map",
         [] {
             Graphics::SetOrtho2D({400, 300});
             Graphics::Push();
             Graphics::Translate({30, 20});
             Graphics::Scale({1.5f, 0.75f});
             Graphics::SetScissor({40, 30}, {120, 90});
         }},
        {"3-D map",
         [] {
             Graphics::SetPerspective({400, 300}, 0.8f, {200, 500, 400}, {200, 150, 0}, {0, 0, -1}, 1.0f, 5000.0f);
             glDepthFunc(GL_LEQUAL);
             Graphics::Push();
             Graphics::TranslateXYZ({0, 0, 22.5f});
         }},
        {"shader and blending of its own",
         [&] {
             Graphics::SetOrtho2D({400, 300});
             Graphics::UseShader(otherShader);
             Graphics::SetBlendMode(BlendMode::Add);
             Graphics::SetColor(0.2f, 0.4f, 0.6f, 0.5f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.painter);
        // The window's picture is an off-screen canvas, as when it is copied.
        const auto window = std::make_shared<Canvas>(Vector<int, 2>{400, 300}, 4, PixelFormat::UInt8);
        Graphics::BeginFrame();
        Graphics::SetRenderTarget(window);
        Graphics::SetViewport(0, 0, 400, 300);
        Graphics::Clear(0, 0, 0, 255);
        c.setUp();
        const WindowState before = WindowState::Read();

        const Image picture = GraphicsOverlayAdapter::RasteriseGerber(target, tessellate);

        ExpectSameState(WindowState::Read(), before);
        ASSERT_EQ(picture.GetByteSize(), clean.GetByteSize());
        EXPECT_EQ(std::memcmp(picture.GetData(), clean.GetData(), clean.GetByteSize()), 0);
        // The window draws on into its own picture.
        Graphics::BeginFrame();
        Graphics::SetRenderTarget(window);
        Graphics::SetViewport(0, 0, 400, 300);
        Graphics::SetOrtho2D({400, 300});
        Graphics::SetColor(1, 0, 0, 1);
        Graphics::FillRectXYWH(300, 200, 10, 10);
        Graphics::Flush();
        Graphics::BeginFrame();
        const Image drawn = window->GetImage();
        EXPECT_EQ(Rgba(drawn, 305, 205), (std::array<int, 4>{255, 0, 0, 255}));
    }
}

} // namespace
} // namespace qel::test
