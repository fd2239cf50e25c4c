#pragma once

#include "RVL/Image/PictureDecoding.h"

namespace qel {

// PNG pictures, read with libpng from memory into 8-bit samples with the
// file's own channels: grey 1, grey and alpha 2, colour 3, colour and alpha
// 4, a transparency chunk adding alpha (a palette is expanded to colour);
// 16-bit samples keep their high byte, lower depths are scaled to 8 bits.
// Only the chunks that make the pixels are read: the header, palette,
// transparency and pixel data; of the others only the checksums are read,
// whatever their length (libpng warns of one over 64 MiB and skips it as
// the rest). Checksum errors are warnings, as the picture may still be
// whole.
//
// The pixel data is read no further than the end of its stream just past
// the picture's last row (256 bytes at the most). A picture whose rows are
// all in its pixel data is kept wherever that data ends and wherever damage
// after the rows starts, in the byte that ends them too: the rows are all
// there when zlib puts them all out of the run of pixel chunks up to its
// first damage or its end, paying out all it can of the bytes it has
// taken, with deflate's largest window whatever the one the stream's
// header declares, as other readers take it. It is kept with one warning
// when what follows the rows is damaged (a wrong checksum, a stream or file
// that ends early, damage in zlib's words) or goes on further, which costs
// nothing; the first of these in the stream is named. The outcome and its
// words are the same wherever the pixel data's chunks begin and end.
//
// Refused, with libpng's reason or ours: whatever libpng cannot read (rows
// of filters it does not know among them); pictures beyond the limits, from
// the header, before any pixel; pixel data whose rows are not all there: it
// ends or breaks before the last row (a broken stream in zlib's words), or
// the rows go on in pixel chunks after a chunk of another kind. The header
// of a file that ends before its pixel data still tells the picture's size.
bool IsPng(EncodedPicture encoded);
std::expected<PictureHeader, std::string> ReadPngHeader(EncodedPicture encoded);
std::expected<DecodedPicture, std::string> DecodePng(EncodedPicture encoded, const DecodingLimits& limits);

} // namespace qel
