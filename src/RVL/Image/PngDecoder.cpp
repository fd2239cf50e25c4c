#include "RVL/Image/PngDecoder.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>

#include <png.h>
#include <zlib.h>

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
// The decoding's state besides its rows: libpng's and the decoder's
// inflaters and their windows, the stored block being made, what libpng
// keeps of a chunk header cut between two pieces, its structures.
constexpr std::int64_t kPngFixedBytes = std::int64_t{256} << 10;
// The widest pixel libpng works on between its transformations: 16-bit
// colour and alpha.
constexpr std::int64_t kPngWidestPixel = 8;
constexpr std::int64_t kPngLongestCountedSide = std::int64_t{1} << 24;
constexpr std::size_t kSignatureBytes = 8;
constexpr std::size_t kChunkHeaderBytes = 8; // length and type
constexpr std::size_t kChunkCrcBytes = 4;

// The pixel data is inflated in pieces of at most this size. Larger pieces
// gain nothing once a call's cost is spread thin.
constexpr std::size_t kPixelPiece = std::size_t{64} << 10;
// What may follow the last row in the pixel chunks: the rest of the
// stream's last block, the empty blocks an encoder's flush leaves, its
// checksum. Pixel data that goes on further, in bytes or in chunks, is data
// past the rows, neither inflated nor read.
constexpr std::uint64_t kMostBytesPastRows = 256;
constexpr std::uint64_t kMostChunksPastRows = 1024;
// Deflate's largest window, whatever the one a stream's header declares:
// zlib judges a distance within a smaller declared window against what the
// current call has put out, which depends on how the calls fall, and other
// readers take such streams whole.
constexpr int kInflateWindowBits = 15;
// The rows go to libpng as a stream of stored blocks of this size at most,
// after a zlib header that declares deflate's largest window.
constexpr std::size_t kStoredBlockMost = 65535;
constexpr std::size_t kStoredBlockHeaderBytes = 5;
constexpr png_byte kStoredStreamHeader[2] = {0x78, 0x01};

// Our words for a pixel stream's ending; libpng's where it has them.
constexpr const char* kDataPastRows = "Extra compressed data in IDAT";
constexpr const char* kStreamEndsBeforeRows = "Not enough image data";
constexpr const char* kFileEndsInPixelData = "picture data ends before the end of its pixel data";
constexpr const char* kFileEndsBeforePixels = "picture data ends before its pixels";
constexpr const char* kOutputMismatch = "the decoder's output does not match the picture's header";
constexpr const char* kUnendedStream = "Not enough compressed data";
// libpng's words for what it meets in a chunk header or checksum.
constexpr const char* kLengthOutOfRange = "PNG unsigned integer out of range";
constexpr const char* kWrongPixelChunkCrc = "IDAT: CRC error";
constexpr const char* kLongPixelChunk = "IDAT: chunk data is too large";

// Adam7: where each pass's pixels start and how far apart they lie.
constexpr std::array<int, 7> kPassStartX = {0, 4, 0, 2, 0, 1, 0};
constexpr std::array<int, 7> kPassStepX = {8, 8, 4, 4, 2, 2, 1};
constexpr std::array<int, 7> kPassStartY = {0, 0, 4, 0, 2, 0, 1};
constexpr std::array<int, 7> kPassStepY = {8, 8, 8, 4, 4, 2, 2};

bool IsPixelChunk(const std::uint8_t* header)
{
    return std::memcmp(header + 4, "IDAT", 4) == 0;
}

// What the header says of the pixels.
struct PngLayout
{
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colour = 0;
    int interlace = 0;
    bool transparency = false;

    // Of the decoded result.
    int Channels() const
    {
        const int stored = colour == PNG_COLOR_TYPE_PALETTE ? 3 : (colour & PNG_COLOR_MASK_COLOR) ? 3 : 1;
        const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || transparency;
        return stored + (alpha ? 1 : 0);
    }
    // As the pixel data holds them.
    int StoredChannels() const
    {
        switch (colour) {
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1; // grey, palette
        }
    }
    bool operator==(const PngLayout&) const = default;

    static PngLayout Of(png_const_structrp png, png_const_inforp info)
    {
        PngLayout layout;
        png_get_IHDR(png, info, &layout.width, &layout.height, &layout.depth, &layout.colour, &layout.interlace,
                     nullptr, nullptr);
        layout.transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        return layout;
    }
};

// libpng's reader and its information, made for an object whose callbacks
// take it as their pointer; false when there is no memory for them.
bool CreateReader(png_structp& png, png_infop& info, void* owner, png_error_ptr onError, png_error_ptr onWarning)
{
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, owner, onError, onWarning);
    if (png)
        info = png_create_info_struct(png);
    return png && info;
}

// After the jump buffer is set: libpng may give up here.
void ConfigureReader(png_structp png)
{
    // libpng's own limits on the sides (a million pixels) are lifted to the
    // format's, so that the refusal of a picture too large is ours, from the
    // header, naming its size and the caller's limit.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
    png_set_chunk_cache_max(png, kMaxCachedPngChunks);
    png_set_crc_action(png, PNG_CRC_WARN_USE, PNG_CRC_WARN_USE);
    // Every chunk but the header, palette, transparency, pixel data and end
    // is skipped: only its checksum is read.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_option(png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
}

// The header, read by libpng's sequential reader, which can be shown a file
// that ends before its pixel data as one whose pixel data is empty.
//
// libpng reports a fatal error through a callback that must not return: it
// jumps back to the member function that set libpng's jump buffer, over
// libpng's frames and the callbacks below, none of which holds anything to
// destroy. Every such member function keeps its state in the object, never
// in locals that live across the jump. So does the pixels' reading below.
class PngHeaderReading
{
public:
    explicit PngHeaderReading(EncodedPicture encoded) : m_encoded(encoded) {}
    ~PngHeaderReading() { png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr); }
    PngHeaderReading(const PngHeaderReading&) = delete;
    PngHeaderReading& operator=(const PngHeaderReading&) = delete;

    // Reads the chunks before the pixel data; false when libpng gave up.
    bool Read()
    {
        if (!CreateReader(m_png, m_info, this, &OnError, &OnWarning)) {
            m_reason = "no memory for the PNG decoder";
            return false;
        }
        if (setjmp(png_jmpbuf(m_png)))
            return false;
        ConfigureReader(m_png);
        png_set_read_fn(m_png, this, &ReadBytes);
        png_read_info(m_png, m_info);
        m_layout = PngLayout::Of(m_png, m_info);
        return true;
    }

    const PngLayout& Layout() const { return m_layout; }
    // The file ends before its pixel data.
    bool EndsBeforePixels() const { return m_endedInHeader; }
    std::string Reason() const { return m_reason.empty() ? "the PNG decoder failed" : m_reason; }

private:
    static void OnError(png_structp png, png_const_charp message)
    {
        auto& self = *static_cast<PngHeaderReading*>(png_get_error_ptr(png));
        if (self.m_reason.empty())
            self.m_reason = message;
        png_longjmp(png, 1);
    }
    // The pixels' reading warns again of what the header's reading meets.
    static void OnWarning(png_structp, png_const_charp) {}

    // A file that ends after a whole chunk before its pixel data still
    // tells its size: libpng is shown the start of an empty pixel chunk,
    // which ends its reading of the header; the pixels are refused.
    static void ReadBytes(png_structp png, png_bytep out, std::size_t count)
    {
        auto& self = *static_cast<PngHeaderReading*>(png_get_io_ptr(png));
        static constexpr char kPixelChunkStart[8] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
        if (!self.m_endedInHeader && self.m_position == self.m_encoded.size() && count == sizeof kPixelChunkStart) {
            std::memcpy(out, kPixelChunkStart, count);
            self.m_endedInHeader = true;
            return;
        }
        if (count > self.m_encoded.size() - self.m_position)
            png_error(png, kFileEndsBeforePixels);
        std::memcpy(out, self.m_encoded.data() + self.m_position, count);
        self.m_position += count;
    }

    EncodedPicture m_encoded;
    std::size_t m_position = 0;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    PngLayout m_layout;
    bool m_endedInHeader = false;
    std::string m_reason;
};

// A pass's row into its places in the result: count pixels of Channels
// bytes, step pixels apart.
template <int Channels>
void Scatter(const std::uint8_t* row, std::uint8_t* out, std::size_t count, std::size_t step)
{
    for (std::size_t i = 0; i < count; ++i, row += Channels, out += step * Channels)
        std::memcpy(out, row, Channels);
}

// The longest pixel chunk libpng takes without a word, as it reckons it:
// its limit on a chunk, or more where the rows stored plainly with zlib's
// and deflate's overhead would take more.
std::uint64_t LongestQuietPixelChunk(const PngLayout& layout)
{
    const std::uint64_t rowFactor = std::uint64_t{layout.width} * static_cast<std::uint64_t>(layout.StoredChannels()) *
                                        (layout.depth > 8 ? 2 : 1) +
                                    1 + (layout.interlace != PNG_INTERLACE_NONE ? 6 : 0);
    std::uint64_t stored = layout.height > std::numeric_limits<png_uint_32>::max() / rowFactor
                               ? PNG_UINT_31_MAX
                               : std::uint64_t{layout.height} * rowFactor;
    stored += 6 + 5 * (stored / std::min<std::uint64_t>(rowFactor, 32566) + 1);
    return std::max<std::uint64_t>(kMaxPngChunkBytes, std::min<std::uint64_t>(stored, PNG_UINT_31_MAX));
}

// The run of pixel chunks from the first, read as one stream of bytes as
// far as the file holds them, and how it ends: at a chunk of another kind,
// at the end of the file, between chunks or inside one, or at a chunk
// whose length libpng refuses. The chunks are judged as libpng judges them
// reading them in turn: a length beyond 2^31 - 1 ends the reading, the
// first chunk's beyond LongestQuietPixelChunk is a warning, and so is a
// wrong checksum, found once a chunk's data is all taken. These are told to
// `note` as they are met.
class PixelRun
{
public:
    enum class End
    {
        kNotYet,
        kOtherChunk,
        kFileEnd,
        kFileEndInChunk,
        kRefusedChunk,
    };
    // A fatal note ends the run.
    using Note = void (*)(void* owner, const char* words, bool fatal);

    PixelRun() = default;
    PixelRun(EncodedPicture encoded, std::size_t firstChunk, std::uint64_t longestQuietChunk, Note note, void* owner)
        : m_encoded(encoded), m_next(firstChunk), m_scanNext(firstChunk), m_longestQuietChunk(longestQuietChunk),
          m_note(note), m_owner(owner)
    {
    }

    // The bytes left of the current chunk, the next chunks entered once it
    // is all taken; none at the run's end. Asking for more means what was
    // taken is read: its checksum is counted only then, as a stream that
    // goes on past the rows leaves the rest of its piece unread.
    std::size_t Left()
    {
        m_crc = crc32(m_crc, m_taking.data(), static_cast<uInt>(m_taking.size()));
        m_taking = {};
        while (m_left == 0 && m_end == End::kNotYet) {
            if (m_cut) {
                m_end = End::kFileEndInChunk;
                break;
            }
            if (m_entered > 0)
                CheckChunk();
            Enter();
        }
        return m_end == End::kNotYet ? static_cast<std::size_t>(m_left) : 0;
    }

    // The next `count` bytes, no more than Left().
    std::span<const std::uint8_t> Take(std::size_t count)
    {
        m_taking = m_encoded.subspan(m_at, count);
        m_at += count;
        m_left -= count;
        m_taken += count;
        return m_taking;
    }

    End RunEnd() const { return m_end; }

    // Whether more than `bytes` bytes of the run, or more than `chunks`
    // chunks after the current one, follow what was taken.
    bool MoreThan(std::uint64_t bytes, std::uint64_t chunks)
    {
        Scan(bytes, chunks);
        return m_scannedBytes > m_taken + bytes || m_scannedChunks > m_entered + chunks;
    }

    // The most bytes up to `most` (no more than Left()) that leave more
    // than MoreThan asks past them once taken; none where none do.
    std::size_t MostLeavingMoreThan(std::uint64_t bytes, std::uint64_t chunks, std::size_t most)
    {
        Scan(bytes + most, chunks);
        if (m_scannedChunks > m_entered + chunks)
            return most;
        const std::uint64_t ahead = m_scannedBytes - m_taken;
        return ahead > bytes ? static_cast<std::size_t>(std::min<std::uint64_t>(most, ahead - bytes - 1)) : 0;
    }

private:
    // Into the chunk at m_next, or to the run's end found there.
    void Enter()
    {
        const std::size_t left = m_encoded.size() - m_next;
        if (left < kChunkHeaderBytes) {
            m_end = End::kFileEnd;
            return;
        }
        const std::uint8_t* header = m_encoded.data() + m_next;
        const std::uint64_t length = png_get_uint_32(header);
        if (length > PNG_UINT_31_MAX) {
            m_end = End::kRefusedChunk;
            m_note(m_owner, kLengthOutOfRange, true);
            return;
        }
        if (!IsPixelChunk(header)) {
            m_end = End::kOtherChunk;
            return;
        }
        if (m_entered++ == 0 && length > m_longestQuietChunk)
            m_note(m_owner, kLongPixelChunk, false);
        const std::uint64_t present = std::min<std::uint64_t>(length, left - kChunkHeaderBytes);
        m_crc = crc32(0, header + 4, 4);
        m_at = m_next + kChunkHeaderBytes;
        m_left = present;
        m_cut = present < length || left - kChunkHeaderBytes - present < kChunkCrcBytes;
        m_next = m_at + static_cast<std::size_t>(present) + kChunkCrcBytes;
    }

    // The current chunk's checksum, its data all taken and its checksum in
    // the file.
    void CheckChunk()
    {
        if (png_get_uint_32(m_encoded.data() + m_at) != m_crc)
            m_note(m_owner, kWrongPixelChunkCrc, false);
    }

    // Scans the chunks ahead of the taking until more than `bytes` bytes
    // lie past what was taken, more than `chunks` chunks after the current
    // one, or the run ends.
    void Scan(std::uint64_t bytes, std::uint64_t chunks)
    {
        while (!m_scanEnded && m_scannedBytes <= m_taken + bytes && m_scannedChunks <= m_entered + chunks) {
            const std::size_t left = m_encoded.size() - m_scanNext;
            if (left < kChunkHeaderBytes || !IsPixelChunk(m_encoded.data() + m_scanNext)) {
                m_scanEnded = true;
                return;
            }
            const std::uint64_t length = png_get_uint_32(m_encoded.data() + m_scanNext);
            const std::uint64_t present = std::min<std::uint64_t>(length, left - kChunkHeaderBytes);
            m_scannedBytes += present;
            ++m_scannedChunks;
            // The file ends in the chunk.
            if (present < length || left - kChunkHeaderBytes - present < kChunkCrcBytes) {
                m_scanEnded = true;
                return;
            }
            m_scanNext += static_cast<std::size_t>(kChunkHeaderBytes + length + kChunkCrcBytes);
        }
    }

    EncodedPicture m_encoded;
    // Taking.
    std::size_t m_next = 0; // the next chunk's start
    std::size_t m_at = 0;   // in the current chunk
    std::uint64_t m_left = 0;
    bool m_cut = false; // the file ends in the current chunk
    uLong m_crc = 0;    // of the current chunk's type and what was read of it
    std::span<const std::uint8_t> m_taking;
    std::uint64_t m_entered = 0;
    std::uint64_t m_taken = 0; // bytes of all chunks
    End m_end = End::kNotYet;
    // Scanning ahead.
    std::size_t m_scanNext = 0;
    std::uint64_t m_scannedChunks = 0;
    std::uint64_t m_scannedBytes = 0;
    bool m_scanEnded = false;
    std::uint64_t m_longestQuietChunk = 0;
    Note m_note = nullptr;
    void* m_owner = nullptr;
};

// The pixels: the decoder inflates the pixel data itself and hands libpng
// the rows as a stream of stored blocks in pixel chunks of its own, for
// libpng's progressive reader to undo the filters and transform the
// samples. The chunks before the pixel data go to libpng as they are.
//
// The decoder's own inflating judges the stream the same wherever its
// chunks begin and end: zlib pays out all it can of the bytes it has
// taken, up to one byte past the rows, and the rows end in the byte that
// completes them. What follows them is measured from there: more than may
// follow the rows is data past them, neither inflated nor read. So pieces
// are large, as reading wants them, where rows completed in them would
// leave more than that past them anyway, and single bytes only within
// reach of the end of the pixel chunks, where the byte matters: the cost
// of the judgement follows the bytes, however little they put out.
//
// Interlaced pictures come as seven passes of smaller pictures, whose
// pixels are put in their places in the result here: libpng's own merging
// widens every row of a pass to the picture's width first.
//
// libpng reports a fatal error through a callback that must not return: it
// jumps back to Read, over libpng's frames and the decoder's own that hand
// it data, none of which holds anything to destroy; the state lives in the
// object.
class PngPixelReading
{
public:
    // Into pixels, which hold the whole result.
    PngPixelReading(EncodedPicture encoded, const PngLayout& layout, std::uint8_t* pixels)
        : m_encoded(encoded), m_layout(layout), m_pixels(pixels),
          m_stride(std::size_t{layout.width} * static_cast<std::size_t>(layout.Channels()))
    {
        PlanRows();
    }
    ~PngPixelReading()
    {
        png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr);
        if (m_inflating)
            inflateEnd(&m_inflater);
    }
    PngPixelReading(const PngPixelReading&) = delete;
    PngPixelReading& operator=(const PngPixelReading&) = delete;

    bool Read()
    {
        if (!CreateReader(m_png, m_info, this, &OnError, &OnWarning)) {
            std::snprintf(m_reason, sizeof m_reason, "no memory for the PNG decoder");
            return false;
        }
        if (setjmp(png_jmpbuf(m_png)))
            return Finish();
        ConfigureReader(m_png);
        png_set_progressive_read_fn(m_png, this, &OnInfo, &OnRow, nullptr);
        Hand(kSignatureBytes);
        while (!m_stopped)
            HandNextChunk();
        return Finish();
    }

    std::string Reason() const { return m_reason[0] != '\0' ? m_reason : "the PNG decoder failed"; }

    void LogWarnings() const
    {
        if (m_warnings > 0)
            LogPictureWarnings(m_firstWarning, m_warnings);
    }

private:
    // The rows of each pass (one pass unless interlaced) and the bytes they
    // take inflated, a filter byte before each. A pass without a pixel has
    // no rows, as libpng skips it.
    void PlanRows()
    {
        const std::uint64_t pixelBits = static_cast<std::uint64_t>(m_layout.depth) * m_layout.StoredChannels();
        const int passes = m_layout.interlace == PNG_INTERLACE_ADAM7 ? 7 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            std::uint64_t width = m_layout.width;
            std::uint64_t height = m_layout.height;
            if (passes > 1) {
                width = (width + kPassStepX[pass] - 1 - kPassStartX[pass]) / kPassStepX[pass];
                height = (height + kPassStepY[pass] - 1 - kPassStartY[pass]) / kPassStepY[pass];
            }
            m_passWidth[pass] = width;
            m_passRows[pass] = width > 0 ? height : 0;
            m_rowsExpected += m_passRows[pass];
            m_rowBytes += m_passRows[pass] * (1 + (width * pixelBits + 7) / 8);
        }
    }

    // libpng keeps an unfinished chunk until the rest comes, copying all it
    // kept whenever more comes: a chunk before the pixel data is handed
    // whole. Of one that the file ends inside only the header is handed
    // over, and the reading ends there, as it ends with the pixel data.
    void HandNextChunk()
    {
        const std::size_t left = m_encoded.size() - m_fed;
        if (left < kChunkHeaderBytes) {
            m_stopped = true;
            return;
        }
        const std::uint8_t* header = m_encoded.data() + m_fed;
        if (IsPixelChunk(header)) {
            m_stopped = true;
            ReadPixelData();
            return;
        }
        const std::uint64_t whole = kChunkHeaderBytes + std::uint64_t{png_get_uint_32(header)} + kChunkCrcBytes;
        if (whole > left) {
            m_stopped = true;
            Hand(kChunkHeaderBytes);
        } else {
            Hand(static_cast<std::size_t>(whole));
        }
    }

    void Hand(std::size_t count)
    {
        // libpng only reads what it is handed.
        png_process_data(m_png, m_info, const_cast<png_bytep>(m_encoded.data() + m_fed), count);
        m_fed += count;
    }

    // The run of pixel chunks from the one at m_fed: the rows go to libpng
    // as they are inflated, then what follows them or broke the stream
    // before them is judged.
    void ReadPixelData()
    {
        if (inflateInit2(&m_inflater, kInflateWindowBits) != Z_OK) {
            std::snprintf(m_reason, sizeof m_reason, "no memory for the PNG decoder");
            return;
        }
        m_inflating = true;
        m_run = PixelRun(m_encoded, m_fed, LongestQuietPixelChunk(m_layout), &OnRunNote, this);
        // A small picture's rows take a small block.
        m_blockMost = static_cast<std::size_t>(std::min<std::uint64_t>(kStoredBlockMost, m_rowBytes));
        m_made.reset(new png_byte[kChunkHeaderBytes + kStoredBlockHeaderBytes + m_blockMost + kChunkCrcBytes]);
        // The checksums of the pixel chunks and the stream made here are not
        // worth checking; those of the file's are checked as they are read.
        png_set_crc_action(m_png, PNG_CRC_QUIET_USE, PNG_CRC_WARN_USE);
        png_set_option(m_png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
        std::memcpy(&m_made[kChunkHeaderBytes], kStoredStreamHeader, sizeof kStoredStreamHeader);
        HandMadeChunk(kChunkHeaderBytes + sizeof kStoredStreamHeader);
        const char* words = InflateRun();
        // Rows before the damage go first: what libpng makes of them (a
        // filter it does not know) comes first in the stream.
        HandMadeRows();
        if (words != nullptr)
            JudgeRun(words);
    }

    // The rows, inflated from the run of pixel chunks and handed to libpng
    // as they come, and how the stream ends: the words for what first
    // follows the rows (more pixel data than may follow them, output past
    // them, damage in zlib's words, data past the stream's end, a file that
    // ends in its pixel data, a stream not ended before the next chunk) or
    // for what broke or ended it before them; none for a stream that ends
    // whole, or a run ended at a chunk libpng refuses, named as met.
    const char* InflateRun()
    {
        bool streamEnded = false;
        for (;;) {
            std::size_t size = std::min(m_run.Left(), kPixelPiece);
            if (size == 0)
                break;
            if (streamEnded)
                return kDataPastRows;
            const bool rowsOwed = m_inflater.total_out < m_rowBytes;
            // No piece completes the rows within reach of the end of the
            // pixel chunks but a single byte.
            if (rowsOwed)
                size = std::max<std::size_t>(
                    m_run.MostLeavingMoreThan(kMostBytesPastRows, kMostChunksPastRows, size), 1);
            const std::span<const std::uint8_t> piece = m_run.Take(size);
            m_inflater.next_in = const_cast<Bytef*>(piece.data());
            m_inflater.avail_in = static_cast<uInt>(piece.size());
            const int result = InflateHeld();
            if (rowsOwed && m_inflater.total_out >= m_rowBytes &&
                m_run.MoreThan(kMostBytesPastRows, kMostChunksPastRows))
                return kDataPastRows;
            if (m_outputPastRows)
                return kDataPastRows;
            if (result == Z_STREAM_END) {
                if (m_inflater.total_out < m_rowBytes)
                    return kStreamEndsBeforeRows;
                if (m_inflater.avail_in > 0)
                    return kDataPastRows;
                streamEnded = true;
            } else if (result == Z_NEED_DICT) {
                return "IDAT: missing LZ dictionary";
            } else if (result == Z_MEM_ERROR) {
                return "IDAT: insufficient memory";
            } else if (result != Z_OK && result != Z_BUF_ERROR) {
                std::snprintf(m_damage, sizeof m_damage, "IDAT: %s",
                              m_inflater.msg != nullptr ? m_inflater.msg : "invalid data");
                return m_damage;
            }
        }
        const PixelRun::End end = m_run.RunEnd();
        if (end == PixelRun::End::kRefusedChunk)
            return nullptr;
        if (streamEnded)
            return end == PixelRun::End::kFileEndInChunk ? kFileEndsInPixelData : nullptr;
        if (end == PixelRun::End::kOtherChunk)
            return kUnendedStream;
        return m_inflater.total_out >= m_rowBytes ? kFileEndsInPixelData : kFileEndsBeforePixels;
    }

    // Inflates what the inflater holds of the run, zlib paying out all it
    // can: the rows into the stored block being made, handed to libpng as
    // it fills and as soon as the rows are all there, then no more than a
    // byte past them.
    int InflateHeld()
    {
        for (;;) {
            const std::uint64_t before = m_inflater.total_out;
            if (before < m_rowBytes) {
                if (m_blockBytes == m_blockMost)
                    HandMadeRows();
                m_inflater.next_out = &m_made[kChunkHeaderBytes + kStoredBlockHeaderBytes + m_blockBytes];
                m_inflater.avail_out =
                    static_cast<uInt>(std::min<std::uint64_t>(m_blockMost - m_blockBytes, m_rowBytes - before));
            } else {
                m_inflater.next_out = &m_pastRows;
                m_inflater.avail_out = 1;
            }
            const int result = inflate(&m_inflater, Z_NO_FLUSH);
            if (before >= m_rowBytes) {
                m_outputPastRows = m_inflater.total_out > before;
                if (m_outputPastRows)
                    return result;
            } else {
                m_blockBytes += static_cast<std::size_t>(m_inflater.total_out - before);
                if (m_inflater.total_out == m_rowBytes)
                    HandMadeRows();
            }
            if (result != Z_OK || (m_inflater.avail_out > 0 && m_inflater.avail_in == 0))
                return result;
        }
    }

    // The stored block being made, if it holds any rows, in a pixel chunk.
    void HandMadeRows()
    {
        if (m_blockBytes == 0)
            return;
        png_bytep block = &m_made[kChunkHeaderBytes];
        block[0] = 0; // not the last
        block[1] = static_cast<png_byte>(m_blockBytes & 0xFF);
        block[2] = static_cast<png_byte>(m_blockBytes >> 8);
        block[3] = static_cast<png_byte>(~m_blockBytes & 0xFF);
        block[4] = static_cast<png_byte>((~m_blockBytes >> 8) & 0xFF);
        const std::size_t end = kChunkHeaderBytes + kStoredBlockHeaderBytes + m_blockBytes;
        m_blockBytes = 0;
        HandMadeChunk(end);
    }

    // A pixel chunk of m_made whose data ends at `end`, its checksum unread.
    void HandMadeChunk(std::size_t end)
    {
        png_save_uint_32(m_made.get(), static_cast<png_uint_32>(end - kChunkHeaderBytes));
        std::memcpy(&m_made[4], "IDAT", 4);
        std::memset(&m_made[end], 0, kChunkCrcBytes);
        png_process_data(m_png, m_info, m_made.get(), end + kChunkCrcBytes);
    }

    // The stream's damage or ending: a warning when the rows are there,
    // else the refusal.
    void JudgeRun(const char* words)
    {
        if (m_inflater.total_out >= m_rowBytes)
            AddWarning(words);
        else if (m_reason[0] == '\0')
            std::snprintf(m_reason, sizeof m_reason, "%s", words);
    }

    // What a chunk's header or checksum meets comes after the rows
    // inflated from the chunks before it.
    static void OnRunNote(void* owner, const char* words, bool fatal)
    {
        auto& self = *static_cast<PngPixelReading*>(owner);
        self.HandMadeRows();
        if (fatal)
            self.JudgeRun(words);
        else
            self.AddWarning(words);
    }

    bool Finish()
    {
        if (m_rowsComplete)
            return true;
        const char* reason = m_reason[0] != '\0' ? m_reason : kFileEndsBeforePixels;
        char full[2 * sizeof m_reason + 32];
        if (m_warnings > 0)
            std::snprintf(full, sizeof full, "%s; first damage: %s", reason, m_firstWarning);
        else
            std::snprintf(full, sizeof full, "%s", reason);
        std::snprintf(m_reason, sizeof m_reason, "%.*s", static_cast<int>(sizeof m_reason - 1), full);
        return false;
    }

    void AddWarning(const char* message)
    {
        if (m_warnings++ == 0)
            std::snprintf(m_firstWarning, sizeof m_firstWarning, "%s", message);
    }

    static PngPixelReading& Of(png_const_structrp png)
    {
        return *static_cast<PngPixelReading*>(png_get_error_ptr(png));
    }

    static void OnError(png_structp png, png_const_charp message)
    {
        PngPixelReading& self = Of(png);
        self.m_stopped = true;
        if (self.m_rowsComplete)
            self.AddWarning(message);
        else if (self.m_reason[0] == '\0')
            std::snprintf(self.m_reason, sizeof self.m_reason, "%s", message);
        png_longjmp(png, 1);
    }
    static void OnWarning(png_structp png, png_const_charp message) { Of(png).AddWarning(message); }

    // The progressive reader met the first pixel data.
    static void OnInfo(png_structp png, png_infop info)
    {
        PngPixelReading& self = Of(png);
        if (PngLayout::Of(png, info) != self.m_layout)
            png_error(png, kOutputMismatch);
        if (self.m_layout.depth == 16)
            png_set_strip_16(png);
        if (self.m_layout.colour == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb(png);
        if (self.m_layout.colour == PNG_COLOR_TYPE_GRAY && self.m_layout.depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        if (self.m_layout.transparency)
            png_set_tRNS_to_alpha(png);
        png_read_update_info(png, info);
        if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != self.m_layout.Channels() ||
            png_get_rowbytes(png, info) != self.m_stride)
            png_error(png, kOutputMismatch);
    }

    // A row of a pass, as many pixels as the pass has across.
    static void OnRow(png_structp png, png_bytep row, png_uint_32 number, int pass)
    {
        PngPixelReading& self = Of(png);
        if (row == nullptr || pass < 0 || pass >= static_cast<int>(self.m_passRows.size()) ||
            number >= self.m_passRows[pass] || self.m_rowsComplete)
            png_error(png, kOutputMismatch);
        if (self.m_layout.interlace == PNG_INTERLACE_ADAM7) {
            const auto channels = static_cast<std::size_t>(self.m_layout.Channels());
            const std::size_t y = kPassStartY[pass] + std::size_t{number} * kPassStepY[pass];
            std::uint8_t* out = self.m_pixels + y * self.m_stride + kPassStartX[pass] * channels;
            const auto count = static_cast<std::size_t>(self.m_passWidth[pass]);
            const auto step = static_cast<std::size_t>(kPassStepX[pass]);
            if (step == 1) {
                std::memcpy(out, row, count * channels);
            } else {
                switch (channels) {
                case 1: Scatter<1>(row, out, count, step); break;
                case 2: Scatter<2>(row, out, count, step); break;
                case 3: Scatter<3>(row, out, count, step); break;
                default: Scatter<4>(row, out, count, step); break;
                }
            }
        } else {
            std::memcpy(self.m_pixels + number * self.m_stride, row, self.m_stride);
        }
        if (++self.m_rowsDelivered == self.m_rowsExpected)
            self.m_rowsComplete = true;
    }

    EncodedPicture m_encoded;
    const PngLayout m_layout;
    std::uint8_t* const m_pixels;
    const std::size_t m_stride;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    // The rows, as planned from the header.
    std::array<std::uint64_t, 7> m_passWidth = {};
    std::array<std::uint64_t, 7> m_passRows = {};
    std::uint64_t m_rowsExpected = 0;
    std::uint64_t m_rowBytes = 0; // inflated, all passes
    // What libpng was handed of the file, and gave.
    std::size_t m_fed = 0;
    bool m_stopped = false;
    std::uint64_t m_rowsDelivered = 0;
    bool m_rowsComplete = false;
    // The pixel data, inflated here, and the stored block of rows being
    // made for libpng, in a pixel chunk.
    PixelRun m_run;
    z_stream m_inflater{};
    bool m_inflating = false;
    std::unique_ptr<png_byte[]> m_made;
    std::size_t m_blockMost = 0;
    std::size_t m_blockBytes = 0;
    Bytef m_pastRows = 0;
    bool m_outputPastRows = false;
    char m_damage[128] = {};
    int m_warnings = 0;
    char m_firstWarning[256] = {};
    char m_reason[256] = {};
};

} // namespace

bool IsPng(EncodedPicture encoded)
{
    return encoded.size() >= 8 && png_sig_cmp(encoded.data(), 0, 8) == 0;
}

namespace {

PictureHeader HeaderOf(const PngLayout& layout)
{
    PictureHeader header;
    header.width = layout.width;
    header.height = layout.height;
    header.channels = layout.Channels();
    // The result, and two rows of the widest pixels. A side beyond any limit
    // (the format allows 2^31 - 1) costs the most there is, rather than a
    // product that overflows.
    if (header.width > kPngLongestCountedSide || header.height > kPngLongestCountedSide)
        header.decodingBytes = std::numeric_limits<std::int64_t>::max();
    else
        header.decodingBytes = header.width * header.height * header.channels +
                               2 * (header.width * kPngWidestPixel + 64) + kPngFixedBytes;
    return header;
}

} // namespace

std::expected<PictureHeader, std::string> ReadPngHeader(EncodedPicture encoded)
{
    PngHeaderReading reading(encoded);
    if (!reading.Read())
        return std::unexpected(reading.Reason());
    return HeaderOf(reading.Layout());
}

std::expected<DecodedPicture, std::string> DecodePng(EncodedPicture encoded, const DecodingLimits& limits)
{
    PngHeaderReading headerReading(encoded);
    if (!headerReading.Read())
        return std::unexpected(headerReading.Reason());
    const PictureHeader header = HeaderOf(headerReading.Layout());
    if (auto refusal = FindLimitRefusal(header, limits))
        return std::unexpected(std::move(*refusal));
    if (headerReading.EndsBeforePixels())
        return std::unexpected(std::string(kFileEndsBeforePixels));
    auto picture = AllocatePicture(header);
    if (!picture)
        return picture;
    PngPixelReading reading(encoded, headerReading.Layout(), picture->pixels.get());
    if (!reading.Read())
        return std::unexpected(reading.Reason());
    reading.LogWarnings();
    return picture;
}

} // namespace qel
