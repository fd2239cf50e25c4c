#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace qel {

class Image;
class ImageOverlay;
class Overlay;

// Whether the overlay dialog reads a file as a Gerber layer: a name longer
// than 3 characters ending in ".gbr" exactly, in lower case. Anything else is
// read as a picture.
bool IsGerberFileName(std::string_view path);

// Throws Error naming the picture's size and the limit when a side is longer
// than `maxTextureSide`, the graphics card's texture limit (such a picture
// could never be drawn), or than the longest side of a picture overlay.
void CheckPictureFits(std::int32_t width, std::int32_t height, std::int32_t maxTextureSide);

// A camera frame's picture overlay, refused with Error when the frame has
// no pixels or does not fit (see CheckPictureFits).
std::shared_ptr<ImageOverlay> MakePictureOverlay(const Image& image, std::int32_t maxTextureSide);

// The overlay of a file the user picked: a Gerber layer, or a PNG or JPEG
// picture (see MakePictureOverlay). Throws Error, with the reason, when the
// file cannot be read or its contents are refused; a refused Gerber layer is
// reported only through that Error, not through the project's messages.
std::shared_ptr<Overlay> ImportOverlayFile(std::string_view path, std::int32_t maxTextureSide);

} // namespace qel
