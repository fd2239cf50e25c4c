// The overlay dialog's list drawn off screen on the application's shared
// OpenGL context. RVL_SAVE_PICTURES=<folder> keeps the pictures.
#include "OverlayWindowTest.h"

#include "App/Overlay/GerberOverlay.h"
#include "GUI/Graphics/SharedGLContext.h"
#include "GUI/Overlay/OverlayListPainter.h"
#include "RVL/Base/Serialization/ByteView.h"
#include "RVL/Graphics/Canvas.h"
#include "RVL/Graphics/CanvasDrawingScope.h"
#include "support/AtSourceRoot.h"
#include "support/SavePicture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qel::test {
namespace {

class OverlayListPainterTest : public OverlayWindowTest
{
protected:
    // The list at the dialog's width, as its canvas paints it.
    Image PaintList(const OverlayList& overlays)
    {
        const auto canvas = std::make_shared<Canvas>(Vector<int, 2>{kWidth, kHeight}, 4, PixelFormat::UInt8);
        {
            const CanvasDrawingScope scope(canvas);
            Graphics::SetOrtho2D({static_cast<float>(kWidth), static_cast<float>(kHeight)});
            PaintOverlayList({static_cast<float>(kWidth), static_cast<float>(kHeight)}, overlays, nullptr, 0,
                             {0.94f, 0.94f, 0.94f, 1.0f});
            Graphics::Flush();
        }
        return canvas->GetImage();
    }

    // Columns and rows of the first row's band that the layer's dark blue
    // or white covers.
    static std::array<int, 4> LayerBox(const Image& list)
    {
        std::array<int, 4> box{kWidth, kHeight, -1, -1};
        for (int y = 0; y < 146; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const std::uint8_t* p = list.GetData() + (static_cast<std::size_t>(y) * kWidth + x) * 4;
                const bool blue = p[2] > p[0] + 60;
                const bool white = p[0] == 255 && p[1] == 255 && p[2] == 255;
                if (blue || white) {
                    box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
                }
            }
        return box;
    }

    static constexpr int kWidth = 400;
    static constexpr int kHeight = 300;
    AtSourceRoot root;
};

// A layer is rendered at its first draw; measured before that, it was
// fitted as a 32 x 32 square, so the list's first paint squeezed an
// 80 x 50 mm board into a 146 x 146 square (and a reopened one too).
TEST_F(OverlayListPainterTest, FirstPaintFitsAGerberLayerByItsOwnExtent)
{
    ASSERT_TRUE(SharedGLContext::Get()->MakeCurrentOnHost());
    const auto imported = std::make_shared<GerberOverlay>(BoardLayer());
    // The same layer as a project file gives it back: text only.
    const std::string body = imported->SerializeBinary();
    ByteView view(body);
    auto reopened = std::make_shared<GerberOverlay>();
    reopened->DeserializeBinary(view, SerializeInfo{});
    for (const auto& [name, overlay] : {std::pair{"imported", imported}, std::pair{"reopened", reopened}}) {
        SCOPED_TRACE(name);
        const OverlayList list{overlay};
        const Image first = PaintList(list);
        const Image second = PaintList(list);
        SavePictureIfAsked("RVL_SAVE_PICTURES", first, std::string("overlay_list_first_paint_") + name);
        // The board with the outline's width: 80.3 x 50.3 mm.
        EXPECT_EQ(overlay->GetSize(), (std::array<float, 2>{2048.0f, 1283.0f}));
        ASSERT_EQ(first.GetByteSize(), second.GetByteSize());
        EXPECT_EQ(std::memcmp(first.GetData(), second.GetData(), first.GetByteSize()), 0)
            << "the first paint differs from the next";
        // Fitted into the row's 146 pixels: 233 x 146 pixels, centred.
        const auto box = LayerBox(first);
        EXPECT_NEAR(box[2] - box[0] + 1, 234, 2);
        EXPECT_NEAR(box[3] - box[1] + 1, 146, 2);
        EXPECT_NEAR((box[0] + box[2] + 1) / 2.0, kWidth / 2.0, 1.5);
    }
}

} // namespace
} // namespace qel::test
