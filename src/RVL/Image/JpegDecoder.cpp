#include "RVL/Image/JpegDecoder.h"

#include <fmt/format.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <new>

// The library's header needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <jerror.h>

namespace qel {

namespace {

// A progressive picture as encoders write it has about ten scans. Each scan
// walks every block of the picture again, so a file of hundreds of them
// costs time for nothing.
constexpr int kMaxJpegScans = 100;

// Bytes the library keeps besides its per-row buffers and coefficients:
// its tables, its structures, its memory pools' headers.
constexpr std::int64_t kJpegFixedBytes = std::int64_t{1} << 20;

// What the source hands out once the file has ended: an end-of-image
// marker, as the library's own memory source does.
constexpr JOCTET kMadeUpEnd[2] = {0xFF, JPEG_EOI};

std::int64_t RoundUp(std::int64_t value, std::int64_t step)
{
    return (value + step - 1) / step * step;
}

// 0..255 x 0..255 -> 0..255, rounded.
std::uint8_t Blend(unsigned int x, unsigned int y)
{
    const unsigned int t = x * y + 128;
    return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

// Adobe's programs store ink inverted (255 is no ink), and say so with
// their marker; other files store it plain.
void CmykToRgb(const JSAMPLE* cmyk, std::uint8_t* rgb, JDIMENSION width, bool inverted)
{
    const unsigned int flip = inverted ? 0 : 255;
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const unsigned int k = cmyk[3] ^ flip;
        rgb[0] = Blend(cmyk[0] ^ flip, k);
        rgb[1] = Blend(cmyk[1] ^ flip, k);
        rgb[2] = Blend(cmyk[2] ^ flip, k);
    }
}

// One picture's decoding, and the state the library's callbacks share with
// it. The library reports a fatal error through a callback that must not
// return: it jumps back to the member function that set m_jump, over the
// library's own frames and the callbacks below, none of which holds
// anything to destroy. Every such member function keeps its state in the
// object, never in locals that live across the jump.
class JpegSession
{
public:
    explicit JpegSession(EncodedPicture encoded)
    {
        m_cinfo.err = jpeg_std_error(&m_errors);
        m_errors.error_exit = &ExitOnError;
        m_errors.emit_message = &EmitMessage;
        m_errors.output_message = &OutputMessage;
        m_cinfo.client_data = this;
        m_source.init_source = &InitSource;
        m_source.fill_input_buffer = &FillInputBuffer;
        m_source.skip_input_data = &SkipInputData;
        m_source.resync_to_restart = &jpeg_resync_to_restart;
        m_source.term_source = &TermSource;
        m_source.next_input_byte = encoded.data();
        m_source.bytes_in_buffer = encoded.size();
        m_progress.progress_monitor = &MonitorProgress;
    }
    ~JpegSession() { jpeg_destroy_decompress(&m_cinfo); }
    JpegSession(const JpegSession&) = delete;
    JpegSession& operator=(const JpegSession&) = delete;

    // Reads everything up to the first scan; false when the library gave up.
    bool ReadHeader()
    {
        if (setjmp(m_jump))
            return false;
        jpeg_create_decompress(&m_cinfo);
        m_cinfo.src = &m_source;
        jpeg_read_header(&m_cinfo, TRUE);
        m_codedBytes = m_source.bytes_in_buffer;
        return true;
    }

    std::expected<PictureHeader, std::string> Header() const
    {
        // Arithmetic coding can make a picture of any size out of a few
        // hundred bytes, which no size of its data can bound; cameras and
        // editors write Huffman coding, and browsers read nothing else.
        if (m_cinfo.arith_code)
            return std::unexpected("arithmetic-coded JPEG pictures are not read");
        const int components = m_cinfo.num_components;
        if (components != 1 && components != 3 && components != 4)
            return std::unexpected(fmt::format("JPEG pictures of {} components are not read", components));
        PictureHeader header;
        header.width = m_cinfo.image_width;
        header.height = m_cinfo.image_height;
        header.channels = components == 1 ? 1 : 3;
        // Coefficients of the whole picture are kept when it comes in more
        // than one scan; otherwise it is decoded a row of blocks at a time.
        const bool wholeImage = m_cinfo.progressive_mode || m_cinfo.comps_in_scan < components;
        std::int64_t bytes = header.width * header.height * header.channels + kJpegFixedBytes;
        for (int c = 0; c < components; ++c) {
            const jpeg_component_info& component = m_cinfo.comp_info[c];
            const std::int64_t across = RoundUp(component.width_in_blocks, component.h_samp_factor);
            const std::int64_t down = RoundUp(component.height_in_blocks, component.v_samp_factor);
            if (wholeImage)
                bytes += across * down * DCTSIZE2 * static_cast<std::int64_t>(sizeof(JCOEF));
            // A row of blocks with the rows above and below it for
            // upsampling, then the upsampled rows.
            bytes += across * DCTSIZE * component.v_samp_factor * DCTSIZE * 3 +
                     header.width * m_cinfo.max_v_samp_factor * DCTSIZE;
        }
        header.decodingBytes = bytes + header.width * 4; // the row of ink before it becomes colour
        return header;
    }

    // Every block takes at least one bit of Huffman-coded data.
    std::optional<std::string> FindMissingData() const
    {
        std::uint64_t blocks = 0;
        for (int c = 0; c < m_cinfo.num_components; ++c)
            blocks += std::uint64_t{m_cinfo.comp_info[c].width_in_blocks} * m_cinfo.comp_info[c].height_in_blocks;
        if (std::uint64_t{m_codedBytes} * 8 >= blocks)
            return std::nullopt;
        return fmt::format("picture data ends before its pixels ({} bytes of coded data for {} blocks of pixels)",
                           m_codedBytes, blocks);
    }

    // Decodes into pixels, which hold the whole result; the library may take
    // no more than memoryLimit bytes besides.
    bool Decode(std::uint8_t* pixels, std::int64_t memoryLimit)
    {
        if (setjmp(m_jump))
            return false;
        m_cinfo.mem->max_memory_to_use = std::max<long>(1, static_cast<long>(memoryLimit));
        m_cmyk = m_cinfo.num_components == 4;
        m_cinfo.out_color_space = m_cinfo.num_components == 1 ? JCS_GRAYSCALE : m_cmyk ? JCS_CMYK : JCS_RGB;
        m_cinfo.progress = &m_progress;
        jpeg_start_decompress(&m_cinfo);
        m_channels = m_cmyk ? 3 : m_cinfo.output_components;
        if (m_cinfo.output_width != m_cinfo.image_width || m_cinfo.output_height != m_cinfo.image_height ||
            m_cinfo.output_components != (m_cmyk ? 4 : m_cinfo.num_components)) {
            std::snprintf(m_reason, sizeof m_reason, "the decoder's output does not match the picture's header");
            return false;
        }
        if (m_cmyk)
            m_row = (*m_cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&m_cinfo), JPOOL_IMAGE,
                                                 m_cinfo.output_width * 4, 1);
        while (m_cinfo.output_scanline < m_cinfo.output_height) {
            m_out = pixels + std::size_t{m_cinfo.output_scanline} * m_cinfo.output_width * m_channels;
            m_target = m_cmyk ? m_row[0] : m_out;
            if (jpeg_read_scanlines(&m_cinfo, &m_target, 1) != 1) {
                std::snprintf(m_reason, sizeof m_reason, "the decoder stopped before the last row");
                return false;
            }
            if (m_cmyk)
                CmykToRgb(m_row[0], m_out, m_cinfo.output_width, m_cinfo.saw_Adobe_marker);
        }
        if (m_ranOut && m_dataMissing) {
            std::snprintf(m_reason, sizeof m_reason, "picture data ends before its pixels");
            return false;
        }
        return true;
    }

    std::string Reason() const { return m_reason[0] != '\0' ? m_reason : "the JPEG decoder failed"; }

    // Damage the library read past, as a warning: the first it met and how
    // many there were.
    void LogWarnings() const
    {
        if (m_warnings > 0)
            LogPictureWarnings(m_firstWarning, m_warnings);
        else if (m_ranOut)
            LogPictureWarnings("picture data ends without the marker that ends a JPEG picture", 1);
    }

private:
    static JpegSession& Of(j_common_ptr cinfo) { return *static_cast<JpegSession*>(cinfo->client_data); }

    static void ExitOnError(j_common_ptr cinfo)
    {
        JpegSession& self = Of(cinfo);
        if (self.m_reason[0] == '\0') {
            if (cinfo->err->msg_code == JERR_NO_BACKING_STORE)
                std::snprintf(self.m_reason, sizeof self.m_reason,
                              "decoding needs more memory than the limit of %ld bytes leaves it",
                              cinfo->mem ? cinfo->mem->max_memory_to_use : 0L);
            else if (self.m_ranOut) {
                char message[JMSG_LENGTH_MAX];
                (*cinfo->err->format_message)(cinfo, message);
                std::snprintf(self.m_reason, sizeof self.m_reason, "picture data ends before its pixels (%s)",
                              message);
            } else
                (*cinfo->err->format_message)(cinfo, self.m_reason);
        }
        std::longjmp(self.m_jump, 1);
    }
    static void EmitMessage(j_common_ptr cinfo, int level)
    {
        if (level >= 0) // trace messages
            return;
        JpegSession& self = Of(cinfo);
        ++cinfo->err->num_warnings;
        // Bits were wanted beyond the end of the file: the library would
        // fill the rest of the picture with grey.
        if (cinfo->err->msg_code == JWRN_HIT_MARKER && self.m_ranOut)
            self.m_dataMissing = true;
        if (self.m_warnings++ == 0)
            (*cinfo->err->format_message)(cinfo, self.m_firstWarning);
    }
    // Nothing goes to the terminal.
    static void OutputMessage(j_common_ptr) {}

    static void InitSource(j_decompress_ptr) {}
    static void TermSource(j_decompress_ptr) {}
    static boolean FillInputBuffer(j_decompress_ptr cinfo)
    {
        Of(reinterpret_cast<j_common_ptr>(cinfo)).m_ranOut = true;
        cinfo->src->next_input_byte = kMadeUpEnd;
        cinfo->src->bytes_in_buffer = sizeof kMadeUpEnd;
        return TRUE;
    }
    static void SkipInputData(j_decompress_ptr cinfo, long count)
    {
        if (count <= 0)
            return;
        if (static_cast<unsigned long>(count) > cinfo->src->bytes_in_buffer) {
            FillInputBuffer(cinfo);
            return;
        }
        cinfo->src->next_input_byte += count;
        cinfo->src->bytes_in_buffer -= static_cast<std::size_t>(count);
    }

    static void MonitorProgress(j_common_ptr cinfo)
    {
        if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxJpegScans)
            return;
        JpegSession& self = Of(cinfo);
        std::snprintf(self.m_reason, sizeof self.m_reason, "picture has more than %d scans", kMaxJpegScans);
        (*cinfo->err->error_exit)(cinfo);
    }

    jpeg_decompress_struct m_cinfo{};
    jpeg_error_mgr m_errors{};
    jpeg_source_mgr m_source{};
    jpeg_progress_mgr m_progress{};
    std::jmp_buf m_jump{};
    std::size_t m_codedBytes = 0;
    bool m_ranOut = false;      // the file ended and the source made up an end marker
    bool m_dataMissing = false; // ... and the decoder wanted bits after it
    bool m_cmyk = false;
    int m_channels = 0;
    JSAMPARRAY m_row = nullptr;
    std::uint8_t* m_out = nullptr;
    JSAMPROW m_target = nullptr;
    int m_warnings = 0;
    char m_firstWarning[JMSG_LENGTH_MAX] = {};
    char m_reason[JMSG_LENGTH_MAX + 64] = {};
};

} // namespace

bool IsJpeg(EncodedPicture encoded)
{
    return encoded.size() >= 2 && encoded[0] == 0xFF && encoded[1] == 0xD8;
}

std::expected<PictureHeader, std::string> ReadJpegHeader(EncodedPicture encoded)
{
    JpegSession session(encoded);
    if (!session.ReadHeader())
        return std::unexpected(session.Reason());
    return session.Header();
}

std::expected<DecodedPicture, std::string> DecodeJpeg(EncodedPicture encoded, const DecodingLimits& limits)
{
    JpegSession session(encoded);
    if (!session.ReadHeader())
        return std::unexpected(session.Reason());
    const auto header = session.Header();
    if (!header)
        return std::unexpected(header.error());
    if (auto refusal = FindLimitRefusal(*header, limits))
        return std::unexpected(std::move(*refusal));
    if (auto missing = session.FindMissingData())
        return std::unexpected(std::move(*missing));
    auto picture = AllocatePicture(*header);
    if (!picture)
        return picture;
    const std::int64_t bytes = header->width * header->height * header->channels;
    if (!session.Decode(picture->pixels.get(), limits.maxBytes - bytes))
        return std::unexpected(session.Reason());
    session.LogWarnings();
    return picture;
}

} // namespace qel
