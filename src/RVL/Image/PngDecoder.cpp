#include "RVL/Image/PngDecoder.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <vector>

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
// libpng's own state besides its rows: the inflater and its window, what
// it keeps of a chunk header cut between two pieces, its structures.
constexpr std::int64_t kPngFixedBytes = std::int64_t{256} << 10;
// The widest pixel libpng works on between its transformations: 16-bit
// colour and alpha.
constexpr std::int64_t kPngWidestPixel = 8;
constexpr std::int64_t kPngLongestCountedSide = std::int64_t{1} << 24;
constexpr std::size_t kSignatureBytes = 8;
constexpr std::size_t kChunkHeaderBytes = 8; // length and type
constexpr std::size_t kChunkCrcBytes = 4;

// The pixel data is handed to libpng in pieces of at most this size and the
// rows looked at after each. Larger pieces gain nothing once a call's cost
// is spread thin.
constexpr std::size_t kPixelPiece = std::size_t{64} << 10;
// What may follow the last row in the pixel chunks: the rest of the
// stream's last block, the empty blocks an encoder's flush leaves, its
// checksum. Pixel data that goes on further, in bytes or in chunks, is data
// past the rows, neither inflated nor read.
constexpr std::uint64_t kMostBytesPastRows = 256;
constexpr std::uint64_t kMostChunksPastRows = 1024;
// Rows that a whole piece completes have more than that past them, by this
// much: the byte after the piece, where a single-byte piece may complete
// them instead (zlib owing output of the bytes before it).
constexpr std::uint64_t kPastWholePiece = 2;
// The most a byte of deflate data inflates to: a match of 258 bytes coded
// in two bits.
constexpr std::uint64_t kMostInflatedPerByte = 1032;
// What zlib may still owe of bytes it has already taken: the bits it holds
// (a few bytes' worth) and the rest of a match. Counted generously.
constexpr std::uint64_t kInflaterBacklog = 8 * kMostInflatedPerByte;
// Deflate's largest window, whatever the one a stream's header declares:
// zlib judges a distance within a smaller declared window against what the
// current call has put out, which depends on how the calls fall, and other
// readers take such streams whole.
constexpr int kInflateWindowBits = 15;
// The most a stored block holds.
constexpr std::size_t kStoredBlockMost = 65535;
constexpr std::size_t kStoredBlockHeaderBytes = 5;

// Our words for a pixel stream's ending; libpng's where it has them.
constexpr const char* kDataPastRows = "Extra compressed data in IDAT";
constexpr const char* kStreamEndsBeforeRows = "Not enough image data";
constexpr const char* kFileEndsInPixelData = "picture data ends before the end of its pixel data";
constexpr const char* kFileEndsBeforePixels = "picture data ends before its pixels";
constexpr const char* kOutputMismatch = "the decoder's output does not match the picture's header";
constexpr const char* kUnendedStream = "Not enough compressed data";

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

// Whether libpng's message is of its inflating of the pixel data, which it
// words by where its calls fall: its progressive reader calls every broken
// stream a checksum mismatch before the last row and a truncated one after
// it, and data past the rows extra whether or not a break follows in the
// same call.
bool IsStreamReport(const char* message)
{
    static constexpr const char* kReports[] = {
        "ADLER32 checksum mismatch",    "Truncated compressed data in IDAT", "Decompression error in IDAT",
        "Extra compressed data in IDAT", "Extra compression data in IDAT",   kUnendedStream,
    };
    return std::any_of(std::begin(kReports), std::end(kReports),
                       [&](const char* report) { return std::strstr(message, report) != nullptr; });
}

// The most bytes of deflate data that cannot inflate to `owed` bytes, with
// what zlib may still owe of the bytes before them; at least one.
std::uint64_t BytesShortOf(std::uint64_t owed)
{
    if (owed <= kInflaterBacklog + kMostInflatedPerByte)
        return 1;
    return (owed - kInflaterBacklog) / kMostInflatedPerByte;
}

// The run of pixel chunks from the first, read as one stream of bytes as
// far as the file holds them, and how it ends: at a chunk of another kind,
// or at the end of the file, between chunks or inside one.
class PixelRun
{
public:
    enum class End
    {
        kNotYet,
        kOtherChunk,
        kFileEnd,
        kFileEndInChunk,
    };

    PixelRun() = default;
    PixelRun(EncodedPicture encoded, std::size_t firstChunk) : m_encoded(encoded), m_next(firstChunk) {}

    // The next bytes of the run, no more than `most`, from one chunk; none
    // at the run's end.
    std::span<const std::uint8_t> Take(std::uint64_t most)
    {
        while (m_left == 0) {
            if (m_cut)
                m_end = End::kFileEndInChunk;
            if (m_end != End::kNotYet)
                return {};
            Enter();
        }
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(most, m_left));
        const std::span<const std::uint8_t> taken = m_encoded.subspan(m_at, count);
        m_at += count;
        m_left -= count;
        return taken;
    }

    // What lies past the bytes taken, counted until there are more than
    // `bytes` of them or more than `chunks` chunks after the current one,
    // or to the run's end, which `end` then tells.
    struct Ahead
    {
        std::uint64_t bytes = 0;
        std::uint64_t chunks = 0;
        End end = End::kNotYet;
    };
    Ahead Look(std::uint64_t bytes, std::uint64_t chunks) const
    {
        PixelRun rest = *this;
        Ahead ahead;
        ahead.bytes = rest.m_left;
        rest.m_left = 0;
        while (ahead.bytes <= bytes && ahead.chunks <= chunks) {
            if (rest.m_cut)
                rest.m_end = End::kFileEndInChunk;
            if (rest.m_end != End::kNotYet) {
                ahead.end = rest.m_end;
                break;
            }
            rest.Enter();
            if (rest.m_end == End::kNotYet) {
                ++ahead.chunks;
                ahead.bytes += rest.m_left;
                rest.m_left = 0;
            }
        }
        return ahead;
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
        if (!IsPixelChunk(header)) {
            m_end = End::kOtherChunk;
            return;
        }
        const std::uint64_t length = png_get_uint_32(header);
        const std::uint64_t present = std::min<std::uint64_t>(length, left - kChunkHeaderBytes);
        m_at = m_next + kChunkHeaderBytes;
        m_left = present;
        m_cut = present < length || left - kChunkHeaderBytes - present < kChunkCrcBytes;
        m_next = m_at + static_cast<std::size_t>(present) + kChunkCrcBytes;
    }

    EncodedPicture m_encoded;
    std::size_t m_next = 0; // the next chunk's start
    std::size_t m_at = 0;   // in the current chunk
    std::uint64_t m_left = 0;
    bool m_cut = false; // the file ends in the current chunk
    End m_end = End::kNotYet;
};

// How the pixel stream reads from its data alone, whatever pieces libpng
// was handed: whether its rows are all there, zlib paying out all it can
// of the bytes it has taken (libpng asks it only while bytes are left, and
// gives up the rows of a call that then fails), and what follows them, or
// what broke or ended the stream before them. The rows end in the byte
// that completes them; past it, as past libpng's rows, what comes first in
// the stream is named: more pixel data than may follow the rows, output
// past them, damage in zlib's words, data past the stream's end, a file
// that ends in its pixel data, or a stream that is not ended before the
// next chunk. Only a damaged picture pays for this.
struct StreamJudgement
{
    bool rowsThere = false;
    std::string words; // none for a stream that ends whole
};

StreamJudgement JudgePixelStream(EncodedPicture encoded, std::size_t firstChunk, std::uint64_t rowBytes)
{
    StreamJudgement judgement;
    z_stream stream{};
    if (inflateInit2(&stream, kInflateWindowBits) != Z_OK) {
        judgement.words = "IDAT: insufficient memory";
        return judgement;
    }
    PixelRun run(encoded, firstChunk);
    std::array<Bytef, 16384> scratch;
    int result = Z_OK;
    for (;;) {
        // No piece but a single byte can complete the rows, so that they
        // are known to end with the byte that completes them.
        const std::span<const std::uint8_t> piece =
            run.Take(judgement.rowsThere ? kPixelPiece : BytesShortOf(rowBytes - stream.total_out));
        if (piece.empty())
            break;
        stream.next_in = const_cast<Bytef*>(piece.data());
        stream.avail_in = static_cast<uInt>(piece.size());
        // No more than a byte past the rows is inflated.
        do {
            stream.next_out = scratch.data();
            stream.avail_out =
                static_cast<uInt>(std::min<std::uint64_t>(scratch.size(), rowBytes + 1 - stream.total_out));
            result = inflate(&stream, Z_NO_FLUSH);
        } while (result == Z_OK && stream.avail_out == 0 && stream.total_out <= rowBytes);
        if (!judgement.rowsThere && stream.total_out >= rowBytes) {
            judgement.rowsThere = true;
            const PixelRun::Ahead ahead = run.Look(kMostBytesPastRows, kMostChunksPastRows);
            if (ahead.bytes > kMostBytesPastRows || ahead.chunks > kMostChunksPastRows)
                judgement.words = kDataPastRows;
        }
        if (stream.total_out > rowBytes)
            judgement.words = kDataPastRows;
        if (!judgement.words.empty() || (result != Z_OK && result != Z_BUF_ERROR))
            break;
    }
    if (!judgement.words.empty()) {
        // Named already.
    } else if (result == Z_STREAM_END) {
        const PixelRun::Ahead ahead = run.Look(0, kMostChunksPastRows);
        if (!judgement.rowsThere)
            judgement.words = kStreamEndsBeforeRows;
        else if (stream.avail_in > 0 || ahead.bytes > 0)
            judgement.words = kDataPastRows;
        else if (ahead.end == PixelRun::End::kFileEndInChunk)
            judgement.words = kFileEndsInPixelData;
    } else if (result == Z_DATA_ERROR || result == Z_NEED_DICT || result == Z_MEM_ERROR) {
        const char* words = result == Z_NEED_DICT ? "missing LZ dictionary"
                            : result == Z_MEM_ERROR ? "insufficient memory"
                            : stream.msg != nullptr ? stream.msg
                                                    : "invalid data";
        judgement.words = std::string("IDAT: ") + words;
    } else if (run.Look(0, 0).end == PixelRun::End::kOtherChunk) {
        judgement.words = kUnendedStream;
    } else {
        judgement.words = judgement.rowsThere ? kFileEndsInPixelData : kFileEndsBeforePixels;
    }
    inflateEnd(&stream);
    return judgement;
}

// The pixels, read by libpng's progressive reader, handed the file a piece
// at a time and no further than the end of the stream past the last row:
// the sequential reader inflates all the pixel data there is after the
// last row to find where it ends, however long it goes on. The progressive
// reader is not paused from its row callback (png_process_data_pause):
// libpng 1.6 then takes the rest of the piece it was inflating off a count
// the pause has already emptied, and reads on past the piece.
//
// Interlaced pictures come as seven passes of smaller pictures, whose
// pixels are put in their places in the result here: libpng's own merging
// widens every row of a pass to the picture's width first.
//
// What follows the last row is judged the same wherever the pieces and
// chunks fall: the stream past the rows is measured from where they end,
// so the pixel data is handed over in pieces that cannot hold the byte
// completing the rows: no larger than what the rows still owed could come
// from, shrinking to single bytes, wherever the rows might end within
// reach of the end of the pixel chunks. Farther from it, pieces are whole,
// and rows that end there have more than may follow them. Whatever libpng
// then reports of the stream is named from the stream's data (see
// JudgePixelStream), as libpng words it by where its calls fall.
//
// libpng may still give up rows that are all in the data: the last rows
// zlib owes of bytes it has taken when no byte is left to hand it, and a
// row whose inflating call goes on to fail, which a single byte may hold.
// The picture is then read again from the rows as inflated here, handed to
// libpng as stored blocks.
class PngPixelReading
{
public:
    // Into pixels, which hold the whole result; with `fromInflatedRows`
    // libpng is handed the rows inflated here in place of the pixel chunks.
    PngPixelReading(EncodedPicture encoded, const PngLayout& layout, std::uint8_t* pixels, bool fromInflatedRows)
        : m_encoded(encoded), m_layout(layout), m_pixels(pixels), m_fromInflatedRows(fromInflatedRows),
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
        // The pixel chunks handed over are made here.
        if (m_fromInflatedRows)
            png_set_crc_action(m_png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
        png_set_progressive_read_fn(m_png, this, &OnInfo, &OnRow, &OnEnd);
        Hand(kSignatureBytes);
        while (!m_stopped)
            HandNextChunk();
        return Finish();
    }

    // The rows are all in the pixel data, but libpng gave some up.
    bool RowsOwed() const { return !m_rowsComplete && m_rowsInData; }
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
            m_passRowBytes[pass] = 1 + (width * pixelBits + 7) / 8;
            m_rowsExpected += m_passRows[pass];
            m_rowBytes += m_passRows[pass] * m_passRowBytes[pass];
        }
        m_widestRow = 1 + (std::uint64_t{m_layout.width} * pixelBits + 7) / 8;
    }

    // libpng keeps an unfinished chunk until the rest comes, copying all it
    // kept whenever more comes: a chunk other than pixel data is handed
    // whole. Of one that the file ends inside, or that follows the rows,
    // only the header is handed over, for libpng to judge whether the
    // stream ended, and the reading ends there. Pixel data goes in pieces,
    // its header and checksum apart.
    void HandNextChunk()
    {
        const std::size_t left = m_encoded.size() - m_fed;
        if (left < kChunkHeaderBytes) {
            FileEndsBetweenChunks();
            return;
        }
        const std::uint8_t* header = m_encoded.data() + m_fed;
        const std::uint64_t length = png_get_uint_32(header);
        if (!IsPixelChunk(header)) {
            const std::uint64_t whole = kChunkHeaderBytes + length + kChunkCrcBytes;
            if (m_rowsComplete || whole > left) {
                m_stopped = true;
                Hand(kChunkHeaderBytes);
            } else {
                Hand(static_cast<std::size_t>(whole));
            }
            return;
        }
        if (m_firstChunk == kNowhere)
            m_firstChunk = m_scanAt = m_fed;
        if (m_fromInflatedRows) {
            HandInflatedRows();
            return;
        }
        const std::size_t present = static_cast<std::size_t>(std::min<std::uint64_t>(length, left - kChunkHeaderBytes));
        ++m_chunksFed;
        Hand(kChunkHeaderBytes);
        for (std::size_t handed = 0; handed < present && !m_stopped;) {
            const std::size_t piece = m_rowsComplete ? present - handed : NextPiece(present - handed);
            handed += piece;
            m_payloadFed += piece;
            m_piece = piece;
            Hand(piece);
            m_piece = 0;
            if (m_rowsComplete && !m_stopped)
                JudgeWhatFollowsRows();
        }
        if (m_stopped)
            return;
        if (present < length || left - kChunkHeaderBytes - present < kChunkCrcBytes) {
            FileEndsInPixelData();
            return;
        }
        Hand(kChunkCrcBytes);
    }

    // The next piece of the `left` bytes of the current pixel chunk: whole
    // where rows ending in it would have more pixel data past them than may
    // follow them, else no larger than cannot complete the rows.
    std::size_t NextPiece(std::size_t left)
    {
        std::uint64_t whole = 0;
        ScanRun(kPixelPiece + kMostBytesPastRows + kPastWholePiece);
        if (ChunksAhead() > kMostChunksPastRows + kPastWholePiece)
            whole = left;
        else if (PayloadAhead() > kMostBytesPastRows + kPastWholePiece)
            whole = PayloadAhead() - kMostBytesPastRows - kPastWholePiece;
        return static_cast<std::size_t>(std::min<std::uint64_t>({left, kPixelPiece, std::max(whole, RowPiece())}));
    }

    // The largest piece that cannot complete the rows: what it inflates to,
    // at the most, falls short of the rows still owed, short of the row
    // libpng may be partway through.
    std::uint64_t RowPiece() const
    {
        const std::uint64_t owedElsewhere = m_bytesDelivered + m_widestRow;
        return BytesShortOf(m_rowBytes > owedElsewhere ? m_rowBytes - owedElsewhere : 0);
    }

    // Scans the run of pixel chunks ahead of the reading until it knows of
    // `wanted` bytes of pixel data past what was handed over, of more
    // chunks than may follow the rows, or of the run's end (a chunk of
    // another kind, the file's end).
    void ScanRun(std::uint64_t wanted)
    {
        while (!m_runEnded && PayloadAhead() < wanted && ChunksAhead() <= kMostChunksPastRows + kPastWholePiece) {
            const std::size_t left = m_encoded.size() - m_scanAt;
            if (left < kChunkHeaderBytes || !IsPixelChunk(m_encoded.data() + m_scanAt)) {
                m_runEnded = true;
                return;
            }
            const std::uint64_t length = png_get_uint_32(m_encoded.data() + m_scanAt);
            const std::uint64_t present = std::min<std::uint64_t>(length, left - kChunkHeaderBytes);
            m_scannedPayload += present;
            ++m_scannedChunks;
            // The file ends in the chunk.
            if (present < length || left - kChunkHeaderBytes - present < kChunkCrcBytes) {
                m_runEnded = true;
                return;
            }
            m_scanAt += static_cast<std::size_t>(kChunkHeaderBytes + length + kChunkCrcBytes);
        }
    }

    // Scanned past what was handed over: bytes of pixel data, and chunks
    // after the one being handed over.
    std::uint64_t PayloadAhead() const { return m_scannedPayload > m_payloadFed ? m_scannedPayload - m_payloadFed : 0; }
    std::uint64_t ChunksAhead() const { return m_scannedChunks > m_chunksFed ? m_scannedChunks - m_chunksFed : 0; }

    // Once the rows are in, the rest of the run of pixel chunks is handed
    // over if it is no more than may follow the rows, for libpng to judge;
    // beyond, it is data past the rows.
    void JudgeWhatFollowsRows()
    {
        if (m_followingJudged)
            return;
        m_followingJudged = true;
        ScanRun(kMostBytesPastRows + 1);
        if (PayloadAhead() > kMostBytesPastRows || ChunksAhead() > kMostChunksPastRows)
            JudgeStream(kDataPastRows);
    }

    void Hand(std::size_t count)
    {
        // libpng only reads what it is handed.
        png_process_data(m_png, m_info, const_cast<png_bytep>(m_encoded.data() + m_fed), count);
        m_fed += count;
    }

    // Whether a stream that has given its rows also ended is known to
    // libpng alone: it is shown the start of an end chunk, which it
    // refuses while the stream goes on. Short of the rows, the stream's
    // data tells whether they are there.
    void FileEndsBetweenChunks()
    {
        m_stopped = true;
        if (!m_rowsComplete) {
            JudgeStreamByItsData();
            return;
        }
        static constexpr png_byte kEndChunkStart[kChunkHeaderBytes] = {0, 0, 0, 0, 'I', 'E', 'N', 'D'};
        png_process_data(m_png, m_info, const_cast<png_bytep>(kEndChunkStart), sizeof kEndChunkStart);
    }

    void FileEndsInPixelData() { JudgeStreamByItsData(); }

    // The stream's damage or ending, once: a warning when the rows are
    // there, else the refusal.
    void JudgeStream(const char* text)
    {
        m_stopped = true;
        if (m_streamJudged)
            return;
        m_streamJudged = true;
        if (m_rowsComplete || m_rowsInData)
            AddWarning(text);
        else
            std::snprintf(m_reason, sizeof m_reason, "%s", text);
    }

    // What libpng reports of the stream, or the end of the run of pixel
    // chunks, named from the stream's data; the rows libpng gave up are
    // read again where they are all there.
    void JudgeStreamByItsData()
    {
        m_stopped = true;
        if (m_streamJudged || m_firstChunk == kNowhere)
            return;
        const StreamJudgement judgement = JudgePixelStream(m_encoded, m_firstChunk, m_rowBytes);
        m_rowsInData = judgement.rowsThere;
        if (judgement.words.empty())
            m_streamJudged = true;
        else
            JudgeStream(judgement.words.c_str());
    }

    // The rows, inflated here from the pixel chunks, then the stream's end,
    // in pixel chunks of our own: the rows libpng gave up are all there.
    void HandInflatedRows()
    {
        m_stopped = true;
        if (inflateInit2(&m_inflater, kInflateWindowBits) != Z_OK) {
            std::snprintf(m_reason, sizeof m_reason, "no memory for the PNG decoder");
            return;
        }
        m_inflating = true;
        m_run = PixelRun(m_encoded, m_fed);
        m_made.resize(kChunkHeaderBytes + 2 + kStoredBlockHeaderBytes + kStoredBlockMost + kChunkCrcBytes);
        static constexpr png_byte kStreamHeader[2] = {0x78, 0x01};
        std::size_t at = kChunkHeaderBytes;
        std::memcpy(&m_made[at], kStreamHeader, sizeof kStreamHeader);
        at += sizeof kStreamHeader;
        while (m_inflater.total_out < m_rowBytes) {
            const auto wanted = static_cast<std::size_t>(
                std::min<std::uint64_t>(kStoredBlockMost, m_rowBytes - m_inflater.total_out));
            const std::size_t size = InflateRows(&m_made[at + kStoredBlockHeaderBytes], wanted);
            if (size == 0) {
                std::snprintf(m_reason, sizeof m_reason, "%s", kOutputMismatch);
                return;
            }
            PutStoredBlockHeader(&m_made[at], size, false);
            HandMadeChunk(at + kStoredBlockHeaderBytes + size);
            at = kChunkHeaderBytes;
        }
        // An empty last block and the stream's checksum.
        PutStoredBlockHeader(&m_made[at], 0, true);
        at += kStoredBlockHeaderBytes;
        for (int shift = 24; shift >= 0; shift -= 8)
            m_made[at++] = static_cast<png_byte>(m_inflater.adler >> shift);
        HandMadeChunk(at);
    }

    // Up to `wanted` bytes of the rows, as many as the pixel chunks give.
    std::size_t InflateRows(png_bytep out, std::size_t wanted)
    {
        m_inflater.next_out = out;
        m_inflater.avail_out = static_cast<uInt>(wanted);
        for (;;) {
            if (m_inflater.avail_in == 0) {
                const std::span<const std::uint8_t> piece = m_run.Take(kPixelPiece);
                m_inflater.next_in = const_cast<Bytef*>(piece.data());
                m_inflater.avail_in = static_cast<uInt>(piece.size());
            }
            // Damage past the rows ends this, with the rows put out.
            if (inflate(&m_inflater, Z_NO_FLUSH) != Z_OK || m_inflater.avail_out == 0)
                return wanted - m_inflater.avail_out;
        }
    }

    static void PutStoredBlockHeader(png_bytep at, std::size_t size, bool last)
    {
        at[0] = last ? 1 : 0;
        at[1] = static_cast<png_byte>(size & 0xFF);
        at[2] = static_cast<png_byte>(size >> 8);
        at[3] = static_cast<png_byte>(~size & 0xFF);
        at[4] = static_cast<png_byte>((~size >> 8) & 0xFF);
    }

    // A pixel chunk of m_made whose data ends at `end`, its checksum unread.
    void HandMadeChunk(std::size_t end)
    {
        png_save_uint_32(m_made.data(), static_cast<png_uint_32>(end - kChunkHeaderBytes));
        std::memcpy(&m_made[4], "IDAT", 4);
        std::memset(&m_made[end], 0, kChunkCrcBytes);
        png_process_data(m_png, m_info, m_made.data(), end + kChunkCrcBytes);
    }

    bool Finish()
    {
        if (m_rowsComplete)
            return true;
        // Pixel data that ends before the last row: libpng's wording where
        // the file still has its end chunk, ours where the file ends first.
        const char* reason = m_reason[0] != '\0' ? m_reason : m_sawEnd ? kStreamEndsBeforeRows : kFileEndsBeforePixels;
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
        if (IsStreamReport(message) && !self.m_fromInflatedRows)
            self.JudgeStreamByItsData();
        else if (self.m_rowsComplete)
            self.AddWarning(message); // damage past the rows
        else if (self.m_reason[0] == '\0')
            std::snprintf(self.m_reason, sizeof self.m_reason, "%s", message);
        png_longjmp(png, 1);
    }
    static void OnWarning(png_structp png, png_const_charp message)
    {
        PngPixelReading& self = Of(png);
        if (IsStreamReport(message) && !self.m_fromInflatedRows)
            self.JudgeStreamByItsData();
        else
            self.AddWarning(message);
    }

    // The progressive reader met the first pixel data; it is called again
    // should pixel data follow other chunks, which changes nothing.
    static void OnInfo(png_structp png, png_infop info)
    {
        PngPixelReading& self = Of(png);
        if (self.m_rowsStarted)
            return;
        self.m_rowsStarted = true;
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
        self.m_bytesDelivered += self.m_passRowBytes[pass];
        if (++self.m_rowsDelivered < self.m_rowsExpected)
            return;
        self.m_rowsComplete = true;
        // Rows that a whole piece completed end farther from the end of the
        // pixel chunks than may follow them; what libpng goes on to read in
        // that piece changes nothing.
        if (self.m_piece > 1)
            self.JudgeStream(kDataPastRows);
    }

    static void OnEnd(png_structp png, png_infop) { Of(png).m_sawEnd = true; }

    static constexpr std::size_t kNowhere = std::numeric_limits<std::size_t>::max();

    EncodedPicture m_encoded;
    const PngLayout m_layout;
    std::uint8_t* const m_pixels;
    const bool m_fromInflatedRows;
    const std::size_t m_stride;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    // The rows, as planned from the header.
    std::array<std::uint64_t, 7> m_passWidth = {};
    std::array<std::uint64_t, 7> m_passRows = {};
    std::array<std::uint64_t, 7> m_passRowBytes = {};
    std::uint64_t m_rowsExpected = 0;
    std::uint64_t m_rowBytes = 0; // inflated, all passes
    std::uint64_t m_widestRow = 0;
    // What libpng was handed, and gave.
    std::size_t m_fed = 0;
    std::size_t m_piece = 0;            // of pixel data, in the call in progress
    std::size_t m_firstChunk = kNowhere; // of pixel data
    std::uint64_t m_chunksFed = 0;      // of pixel data, from the first
    std::uint64_t m_payloadFed = 0;
    bool m_stopped = false;
    bool m_rowsStarted = false;
    std::uint64_t m_rowsDelivered = 0;
    std::uint64_t m_bytesDelivered = 0; // of the rows, inflated
    bool m_rowsComplete = false;
    bool m_sawEnd = false;
    // The run of pixel chunks, as scanned ahead of the reading.
    std::size_t m_scanAt = 0;
    std::uint64_t m_scannedChunks = 0;
    std::uint64_t m_scannedPayload = 0;
    bool m_runEnded = false;
    // The judgement of the stream's end.
    bool m_followingJudged = false;
    bool m_streamJudged = false;
    bool m_rowsInData = false; // as the stream's data alone tells
    // The rows inflated here, and the pixel chunk made of them.
    z_stream m_inflater{};
    bool m_inflating = false;
    PixelRun m_run;
    std::vector<png_byte> m_made;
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
    PngPixelReading reading(encoded, headerReading.Layout(), picture->pixels.get(), false);
    if (!reading.Read()) {
        if (!reading.RowsOwed())
            return std::unexpected(reading.Reason());
        // libpng gave up rows that are all there: read again from them, as
        // the first reading judged the stream.
        PngPixelReading again(encoded, headerReading.Layout(), picture->pixels.get(), true);
        if (!again.Read())
            return std::unexpected(again.Reason());
    }
    reading.LogWarnings();
    return picture;
}

} // namespace qel
