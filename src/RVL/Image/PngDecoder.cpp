#include "RVL/Image/PngDecoder.h"

#include <fmt/format.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include <png.h>

namespace qel {

namespace {

// No chunk a picture needs comes near this (a palette takes 768 bytes);
// skipped metadata is read through a small buffer, never held, but a chunk
// announcing more is no board picture.
constexpr png_alloc_size_t kMaxPngChunkBytes = png_alloc_size_t{64} << 20;
// Chunks libpng would keep in memory (text, suggested palettes, unknown
// ones); all are skipped here, this bounds them should that change.
constexpr png_uint_32 kMaxCachedPngChunks = 64;
// libpng's own state besides its rows: the inflater and its window, the
// read buffer, its structures.
constexpr std::int64_t kPngFixedBytes = std::int64_t{256} << 10;
// The widest pixel libpng works on between its transformations: 16-bit
// colour and alpha.
constexpr std::int64_t kPngWidestPixel = 8;
constexpr std::int64_t kPngLongestCountedSide = std::int64_t{1} << 24;

// One picture's reading, and the state libpng's callbacks share with it.
// libpng reports a fatal error through a callback that must not return: it
// jumps back to the member function that set libpng's jump buffer, over
// libpng's frames and the callbacks below, none of which holds anything to
// destroy. Every such member function keeps its state in the object, never
// in locals that live across the jump.
class PngSession
{
public:
    explicit PngSession(EncodedPicture encoded) : m_encoded(encoded) {}
    ~PngSession() { png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr); }
    PngSession(const PngSession&) = delete;
    PngSession& operator=(const PngSession&) = delete;

    // Reads the chunks before the pixel data; false when libpng gave up.
    bool ReadHeader()
    {
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &OnError, &OnWarning);
        if (m_png)
            m_info = png_create_info_struct(m_png);
        if (!m_png || !m_info) {
            std::snprintf(m_reason, sizeof m_reason, "no memory for the PNG decoder");
            return false;
        }
        if (setjmp(png_jmpbuf(m_png)))
            return false;
        png_set_read_fn(m_png, this, &Read);
        // The refusal of a picture too large names its size and the
        // caller's limit: that check follows the header, not libpng's.
        png_set_user_limits(m_png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
        png_set_chunk_malloc_max(m_png, kMaxPngChunkBytes);
        png_set_chunk_cache_max(m_png, kMaxCachedPngChunks);
        png_set_crc_action(m_png, PNG_CRC_WARN_USE, PNG_CRC_WARN_USE);
        // Every chunk but the header, palette, transparency, pixel data and
        // end is skipped unread.
        png_set_keep_unknown_chunks(m_png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
        m_inHeader = true;
        png_read_info(m_png, m_info);
        m_inHeader = false;
        png_get_IHDR(m_png, m_info, &m_width, &m_height, &m_depth, &m_colour, nullptr, nullptr, nullptr);
        m_transparency = png_get_valid(m_png, m_info, PNG_INFO_tRNS) != 0;
        return true;
    }

    PictureHeader Header() const
    {
        PictureHeader header;
        header.width = m_width;
        header.height = m_height;
        header.channels = Channels();
        // The result, two rows of the widest pixels, a row pointer a row. A
        // side beyond any limit (the format allows 2^31 - 1) costs the most
        // there is, rather than a product that overflows.
        if (header.width > kPngLongestCountedSide || header.height > kPngLongestCountedSide)
            header.decodingBytes = std::numeric_limits<std::int64_t>::max();
        else
            header.decodingBytes = header.width * header.height * header.channels +
                                   2 * (header.width * kPngWidestPixel + 64) +
                                   header.height * static_cast<std::int64_t>(sizeof(png_bytep)) + kPngFixedBytes;
        return header;
    }

    // Decodes into pixels, which hold the whole result, through rows, which
    // has room for a pointer to each of its rows.
    bool Decode(std::uint8_t* pixels, png_bytep* rows)
    {
        if (m_endedInHeader) {
            std::snprintf(m_reason, sizeof m_reason, "picture data ends before its pixels");
            return false;
        }
        if (setjmp(png_jmpbuf(m_png)))
            return false;
        if (m_depth == 16)
            png_set_strip_16(m_png);
        if (m_colour == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb(m_png);
        if (m_colour == PNG_COLOR_TYPE_GRAY && m_depth < 8)
            png_set_expand_gray_1_2_4_to_8(m_png);
        if (m_transparency)
            png_set_tRNS_to_alpha(m_png);
        png_set_interlace_handling(m_png);
        png_read_update_info(m_png, m_info);
        m_stride = std::size_t{m_width} * static_cast<std::size_t>(Channels());
        if (png_get_bit_depth(m_png, m_info) != 8 || png_get_channels(m_png, m_info) != Channels() ||
            png_get_rowbytes(m_png, m_info) != m_stride) {
            std::snprintf(m_reason, sizeof m_reason, "the decoder's output does not match the picture's header");
            return false;
        }
        for (m_row = 0; m_row < m_height; ++m_row)
            rows[m_row] = pixels + m_row * m_stride;
        png_read_image(m_png, rows);
        return true;
    }

    std::string Reason() const { return m_reason[0] != '\0' ? m_reason : "the PNG decoder failed"; }

    void LogWarnings() const
    {
        if (m_warnings > 0)
            LogPictureWarnings(m_firstWarning, m_warnings);
    }

private:
    int Channels() const
    {
        const int stored = m_colour == PNG_COLOR_TYPE_PALETTE ? 3
                           : (m_colour & PNG_COLOR_MASK_COLOR) ? 3
                                                                : 1;
        const bool alpha = (m_colour & PNG_COLOR_MASK_ALPHA) != 0 || m_transparency;
        return stored + (alpha ? 1 : 0);
    }

    static PngSession& Of(png_const_structrp png) { return *static_cast<PngSession*>(png_get_error_ptr(png)); }

    static void OnError(png_structp png, png_const_charp message)
    {
        PngSession& self = Of(png);
        if (self.m_reason[0] == '\0')
            std::snprintf(self.m_reason, sizeof self.m_reason, "%s", message);
        png_longjmp(png, 1);
    }
    static void OnWarning(png_structp png, png_const_charp message)
    {
        PngSession& self = Of(png);
        if (self.m_warnings++ == 0)
            std::snprintf(self.m_firstWarning, sizeof self.m_firstWarning, "%s", message);
    }
    // A file that ends after a whole chunk before its pixel data still
    // tells its size: libpng is shown the start of an empty pixel chunk,
    // which ends its reading of the header; the pixels are refused.
    static void Read(png_structp png, png_bytep out, std::size_t count)
    {
        PngSession& self = *static_cast<PngSession*>(png_get_io_ptr(png));
        static constexpr char kPixelChunkStart[8] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
        if (self.m_inHeader && !self.m_endedInHeader && self.m_position == self.m_encoded.size() &&
            count == sizeof kPixelChunkStart) {
            std::memcpy(out, kPixelChunkStart, count);
            self.m_endedInHeader = true;
            return;
        }
        if (count > self.m_encoded.size() - self.m_position)
            png_error(png, "picture data ends before its pixels");
        std::memcpy(out, self.m_encoded.data() + self.m_position, count);
        self.m_position += count;
    }

    EncodedPicture m_encoded;
    std::size_t m_position = 0;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    png_uint_32 m_width = 0;
    png_uint_32 m_height = 0;
    int m_depth = 0;
    int m_colour = 0;
    bool m_transparency = false;
    bool m_inHeader = false;      // libpng reads the chunks before the pixel data
    bool m_endedInHeader = false; // ... and the file ended there
    std::size_t m_stride = 0;
    png_uint_32 m_row = 0;
    int m_warnings = 0;
    char m_firstWarning[256] = {};
    char m_reason[256] = {};
};

} // namespace

bool IsPng(EncodedPicture encoded)
{
    return encoded.size() >= 8 && png_sig_cmp(encoded.data(), 0, 8) == 0;
}

std::expected<PictureHeader, std::string> ReadPngHeader(EncodedPicture encoded)
{
    PngSession session(encoded);
    if (!session.ReadHeader())
        return std::unexpected(session.Reason());
    return session.Header();
}

std::expected<DecodedPicture, std::string> DecodePng(EncodedPicture encoded, const DecodingLimits& limits)
{
    PngSession session(encoded);
    if (!session.ReadHeader())
        return std::unexpected(session.Reason());
    const PictureHeader header = session.Header();
    if (auto refusal = FindLimitRefusal(header, limits))
        return std::unexpected(std::move(*refusal));
    auto picture = AllocatePicture(header);
    if (!picture)
        return picture;
    std::unique_ptr<png_bytep[]> rows(new (std::nothrow) png_bytep[static_cast<std::size_t>(header.height)]);
    if (!rows)
        return std::unexpected(fmt::format("no memory for the {} row pointers of the picture", header.height));
    if (!session.Decode(picture->pixels.get(), rows.get()))
        return std::unexpected(session.Reason());
    session.LogWarnings();
    return picture;
}

} // namespace qel
