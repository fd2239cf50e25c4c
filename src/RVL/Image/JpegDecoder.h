#pragma once

#include "RVL/Image/PictureDecoding.h"

namespace qel {

// JPEG pictures, read with libjpeg-turbo from memory: grey ones give one
// channel, colour ones (YCbCr or RGB) three, and CMYK or YCCK ones are
// converted to three channels of colour (as Adobe stores them, inverted,
// when the file says it comes from Adobe's programs; plain otherwise).
//
// Refused, with the library's reason or ours: whatever the library cannot
// read; pictures beyond the limits, from the header, before any pixel;
// coded data of less than a bit a block (a header of a few bytes would
// otherwise stand for gigabytes of grey); arithmetic coding, whose data no
// such bound holds for; a file that ends while pixels still need its data
// (the library would make up the rest); more than a hundred scans. Damage
// the library reads past (stray bytes, a broken segment) is logged as a
// warning and the picture kept.
bool IsJpeg(EncodedPicture encoded);
std::expected<PictureHeader, std::string> ReadJpegHeader(EncodedPicture encoded);
std::expected<DecodedPicture, std::string> DecodeJpeg(EncodedPicture encoded, const DecodingLimits& limits);

} // namespace qel
