#include "RVL/Image/PngDecoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>

#include <png.h>

namespace qel {

namespace {

// libpng's limit on a chunk's length. A longer chunk is not refused: libpng
// warns "chunk data is too large" and skips it as any chunk not read here,
// and lets pixel data run as long as its rows may take compressed. None of
// the chunks read here comes near it (a palette takes 768 bytes); the limit
// would also bound the chunks libpng keeps, which are all skipped here.
constexpr png_alloc_size_t kMaxPngChunkBytes = png_alloc_size_t{64} << 20;
// Chunks libpng would keep in memory (text, suggested palettes, unknown
// ones); all are skipped here, this bounds them should that change.
constexpr png_uint_32 kMaxCachedPngChunks = 64;
// libpng's own state besides its rows: the inflater and its window, what
// it keeps of a chunk header cut between two pieces, its structures.
constexpr std::int64_t kPngFixedBytes = std::int64_t{256} << 10;
// The widest pixel libpng works on between its transformations: 16-bit
// colour and alpha.
constexpr std::int64_t kPngWidestPixel = 8;
constexpr std::int64_t kPngLongestCountedSide = std::int64_t{1} << 24;
// The pixel data is handed to libpng in pieces of this size and the rows
// looked at after each: what is read past the last row is at most two
// pieces. Larger pieces gain nothing once a call's cost is spread thin.
constexpr std::size_t kPixelPiece = std::size_t{64} << 10;
constexpr std::size_t kSignatureBytes = 8;
constexpr std::size_t kChunkHeaderBytes = 8; // length and type
constexpr std::size_t kChunkCrcBytes = 4;

// One picture's reading, and the state libpng's callbacks share with it.
// libpng reports a fatal error through a callback that must not return: it
// jumps back to the member function that set libpng's jump buffer, over
// libpng's frames and the callbacks below, none of which holds anything to
// destroy. Every such member function keeps its state in the object, never
// in locals that live across the jump.
//
// The header is read by libpng's sequential reader, which can be shown a
// file that ends before its pixel data as one whose pixel data is empty.
// The pixels are read by a second reader, libpng's progressive one, handed
// the file a piece at a time and no further than the last row: the
// sequential reader inflates all the pixel data there is after the last
// row to find where it ends, however long it goes on. The progressive
// reader is not paused from its row callback (png_process_data_pause):
// libpng 1.6 then takes the rest of the piece it was inflating off a count
// the pause has already emptied, and reads on past the piece.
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
        if (!CreateReader())
            return false;
        if (setjmp(png_jmpbuf(m_png)))
            return false;
        ConfigureReader();
        png_set_read_fn(m_png, this, &Read);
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
        // The result, and two rows of the widest pixels. A side beyond any
        // limit (the format allows 2^31 - 1) costs the most there is, rather
        // than a product that overflows.
        if (header.width > kPngLongestCountedSide || header.height > kPngLongestCountedSide)
            header.decodingBytes = std::numeric_limits<std::int64_t>::max();
        else
            header.decodingBytes = header.width * header.height * header.channels +
                                   2 * (header.width * kPngWidestPixel + 64) + kPngFixedBytes;
        return header;
    }

    // Decodes into pixels, which hold the whole result, after ReadHeader.
    bool Decode(std::uint8_t* pixels)
    {
        if (m_endedInHeader) {
            std::snprintf(m_reason, sizeof m_reason, "picture data ends before its pixels");
            return false;
        }
        // The second reader reads the header again, and warns again of what
        // the first warned of.
        png_destroy_read_struct(&m_png, &m_info, nullptr);
        m_warnings = 0;
        m_pixels = pixels;
        m_stride = std::size_t{m_width} * static_cast<std::size_t>(Channels());
        if (!CreateReader())
            return false;
        // An error once the last row is in is only damage past it.
        if (setjmp(png_jmpbuf(m_png)))
            return m_rowsComplete;
        ConfigureReader();
        png_set_progressive_read_fn(m_png, this, &OnInfo, &OnRow, &OnEnd);
        while (m_fed < m_encoded.size() && !m_lastPiece && !m_sawEnd && MoreWanted()) {
            m_piece = NextPiece();
            // libpng only reads what it is handed.
            png_process_data(m_png, m_info, const_cast<png_bytep>(m_encoded.data() + m_fed), m_piece);
            m_fed += m_piece;
        }
        if (m_rowsComplete)
            return true;
        // Pixel data that ends before the last row: libpng's wording where
        // the file still has its end chunk, ours where the file ends first.
        // The progressive reader only warns of a broken stream and reads on
        // without it, so the first damage it met is the likelier cause.
        const char* ending = m_sawEnd ? "Not enough image data" : "picture data ends before its pixels";
        if (m_warnings > 0)
            std::snprintf(m_reason, sizeof m_reason, "%s; first damage: %.200s", ending, m_firstWarning);
        else
            std::snprintf(m_reason, sizeof m_reason, "%s", ending);
        return false;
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

    bool CreateReader()
    {
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &OnError, &OnWarning);
        if (m_png)
            m_info = png_create_info_struct(m_png);
        if (!m_png || !m_info) {
            std::snprintf(m_reason, sizeof m_reason, "no memory for the PNG decoder");
            return false;
        }
        return true;
    }

    // After the jump buffer is set: libpng may give up here.
    void ConfigureReader()
    {
        // libpng's own limits on the sides (a million pixels) are lifted to
        // the format's, so that the refusal of a picture too large is ours,
        // from the header, naming its size and the caller's limit.
        png_set_user_limits(m_png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
        png_set_chunk_malloc_max(m_png, kMaxPngChunkBytes);
        png_set_chunk_cache_max(m_png, kMaxCachedPngChunks);
        png_set_crc_action(m_png, PNG_CRC_WARN_USE, PNG_CRC_WARN_USE);
        // Every chunk but the header, palette, transparency, pixel data and
        // end is skipped: only its checksum is read.
        png_set_keep_unknown_chunks(m_png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    }

    // Whether the reading goes on: until the last row, and then for one
    // piece more, where a stream that goes on past the rows shows it (libpng
    // warns at its first byte past them, and inflates no further) and a
    // whole one ends. Where the pixel data ends there, only the header of
    // the next chunk is handed over: libpng warns if the stream is unended.
    bool MoreWanted()
    {
        if (!m_rowsComplete)
            return true;
        if (m_lookedPastRows)
            return false;
        m_lookedPastRows = true;
        return true;
    }

    // libpng keeps an unfinished chunk until the rest comes, copying all it
    // kept whenever more comes: a chunk other than pixel data is handed
    // whole. Of one that the file ends inside, or that follows the rows,
    // only the header is handed over, for libpng to judge, and the reading
    // ends there. Pixel data goes in pieces.
    std::size_t NextPiece()
    {
        const std::size_t left = m_encoded.size() - m_fed;
        if (m_fed < kSignatureBytes)
            return std::min(left, kSignatureBytes - m_fed);
        if (m_chunkLeft == 0) {
            if (left < kChunkHeaderBytes)
                return left;
            const std::uint8_t* header = m_encoded.data() + m_fed;
            m_chunkLeft = kChunkHeaderBytes + std::uint64_t{png_get_uint_32(header)} + kChunkCrcBytes;
            m_pixelChunk = std::memcmp(header + 4, "IDAT", 4) == 0;
            if (!m_pixelChunk && (m_chunkLeft > left || m_rowsComplete)) {
                m_lastPiece = true;
                return kChunkHeaderBytes;
            }
        }
        const std::uint64_t most = m_pixelChunk ? kPixelPiece : m_chunkLeft;
        const auto piece = static_cast<std::size_t>(std::min({m_chunkLeft, std::uint64_t{left}, most}));
        m_chunkLeft -= piece;
        return piece;
    }

    static PngSession& Of(png_const_structrp png) { return *static_cast<PngSession*>(png_get_error_ptr(png)); }

    static void OnError(png_structp png, png_const_charp message)
    {
        PngSession& self = Of(png);
        if (self.m_rowsComplete)
            OnWarning(png, message);
        else if (self.m_reason[0] == '\0')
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

    // The progressive reader met the first pixel data; it is called again
    // should pixel data follow other chunks, which changes nothing.
    static void OnInfo(png_structp png, png_infop info)
    {
        PngSession& self = Of(png);
        if (self.m_rowsStarted)
            return;
        self.m_rowsStarted = true;
        png_uint_32 width = 0;
        png_uint_32 height = 0;
        int depth = 0;
        int colour = 0;
        png_get_IHDR(png, info, &width, &height, &depth, &colour, nullptr, nullptr, nullptr);
        const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        if (width != self.m_width || height != self.m_height || depth != self.m_depth || colour != self.m_colour ||
            transparency != self.m_transparency)
            png_error(png, "the decoder's output does not match the picture's header");
        if (depth == 16)
            png_set_strip_16(png);
        if (colour == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb(png);
        if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        if (transparency)
            png_set_tRNS_to_alpha(png);
        // Interlaced rows come in seven passes, each over every row; the
        // last row of the last pass completes the picture.
        self.m_lastPass = png_set_interlace_handling(png) - 1;
        png_read_update_info(png, info);
        if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != self.Channels() ||
            png_get_rowbytes(png, info) != self.m_stride)
            png_error(png, "the decoder's output does not match the picture's header");
    }

    // A row of a pass, or no row where the pass has none there; each pass
    // adds its pixels to what the passes before it left in the result.
    static void OnRow(png_structp png, png_bytep row, png_uint_32 number, int pass)
    {
        PngSession& self = Of(png);
        if (number >= self.m_height)
            png_error(png, "the decoder's output does not match the picture's header");
        png_progressive_combine_row(png, self.m_pixels + number * self.m_stride, row);
        if (pass == self.m_lastPass && number == self.m_height - 1)
            self.m_rowsComplete = true;
    }

    static void OnEnd(png_structp png, png_infop) { Of(png).m_sawEnd = true; }

    EncodedPicture m_encoded;
    std::size_t m_position = 0; // the sequential reader's
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    png_uint_32 m_width = 0;
    png_uint_32 m_height = 0;
    int m_depth = 0;
    int m_colour = 0;
    bool m_transparency = false;
    bool m_inHeader = false;      // libpng reads the chunks before the pixel data
    bool m_endedInHeader = false; // ... and the file ended there
    // The progressive reader's.
    std::uint8_t* m_pixels = nullptr;
    std::size_t m_stride = 0;
    std::size_t m_fed = 0;
    std::size_t m_piece = 0;
    std::uint64_t m_chunkLeft = 0; // of the chunk the last piece came from
    bool m_pixelChunk = false;
    bool m_lastPiece = false; // the header of a chunk the reading ends at
    bool m_rowsStarted = false;
    int m_lastPass = 0;
    bool m_rowsComplete = false;
    bool m_lookedPastRows = false;
    bool m_sawEnd = false;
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
    if (!session.Decode(picture->pixels.get()))
        return std::unexpected(session.Reason());
    session.LogWarnings();
    return picture;
}

} // namespace qel
