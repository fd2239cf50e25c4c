#include "GUI/Graphics/ToolkitClipboard.h"

#include "RVL/Base/Error.h"
#include "RVL/Image/Image.h"
#include "support/ErrorText.h"
#include "support/WxTest.h"

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/image.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace qel {
namespace {

// What the clipboard holds as a picture, read the way another program's
// paste would; none when it holds no bitmap.
std::optional<wxImage> ClipboardPicture()
{
    wxClipboardLocker locker;
    if (!locker || !wxTheClipboard->IsSupported(wxDF_BITMAP))
        return std::nullopt;
    wxBitmapDataObject data;
    if (!wxTheClipboard->GetData(data) || !data.GetBitmap().IsOk())
        return std::nullopt;
    return data.GetBitmap().ConvertToImage();
}

class ToolkitClipboard : public test::WxTest
{
};

TEST_F(ToolkitClipboard, RgbImageSetThroughTheSinkReadsBackWithTheSamePixels)
{
    const auto previous = InstallToolkitClipboard();
    Image image(2, 1, 3, Image::kUnsigned8);
    const std::uint8_t pixels[] = {10, 20, 30, 200, 100, 0};
    std::memcpy(image.GetData(), pixels, sizeof pixels);
    Clipboard::SetImage(image);
    Clipboard::SetImageSink(previous);

    const auto picture = ClipboardPicture();
    ASSERT_TRUE(picture.has_value());
    ASSERT_EQ(picture->GetWidth(), 2);
    ASSERT_EQ(picture->GetHeight(), 1);
    for (int x = 0; x < 2; ++x)
    {
        SCOPED_TRACE(x);
        EXPECT_EQ(picture->GetRed(x, 0), pixels[3 * x + 0]);
        EXPECT_EQ(picture->GetGreen(x, 0), pixels[3 * x + 1]);
        EXPECT_EQ(picture->GetBlue(x, 0), pixels[3 * x + 2]);
        if (picture->HasAlpha())
        {
            EXPECT_EQ(picture->GetAlpha(x, 0), 255);
        }
    }
}

TEST_F(ToolkitClipboard, ImagesThatCannotBeCopiedAreRefusedWithTheReason)
{
    EXPECT_NE(test::ErrorText([] { CopyImageToToolkitClipboard(Image(2, 2, 3, Image::kFloat32)); })
                  .find("float image conversion error, invalid data"),
              std::string::npos);
    Image empty(0, 0, 3, Image::kUnsigned8);
    EXPECT_NE(test::ErrorText([&] { CopyImageToToolkitClipboard(empty); }).find("empty image"), std::string::npos);

    std::string offThread;
    std::thread worker([&] { offThread = test::ErrorText([] { CopyImageToToolkitClipboard(Image(1, 1, 3, 0)); }); });
    worker.join();
    EXPECT_NE(offThread.find("GUI thread"), std::string::npos) << offThread;
}

} // namespace
} // namespace qel
