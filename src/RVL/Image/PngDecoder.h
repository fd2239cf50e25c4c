#pragma once

#include "RVL/Image/PictureDecoding.h"

namespace qel {

// PNG pictures, read from memory into 8-bit samples with the file's own
// channels: grey 1, grey and alpha 2, colour 3, colour and alpha 4, a
// transparency chunk adding alpha (a palette is expanded to colour); 16-bit
// samples keep their high byte, lower depths are scaled to 8 bits. Only the
// header, palette, transparency and pixel data are read; of the chunks
// between them only the checksums, whatever their length (libpng warns of
// one over 64 MiB and skips it as the rest). The decoder inflates the pixel
// data itself, with deflate's largest window whatever the stream's header
// declares; libpng undoes the rows' filters. The pixel data is read no
// further than 256 bytes and 1024 chunks past the byte that completes the
// last row, and judged alike wherever its chunks begin and end.
//
// Kept: a picture whose rows are all in its run of pixel chunks, as zlib
// pays them out up to the first damage or the run's end, its stream ending
// within those bytes and chunks; the end chunk may be missing.
//
// Kept with a warning, "Picture read despite damage: " and the first met
// (and their count when there are more):
// - a wrong chunk checksum: "IHDR: CRC error", "IDAT: CRC error";
// - past the rows: more pixel data than that, more output, or data past
//   the stream's end, "Extra compressed data in IDAT"; damage in zlib's
//   words, such as "IDAT: incorrect data check"; a stream not ended before
//   the next chunk, "Not enough compressed data"; the file's end, "picture
//   data ends before the end of its pixel data";
// - libpng's other warnings, and a chunk length it refuses past the rows:
//   "IDAT: chunk data is too large", "PNG unsigned integer out of range".
//
// Refused, naming the first damage met before ("; first damage: "):
// - what libpng cannot read, in its words ("bad adaptive filter value");
// - a picture beyond the limits, from its header, before any pixel;
// - pixel data without all the rows: a broken stream, in zlib's words; one
//   that ends first, "Not enough image data"; one not ended before a chunk
//   of another kind, "Not enough compressed data" (pixel chunks after it
//   are not read); a file that ends first, "picture data ends before its
//   pixels". The header of a file that ends before its pixel data still
//   tells the picture's size.
bool IsPng(EncodedPicture encoded);
std::expected<PictureHeader, std::string> ReadPngHeader(EncodedPicture encoded);
std::expected<DecodedPicture, std::string> DecodePng(EncodedPicture encoded, const DecodingLimits& limits);

} // namespace qel
