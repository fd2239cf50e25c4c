/*
 * Maps channel counts and pixel formats to the GL enums for a texture's channels, samples and
 * storage, and checks a size against the driver's limit.
 */
#include "RVL/Graphics/TextureFormats.h"

#include "RVL/Base/Error.h"

#include <fmt/format.h>

namespace qel::detail {

std::optional<GLenum> ChannelFormat(std::uint32_t channels)
{
    switch (channels)
    {
    case 1: return GL_RED;
    case 2: return GL_RG;
    case 3: return GL_RGB;
    case 4: return GL_RGBA;
    default: return std::nullopt;
    }
}

std::optional<GLenum> SampleType(PixelFormat format)
{
    switch (format)
    {
    case PixelFormat::UInt8: return GL_UNSIGNED_BYTE;
    case PixelFormat::Float32: return GL_FLOAT;
    }
    return std::nullopt;
}

GLenum StorageFormat(std::uint32_t channels, PixelFormat format)
{
    static constexpr GLenum bytes[] = {GL_R8, GL_RG8, GL_RGB8, GL_RGBA8};
    static constexpr GLenum floats[] = {GL_R32F, GL_RG32F, GL_RGB32F, GL_RGBA32F};
    // Both tables are indexed by channels - 1, so channels must be 1 to 4: 3 channels of UInt8
    // give GL_RGB8.
    return format == PixelFormat::Float32 ? floats[channels - 1] : bytes[channels - 1];
}

void CheckTextureSize(std::int64_t width, std::int64_t height)
{
    // The query needs a current context. A side equal to the limit still passes.
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    if (width > limit || height > limit)
        throw Error(fmt::format("texture of {} x {} pixels exceeds the largest size the graphics driver supports, "
                                "{} x {}",
                                width, height, limit, limit));
}

} // namespace qel::detail
