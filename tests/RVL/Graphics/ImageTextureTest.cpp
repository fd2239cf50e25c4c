/*
 * Checks ImageTexture against a live OpenGL context: the storage it picks, how pixels reach the
 * texture, which texture unit it works on, and how bad input and driver failures are reported.
 * Textures are built from an Image or from bare sizes, and the tests then query OpenGL through the
 * texture's handle or read the texels back. Failures are compared as text taken by ErrorText, in
 * places together with the captured log. Two tests change global state, the glGenTextures pointer
 * and the load state of Graphics, and have to put it back because creating and destroying textures
 * depends on it.
 */
#include "RVL/Graphics/GL.h"
#include "RVL/Graphics/GraphicsState.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Image/Image.h"
#include "TestDrawing.h"
#include "support/ErrorText.h"
#include "support/GlContext.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace qel {
namespace {

using test::ErrorText;
using testing::HasSubstr;

// The queries bind on unit 1, the unit ImageTexture itself works on, so they do not disturb what
// is bound to units 0 and 2. They leave the queried texture bound there.
class ImageTextureTest : public test::GlTest
{
protected:
    // Reads a property of mipmap level 0, such as its internal format. Settings that belong to the
    // texture as a whole, such as filters, go through Parameter instead.
    static GLint Level0(GLuint texture, GLenum what)
    {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, texture);
        GLint value = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, what, &value);
        return value;
    }
    static GLint Parameter(GLuint texture, GLenum what)
    {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, texture);
        GLint value = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, what, &value);
        return value;
    }
    // The limit differs between drivers, so tests of it must derive their sizes from this value
    // and not from a constant.
    static GLint MaxTextureSize()
    {
        GLint limit = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
        return limit;
    }
};

TEST_F(ImageTextureTest, StorageFormatFollowsChannelsAndSampleType)
{
    struct Case
    {
        int channels;
        PixelFormat format;
        GLenum storage;
    };
    const Case cases[] = {
        {1, PixelFormat::UInt8, GL_R8},      {2, PixelFormat::UInt8, GL_RG8},
        {3, PixelFormat::UInt8, GL_RGB8},    {4, PixelFormat::UInt8, GL_RGBA8},
        {1, PixelFormat::Float32, GL_R32F},  {2, PixelFormat::Float32, GL_RG32F},
        {3, PixelFormat::Float32, GL_RGB32F}, {4, PixelFormat::Float32, GL_RGBA32F},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, format " << static_cast<int>(c.format));
        Image image(3, 2, c.channels, static_cast<std::int32_t>(c.format));
        std::memset(image.GetData(), 0, image.GetByteSize());
        const ImageTexture fromImage(image, false);
        const ImageTexture empty(3, 2, static_cast<std::uint32_t>(c.channels), c.format);
        // Both ways of construction must end in the same storage, so each check runs on the
        // texture made from pixels and on the one made from sizes alone.
        for (const ImageTexture* t : {&fromImage, &empty})
        {
            EXPECT_EQ(Level0(t->GetHandle(), GL_TEXTURE_INTERNAL_FORMAT), static_cast<GLint>(c.storage));
            // OpenGL reports an immutable format only for storage allocated with the glTexStorage
            // calls. Such a texture cannot be given another size or format later, and one level
            // means that no room for mipmaps was set aside.
            EXPECT_EQ(Parameter(t->GetHandle(), GL_TEXTURE_IMMUTABLE_FORMAT), GL_TRUE);
            EXPECT_EQ(Parameter(t->GetHandle(), GL_TEXTURE_IMMUTABLE_LEVELS), 1);
            EXPECT_EQ(Parameter(t->GetHandle(), GL_TEXTURE_MIN_FILTER), GL_LINEAR);
            EXPECT_EQ(t->GetSize(), (Vector<int, 2>(3, 2)));
        }
    }
}

TEST_F(ImageTextureTest, ImageIsUploadedTopRowFirstWhateverItsWidth)
{
    // An odd width of three 3-byte pixels: rows are not 4-byte aligned.
    Image image(3, 2, 3, Image::kUnsigned8);
    // The 18 bytes run 0, 10, 20 up to 170, all different, so any shift shows. A row is 9 bytes
    // long; with OpenGL's default alignment of 4 the second row would be read from byte 12 instead
    // of byte 9.
    for (std::size_t i = 0; i < image.GetByteSize(); ++i)
        image.GetData()[i] = static_cast<std::uint8_t>(i * 10);
    // Unpack state left behind by other uploads must not leak in.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);
    // With the row length of 7 and both skips in force, reading would start at least 7 * 3 + 3 =
    // 24 bytes in, past the end of the 18-byte image. The upload must therefore set all of these
    // itself.
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 1);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 1);
    const ImageTexture texture(image, true);
    const auto texels = test::ReadTexture(texture.GetHandle(), 3, 2, GL_RGB, 3);
    EXPECT_EQ(texels, std::vector<std::uint8_t>(image.GetData(), image.GetData() + image.GetByteSize()));
}

TEST_F(ImageTextureTest, UpdateRegionWritesOnlyTheRectangle)
{
    // With one byte per texel, rows of 16 are multiples of four bytes and rows of 9 are not, so
    // both cases of row alignment are covered.
    for (const int width : {16, 9})
    {
        SCOPED_TRACE(width);
        const ImageTexture texture(static_cast<std::uint32_t>(width), 12, 1, PixelFormat::UInt8);
        const std::vector<std::uint8_t> zero(static_cast<std::size_t>(width * 12), 0);
        // Storage allocated without data has undefined contents, so it is zeroed first to give the
        // texels outside the rectangle a known value.
        texture.UpdateRegion(zero.data(), 0, 0, width, 12, 1, PixelFormat::UInt8);
        const std::uint8_t region[] = {11, 12, 21, 22};
        // Left in force, this would make the second row start at least 5 bytes in, although the
        // region holds only 4 bytes.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 5);
        texture.UpdateRegion(region, 5, 7, 2, 2, 1, PixelFormat::UInt8);

        const auto texels = test::ReadTexture(texture.GetHandle(), width, 12, GL_RED, 1);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < width; ++x)
            {
                std::uint8_t expected = 0;
                // The rectangle covers x 5 to 6 and y 7 to 8. Texel (6, 8), for instance, takes
                // region[(8 - 7) * 2 + (6 - 5)] = region[3], which is 22.
                if (x >= 5 && x <= 6 && y >= 7 && y <= 8)
                    expected = region[(y - 7) * 2 + (x - 5)];
                ASSERT_EQ(texels[static_cast<std::size_t>(y * width + x)], expected) << x << "," << y;
            }
    }
}

TEST_F(ImageTextureTest, UpdateRegionConvertsOtherChannelCountsAndFormats)
{
    const ImageTexture texture(2, 1, 4, PixelFormat::UInt8);
    const float grey[] = {0.5f, 1.0f};
    // The channel count and format describe the data passed in, not the texture. OpenGL converts:
    // the single channel becomes red, missing green and blue become 0, and missing alpha becomes
    // 1.
    texture.UpdateRegion(grey, 0, 0, 2, 1, 1, PixelFormat::Float32);
    const auto texels = test::ReadTexture(texture.GetHandle(), 2, 1, GL_RGBA, 4);
    // 0.5 * 255 = 127.5 may be rounded either way, hence the margin of 1.
    EXPECT_NEAR(texels[0], 128, 1);
    EXPECT_EQ(texels[1], 0);
    EXPECT_EQ(texels[3], 255);
    EXPECT_EQ(texels[4], 255);
}

TEST_F(ImageTextureTest, FillWritesTheColourToEveryTexel)
{
    ImageTexture bytes(5, 3, 4, PixelFormat::UInt8);
    bytes.Fill({1, 0, 0, 1});
    const auto texels = test::ReadTexture(bytes.GetHandle(), 5, 3, GL_RGBA, 4);
    for (std::size_t i = 0; i < texels.size(); i += 4)
        ASSERT_EQ((std::vector<std::uint8_t>(texels.begin() + i, texels.begin() + i + 4)),
                  (std::vector<std::uint8_t>{255, 0, 0, 255}))
            << i / 4;

    ImageTexture floats(2, 2, 1, PixelFormat::Float32);
    // A one-channel texture keeps only the first component, so the 9s must leave no trace.
    floats.Fill({0.25f, 9, 9, 9});
    float red[4] = {};
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, floats.GetHandle());
    // Read as floats because 0.25 * 255 = 63.75 has no exact byte.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_FLOAT, red);
    EXPECT_THAT(red, testing::Each(0.25f));
}

TEST_F(ImageTextureTest, ParametersAreSet)
{
    ImageTexture texture(4, 4, 1, PixelFormat::UInt8);
    // The first argument is the filter for shrinking and the second the one for enlarging; 0
    // selects nearest and 1 linear. Different values reveal an exchange of the two.
    texture.SetFilter(0, 1);
    EXPECT_EQ(Parameter(texture.GetHandle(), GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(Parameter(texture.GetHandle(), GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    texture.SetWrap(1);
    EXPECT_EQ(Parameter(texture.GetHandle(), GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(Parameter(texture.GetHandle(), GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    texture.SetWrap(0);
    EXPECT_EQ(Parameter(texture.GetHandle(), GL_TEXTURE_WRAP_S), GL_REPEAT);
    // 5 stands for a constant one and 0 for the red channel. This setting makes a one-channel
    // texture read as white with its value as alpha, and the next one makes it read as opaque
    // grey.
    texture.SetSwizzle(5, 5, 5, 0);
    EXPECT_EQ(Parameter(texture.GetHandle(), GL_TEXTURE_SWIZZLE_R), GL_ONE);
    EXPECT_EQ(Parameter(texture.GetHandle(), GL_TEXTURE_SWIZZLE_B), GL_ONE);
    EXPECT_EQ(Parameter(texture.GetHandle(), GL_TEXTURE_SWIZZLE_A), GL_RED);
    texture.SetSwizzle(0, 0, 0, 5);
    EXPECT_EQ(Parameter(texture.GetHandle(), GL_TEXTURE_SWIZZLE_G), GL_RED);
    EXPECT_EQ(Parameter(texture.GetHandle(), GL_TEXTURE_SWIZZLE_A), GL_ONE);
}

TEST_F(ImageTextureTest, WorkHappensOnUnitOneAndLeavesDrawingUnitsAlone)
{
    // These two textures serve as markers on units 0 and 2: if any operation below bound its
    // texture there, the marker would be gone.
    const ImageTexture onZero(1, 1, 4, PixelFormat::UInt8);
    const ImageTexture onTwo(1, 1, 4, PixelFormat::UInt8);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, onZero.GetHandle());
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, onTwo.GetHandle());

    ImageTexture texture(Image(2, 2, 4, Image::kUnsigned8), false);
    ImageTexture empty(2, 2, 1, PixelFormat::Float32);
    const std::uint8_t pixel[4] = {};
    texture.UpdateRegion(pixel, 0, 0, 1, 1, 4, PixelFormat::UInt8);
    texture.Fill({0, 0, 0, 0});
    texture.SetFilter(1, 1);
    texture.SetSwizzle(0, 1, 2, 3);
    texture.SetWrap(1);
    texture.GenerateMipmaps();

    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // Unit 1 is left active and not restored, so code that binds a texture for drawing must select
    // its own unit first.
    EXPECT_EQ(active, GL_TEXTURE1);
    for (const auto& [unit, expected] : {std::pair{GL_TEXTURE0, onZero.GetHandle()}, {GL_TEXTURE2, onTwo.GetHandle()}})
    {
        glActiveTexture(static_cast<GLenum>(unit));
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), expected) << "unit " << unit - GL_TEXTURE0;
    }
}

TEST_F(ImageTextureTest, BadChannelCountsAndFormatsAreRefused)
{
    // 0 and 5 are the nearest counts on either side of the accepted 1 to 4.
    EXPECT_THAT(ErrorText([] { ImageTexture(2, 2, 0, PixelFormat::UInt8); }), HasSubstr("unspecified error"));
    EXPECT_THAT(ErrorText([] { ImageTexture(2, 2, 5, PixelFormat::UInt8); }), HasSubstr("unspecified error"));
    EXPECT_THAT(ErrorText([] { ImageTexture(2, 2, 1, static_cast<PixelFormat>(2)); }),
                HasSubstr("unspecified error"));
    const ImageTexture texture(2, 2, 1, PixelFormat::UInt8);
    const std::uint8_t pixel[4] = {};
    // The texture and the pointer are valid here, so the error can only come from the channel
    // count. UpdateRegion has to check its own arguments, as they need not match those of the
    // constructor.
    EXPECT_THAT(ErrorText([&] { texture.UpdateRegion(pixel, 0, 0, 1, 1, 0, PixelFormat::UInt8); }),
                HasSubstr("unspecified error"));
    EXPECT_THAT(ErrorText([&] { texture.UpdateRegion(pixel, 0, 0, 1, 1, 1, static_cast<PixelFormat>(-1)); }),
                HasSubstr("unspecified error"));
}

TEST_F(ImageTextureTest, UpdateWithoutDataFailsTheAssertion)
{
    const ImageTexture texture(2, 2, 1, PixelFormat::UInt8);
    test::LogCapture log;
    EXPECT_THAT(ErrorText([&] { texture.UpdateRegion(nullptr, 0, 0, 1, 1, 1, PixelFormat::UInt8); }),
                HasSubstr("A call to ImageTexture::UpdateRegion passed a nullptr"));
    // The failed assertion is both thrown and logged, with the same message in each.
    EXPECT_TRUE(log.Contains("Assertion failed:\nWhat: A call to ImageTexture::UpdateRegion passed a nullptr"));
}

TEST_F(ImageTextureTest, PictureLargerThanTheDriverLimitIsRefusedNamingSizeAndLimit)
{
    const GLint limit = MaxTextureSize();
    const std::string limitText = std::to_string(limit);
    const std::string tooWide = std::to_string(limit + 1);

    // One pixel too wide but only one high, which keeps the picture small in memory while still
    // passing the limit.
    const Image wide(limit + 1, 1, 1, Image::kUnsigned8);
    const std::string fromImage = ErrorText([&] { ImageTexture(wide, false); });
    EXPECT_THAT(fromImage, HasSubstr(tooWide + " x 1"));
    EXPECT_THAT(fromImage, HasSubstr(limitText));

    const std::string empty =
        ErrorText([&] { ImageTexture(1, static_cast<std::uint32_t>(limit) + 1, 4, PixelFormat::Float32); });
    EXPECT_THAT(empty, HasSubstr("1 x " + tooWide));
    EXPECT_THAT(empty, HasSubstr(limitText));

    // The limit itself is still accepted.
    const ImageTexture atLimit(static_cast<std::uint32_t>(limit), 1, 1, PixelFormat::UInt8);
    EXPECT_EQ(atLimit.GetWidth(), limit);
}

TEST_F(ImageTextureTest, DriverThatYieldsNoTextureNameFailsTheConstruction)
{
    // The loader's entry point is swapped for one that hands out no name.
    const auto real = glad_glGenTextures;
    // OpenGL never gives 0 as the name of a texture, so a 0 here means that no name was generated.
    glad_glGenTextures = [](GLsizei n, GLuint* names) {
        for (GLsizei i = 0; i < n; ++i)
            names[i] = 0;
    };
    test::LogCapture log;
    const std::string fromImage = ErrorText([] { ImageTexture(Image(3, 2, 4, Image::kUnsigned8), false); });
    const std::string empty = ErrorText([] { ImageTexture(5, 6, 1, PixelFormat::Float32); });
    // Put back before the checks; while the replacement is in place no texture can be created
    // anywhere in the process.
    glad_glGenTextures = real;

    // The numbers in the message are width, height and channel count.
    EXPECT_THAT(fromImage, HasSubstr("graphics engine failed to generate texture from image: 3 2 4"));
    EXPECT_THAT(empty, HasSubstr("graphics engine failed to generate texture: 5 6 1"));
    EXPECT_TRUE(log.Contains("Error: graphics engine failed to generate texture from image: 3 2 4"));
    EXPECT_TRUE(log.Contains("Error: graphics engine failed to generate texture: 5 6 1"));
}

TEST_F(ImageTextureTest, DestructionDeletesTheTextureOnlyWhileLoaded)
{
    GLuint name = 0;
    {
        const ImageTexture texture(1, 1, 1, PixelFormat::UInt8);
        name = texture.GetHandle();
        ASSERT_TRUE(glIsTexture(name));
    }
    // The texture went out of scope above, and its destructor deleted the name.
    EXPECT_FALSE(glIsTexture(name));

    auto& bindings = Graphics::GetResourceBindings();
    // The destructor looks at this state when it runs, so it has to be set before the scope below
    // ends. In any state but Loaded the name is expected to survive.
    bindings.loadState = Graphics::LoadState::Failed;
    {
        const ImageTexture texture(1, 1, 1, PixelFormat::UInt8);
        name = texture.GetHandle();
    }
    // Set back only after the scope has closed; done inside it, the destructor would see Loaded
    // again and delete the texture.
    bindings.loadState = Graphics::LoadState::Loaded;
    EXPECT_TRUE(glIsTexture(name));
    // The destructor left this texture alive, so the test has to delete it by hand.
    glDeleteTextures(1, &name);
}

} // namespace
} // namespace qel
