#pragma once

// JPEG and PNG files written by the libraries' own encoders, in every coding
// the decoders meet: sampling, progression, restart intervals, arithmetic
// coding, ink colour spaces; bit depths, palettes, transparency,
// interlacing. A failure of an encoder is a fault of the test: it stops the
// program with the library's message.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace qel::test {

struct JpegCoding
{
    int quality = 100;
    // The samples given: JCS_GRAYSCALE (1 a pixel), JCS_RGB (3) or JCS_CMYK (4).
    J_COLOR_SPACE given = JCS_RGB;
    // As stored: JCS_GRAYSCALE, JCS_YCbCr, JCS_RGB, JCS_CMYK or JCS_YCCK.
    J_COLOR_SPACE stored = JCS_YCbCr;
    // The first component's sampling factors, the others' being 1 x 1:
    // {2, 2} is 4:2:0, {2, 1} 4:2:2.
    std::pair<int, int> sampling = {1, 1};
    bool progressive = false;
    int restartInterval = 0; // in units of blocks, 0 for none
    bool arithmetic = false;
    // A scan script of the encoder's, or none for its default.
    std::vector<jpeg_scan_info> scans;
};

inline void StopOnJpegError(j_common_ptr cinfo)
{
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    std::fprintf(stderr, "JPEG encoder: %s\n", message);
    std::abort();
}

inline std::string WriteJpeg(const std::uint8_t* samples, int width, int height, const JpegCoding& coding)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    errors.error_exit = &StopOnJpegError;
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.in_color_space = coding.given;
    cinfo.input_components = coding.given == JCS_GRAYSCALE ? 1 : coding.given == JCS_CMYK ? 4 : 3;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, coding.stored);
    jpeg_set_quality(&cinfo, coding.quality, TRUE);
    cinfo.comp_info[0].h_samp_factor = coding.sampling.first;
    cinfo.comp_info[0].v_samp_factor = coding.sampling.second;
    for (int c = 1; c < cinfo.num_components; ++c)
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    if (coding.progressive)
        jpeg_simple_progression(&cinfo);
    if (!coding.scans.empty()) {
        cinfo.scan_info = coding.scans.data();
        cinfo.num_scans = static_cast<int>(coding.scans.size());
    }
    cinfo.restart_interval = static_cast<unsigned int>(coding.restartInterval);
    cinfo.arith_code = coding.arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(cinfo.input_components);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

struct PngCoding
{
    int colourType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;
    // A palette's alpha per entry; for grey and colour pictures, the one
    // sample value (grey) or three (colour) that are transparent.
    std::vector<std::uint16_t> transparency;
};

inline void StopOnPngError(png_structp, png_const_charp message)
{
    std::fprintf(stderr, "PNG encoder: %s\n", message);
    std::abort();
}

inline void AppendPngBytes(png_structp png, png_bytep data, std::size_t size)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}

// Samples as stored, one value each (a palette index for palette pictures),
// of the given depth.
inline std::string WritePng(const std::vector<std::uint16_t>& samples, int width, int height,
                            const PngCoding& coding)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &StopOnPngError, nullptr);
    png_infop info = png_create_info_struct(png);
    std::string out;
    png_set_write_fn(png, &out, &AppendPngBytes, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), coding.depth,
                 coding.colourType, coding.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!coding.palette.empty())
        png_set_PLTE(png, info, coding.palette.data(), static_cast<int>(coding.palette.size()));
    if (!coding.transparency.empty()) {
        if (coding.colourType == PNG_COLOR_TYPE_PALETTE) {
            std::vector<png_byte> alpha(coding.transparency.begin(), coding.transparency.end());
            png_set_tRNS(png, info, alpha.data(), static_cast<int>(alpha.size()), nullptr);
        } else {
            png_color_16 colour{};
            colour.gray = coding.transparency[0];
            if (coding.transparency.size() >= 3) {
                colour.red = coding.transparency[0];
                colour.green = coding.transparency[1];
                colour.blue = coding.transparency[2];
            }
            png_set_tRNS(png, info, nullptr, 0, &colour);
        }
    }
    png_write_info(png, info);
    if (coding.depth < 8)
        png_set_packing(png);
    const int channels = coding.colourType == PNG_COLOR_TYPE_PALETTE ? 1 : png_get_channels(png, info);
    const std::size_t perRow = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    const std::size_t sampleBytes = coding.depth == 16 ? 2 : 1;
    std::vector<png_byte> bytes(perRow * sampleBytes * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < samples.size() && i < perRow * static_cast<std::size_t>(height); ++i) {
        if (sampleBytes == 2) {
            bytes[2 * i] = static_cast<png_byte>(samples[i] >> 8);
            bytes[2 * i + 1] = static_cast<png_byte>(samples[i] & 0xFF);
        } else {
            bytes[i] = static_cast<png_byte>(samples[i]);
        }
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[static_cast<std::size_t>(y)] = bytes.data() + static_cast<std::size_t>(y) * perRow * sampleBytes;
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace qel::test
