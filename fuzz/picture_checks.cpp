// LIBS: rvl_image
// Any bytes as the headers and body of a picture, read by the checks that run
// before the decoder is given a board photo or a picture stored in a project
// file: the body check, the decoding-memory estimate and the PNG chunk walk
// with its bounded inflate end, whatever the bytes, with an estimate no
// smaller than a byte for each pixel announced.
#include "RVL/Image/DecodingMemory.h"
#include "RVL/Image/PictureBody.h"
#include "RVL/Image/PngLayout.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first five bytes are the size and channels the decoder would
    // announce; the rest is the picture.
    if (size < 5)
        return 0;
    const std::int64_t width = 1 + (data[0] | (data[1] << 8)) % 8192;
    const std::int64_t height = 1 + (data[2] | (data[3] << 8)) % 8192;
    const std::int32_t channels = 1 + data[4] % 4;
    const std::span<const std::uint8_t> picture(data + 5, size - 5);

    (void)qel::FindShortPictureBody(picture, width, height);
    const std::int64_t bytes = qel::EstimateDecodingBytes(picture, width, height, channels);
    if (bytes < width * height)
        std::abort(); // the result alone takes a byte a pixel
    if (const auto png = qel::ReadPngLayout(picture)) {
        // The check inflates into a buffer of the size the rows need.
        if (png->RowBytes() <= (std::uint64_t{1} << 26))
            (void)qel::FindPngStreamMismatch(picture, *png);
    }
    return 0;
}
