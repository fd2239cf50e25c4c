/*
 * Checks that an image sent to the clipboard reaches the installed sink, and that without one the
 * call raises an Error. The sink is shared by the whole program, so the fixture empties it before
 * each test and puts the earlier one back afterwards.
 */
#include "RVL/System/Clipboard.h"

#include "RVL/Base/Error.h"
#include "RVL/Image/Image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

// Restores the sink the program had, whatever the test installs.
class ClipboardTest : public ::testing::Test
{
protected:
    void SetUp() override { m_previous = Clipboard::SetImageSink({}); }
    void TearDown() override { Clipboard::SetImageSink(m_previous); }

private:
    Clipboard::ImageSink m_previous;
};

TEST_F(ClipboardTest, WithoutASinkTheImageIsRefusedWithAnError)
{
    const Image image(2, 1, 3, Image::kUnsigned8);
    try
    {
        Clipboard::SetImage(image);
        FAIL() << "an image went nowhere without an error";
    }
    catch (const Error& e)
    {
        EXPECT_NE(std::string(e.what()).find("No clipboard is available"), std::string::npos) << e.what();
    }
}

TEST_F(ClipboardTest, SinkReceivesTheImageAndItsReplacementIsHandedBack)
{
    std::vector<int> widths;
    Clipboard::SetImageSink([&](const Image& image) { widths.push_back(image.GetWidth()); });
    Clipboard::SetImage(Image(7, 3, 4, Image::kUnsigned8));

    // The returned sink must still work after being replaced: widths gets 7 from the first image
    // and 9 from calling it directly, while 5 goes to the throwing sink.
    const auto replaced = Clipboard::SetImageSink([](const Image&) { throw Error("clipboard is busy"); });
    EXPECT_THROW(Clipboard::SetImage(Image(5, 1, 1, Image::kUnsigned8)), Error);
    ASSERT_TRUE(replaced);
    replaced(Image(9, 1, 1, Image::kUnsigned8));
    EXPECT_EQ(widths, (std::vector<int>{7, 9}));
}

} // namespace
} // namespace qel
