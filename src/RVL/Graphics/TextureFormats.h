#pragma once

#include "RVL/Graphics/GL.h"
#include "RVL/Graphics/PixelFormat.h"

#include <cstdint>
#include <optional>

namespace qel::detail {

// GL_RED, GL_RG, GL_RGB or GL_RGBA for 1 to 4 channels; none otherwise.
std::optional<GLenum> ChannelFormat(std::uint32_t channels);
// GL_UNSIGNED_BYTE or GL_FLOAT; none for another value.
std::optional<GLenum> SampleType(PixelFormat format);
// The sized storage format for a valid channel count and pixel format.
GLenum StorageFormat(std::uint32_t channels, PixelFormat format);
// Throws Error naming both when a side exceeds GL_MAX_TEXTURE_SIZE: the
// driver would refuse the storage with no more than a debug message and
// leave the texture blank.
void CheckTextureSize(std::int64_t width, std::int64_t height);

} // namespace qel::detail
