#include "RVL/Image/Image.h"

#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Image/DecodingMemory.h"
#include "RVL/Image/EncodedBytes.h"
#include "RVL/Image/OversizedPicture.h"
#include "RVL/Image/PictureBody.h"
#include "RVL/Image/PngLayout.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>
#include <cstring>
#include <string_view>
#include <utility>

namespace qel {

namespace {

std::size_t SampleSize(std::int32_t sampleType)
{
    return sampleType == Image::kFloat32 ? sizeof(float) : 1;
}

void AppendToString(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

struct StbPixels
{
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

// Three-channel pixels from four-channel ones, in a block the decoder's
// deleter frees like its own.
std::unique_ptr<stbi_uc, StbPixels> DropAlpha(std::unique_ptr<stbi_uc, StbPixels> rgba, std::size_t pixels)
{
    std::unique_ptr<stbi_uc, StbPixels> rgb(static_cast<stbi_uc*>(std::malloc(pixels * 3)));
    if (!rgb)
        throw std::bad_alloc();
    const stbi_uc* in = rgba.get();
    stbi_uc* out = rgb.get();
    for (std::size_t i = 0; i < pixels; ++i, in += 4, out += 3)
        std::memcpy(out, in, 3);
    return rgb;
}

// Feeds the decoder from memory and notes when it asks for bytes beyond the
// end: it would take zeros for them and make up the rest of the picture.
// The decoder reads ahead in blocks, so a block that is only partly filled
// is no overrun; asking again once everything was given is.
struct EncodedReader
{
    const char* data;
    std::size_t size;
    std::size_t position = 0;
    bool overrun = false;

    static int Read(void* user, char* out, int count)
    {
        auto* self = static_cast<EncodedReader*>(user);
        const std::size_t wanted = count > 0 ? static_cast<std::size_t>(count) : 0;
        const std::size_t given = std::min(wanted, self->size - self->position);
        if (given == 0 && wanted != 0)
            self->overrun = true;
        if (given != 0)
            std::memcpy(out, self->data + self->position, given);
        self->position += given;
        return static_cast<int>(given);
    }
    static void Skip(void* user, int count)
    {
        auto* self = static_cast<EncodedReader*>(user);
        if (count < 0) {
            const std::size_t back = static_cast<std::size_t>(-static_cast<long long>(count));
            self->position -= std::min(back, self->position);
            return;
        }
        const std::size_t ahead = static_cast<std::size_t>(count);
        if (ahead > self->size - self->position)
            self->overrun = true;
        self->position += std::min(ahead, self->size - self->position);
    }
    static int Eof(void* user)
    {
        auto* self = static_cast<EncodedReader*>(user);
        return self->position >= self->size ? 1 : 0;
    }
};

// Whether a picture exceeds the limits, and if so a text naming its size
// and the limit: its side, or the memory the decoder would hold while it
// works (worked out only for sides within the limit).
template <class NeededBytes>
std::optional<std::string> LimitRefusal(std::int64_t width, std::int64_t height, std::int64_t channels,
                                        NeededBytes&& neededBytes, std::int32_t maxSide, std::int64_t maxBytes)
{
    const auto picture = [&] { return fmt::format("picture size {} x {} with {} channels", width, height, channels); };
    if (width > maxSide || height > maxSide)
        return fmt::format("{} exceeds the limit of {} pixels a side", picture(), maxSide);
    const std::int64_t bytes = neededBytes();
    if (bytes > maxBytes)
        return fmt::format("{} exceeds the limit of {} bytes of decoding memory ({} needed)", picture(), maxBytes,
                           bytes);
    return std::nullopt;
}

struct HeaderSize
{
    std::int64_t width = 0;
    std::int64_t height = 0;
    int channels = 0;
};

// The size the decoder announces. A bitmap stored top-down gives its height
// as a negative number: it counts by its magnitude.
std::optional<HeaderSize> ReadHeaderSize(std::span<const stbi_uc> encoded)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    if (encoded.size() > static_cast<std::size_t>(INT_MAX) ||
        !stbi_info_from_memory(encoded.data(), static_cast<int>(encoded.size()), &width, &height, &channels))
        return std::nullopt;
    HeaderSize size{width, height, channels};
    if (size.height < 0 && encoded.size() >= 2 && encoded[0] == 'B' && encoded[1] == 'M')
        size.height = -size.height;
    return size;
}

} // namespace

Image::Image() : Image(1, 1, 1, kUnsigned8) {}

Image::Image(std::int32_t width, std::int32_t height, std::int32_t channels, std::int32_t sampleType)
    : m_width(width), m_height(height), m_sampleType(sampleType), m_channels(channels)
{
    if (width < 0 || height < 0 || channels < 1 || channels > 4 ||
        (sampleType != kUnsigned8 && sampleType != kFloat32))
        throw Error(fmt::format("invalid image format: {} x {}, {} channels, sample type {}", width, height,
                                channels, sampleType));
    m_pixels.reset(new std::uint8_t[GetByteSize()]);
}

Image::Image(ImageSize size, std::int32_t channels, std::int32_t sampleType)
    : Image(size.width, size.height, channels, sampleType)
{
}

Image::Image(Empty) {}

Image::Image(const Image& other)
    : m_width(other.m_width), m_height(other.m_height), m_sampleType(other.m_sampleType),
      m_channels(other.m_channels)
{
    if (other.m_pixels)
    {
        m_pixels.reset(new std::uint8_t[other.GetByteSize()]);
        std::memcpy(m_pixels.get(), other.m_pixels.get(), other.GetByteSize());
    }
}

Image::Image(Image&& other) noexcept
    : m_pixels(std::move(other.m_pixels)), m_width(std::exchange(other.m_width, 0)),
      m_height(std::exchange(other.m_height, 0)), m_sampleType(other.m_sampleType),
      m_channels(other.m_channels)
{
}

Image& Image::operator=(const Image& other)
{
    if (this != &other)
        *this = Image(other);
    return *this;
}

Image& Image::operator=(Image&& other) noexcept
{
    m_pixels = std::move(other.m_pixels);
    m_width = std::exchange(other.m_width, 0);
    m_height = std::exchange(other.m_height, 0);
    m_sampleType = other.m_sampleType;
    m_channels = other.m_channels;
    return *this;
}

Image::~Image() = default;

std::size_t Image::GetByteSize() const
{
    return static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) *
           static_cast<std::size_t>(m_channels) * SampleSize(m_sampleType);
}

void Image::Fill(float value)
{
    if (!m_pixels)
        return;
    if (m_sampleType == kFloat32)
    {
        auto* samples = reinterpret_cast<float*>(m_pixels.get());
        std::fill_n(samples, GetByteSize() / sizeof(float), value);
    }
    else
    {
        // Truncated like a plain cast, but kept in the byte's range.
        const float scaled = value * 255.0f;
        const std::uint8_t byte = scaled >= 255.0f ? 255 : scaled > 0.0f ? static_cast<std::uint8_t>(scaled) : 0;
        std::memset(m_pixels.get(), byte, GetByteSize());
    }
}

void Image::FlipVertically()
{
    if (!m_pixels)
        return;
    // Rows of the graphics engine's 8-bit read-backs.
    const std::size_t row = static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_channels);
    for (std::int32_t i = 0; i < m_height / 2; ++i)
    {
        std::uint8_t* a = m_pixels.get() + static_cast<std::size_t>(i) * row;
        std::uint8_t* b = m_pixels.get() + static_cast<std::size_t>(m_height - 1 - i) * row;
        std::swap_ranges(a, a + row, b);
    }
}

Image Image::LoadFromMemory(std::span<const std::byte> encoded)
{
    return Decode(encoded, kMaxDecodedSide, kMaxDecodedBytes);
}

Image Image::LoadFromMemory(std::span<const std::byte> encoded, std::int32_t maxSide)
{
    const std::int64_t side = std::clamp<std::int64_t>(maxSide, 0, kMaxDecodedSide);
    // The decoder holds a colour JPEG without chroma subsampling (as
    // EncodeJPEG writes it at high quality) as three planes padded to whole
    // blocks besides its 8-bit result, 6 bytes a pixel, and a line buffer
    // for each plane: room for that keeps every picture saved from one the
    // caller accepted readable.
    const std::int64_t padded = (side + 7) / 8 * 8;
    return Decode(encoded, static_cast<std::int32_t>(side),
                  std::max(kMaxDecodedBytes, padded * padded * 6 + padded * 16));
}

std::optional<ImageSize> Image::ReadSize(std::span<const std::byte> encoded)
{
    if (encoded.size() > static_cast<std::size_t>(INT_MAX))
        return std::nullopt;
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size());
    if (const auto header = ReadHeaderSize(bytes)) {
        if (header->height > INT_MAX)
            return std::nullopt;
        return ImageSize{static_cast<std::int32_t>(header->width), static_cast<std::int32_t>(header->height)};
    }
    const auto oversized = ReadOversizedPicture(bytes);
    if (!oversized || oversized->width > INT_MAX || oversized->height > INT_MAX)
        return std::nullopt;
    return ImageSize{static_cast<std::int32_t>(oversized->width), static_cast<std::int32_t>(oversized->height)};
}

Image Image::Decode(std::span<const std::byte> encoded, std::int32_t maxSide, std::int64_t maxBytes)
{
    const auto fail = [](std::string_view reason) {
        LogError("Failed to load image: {}", reason);
        return Image(Empty{});
    };
    if (encoded.size() > static_cast<std::size_t>(INT_MAX))
        return fail("encoded picture too large");
    const std::span bytes(reinterpret_cast<const stbi_uc*>(encoded.data()), encoded.size());

    const auto header = ReadHeaderSize(bytes);
    if (!header)
    {
        const std::string reason = stbi_failure_reason();
        // Too large for the decoder even to describe: refused all the same,
        // but by its size rather than as an unknown kind of file.
        const auto oversized = ReadOversizedPicture(bytes);
        if (!oversized)
            return fail(reason);
        if (const auto refusal = LimitRefusal(
                oversized->width, oversized->height, oversized->channels,
                [&] { return EstimateDecodingBytes(bytes, oversized->width, oversized->height, oversized->channels); },
                maxSide, maxBytes))
            return fail(*refusal);
        return fail(fmt::format("picture size {} x {} with {} channels exceeds the decoder's limit of {}",
                                oversized->width, oversized->height, oversized->channels, oversized->decoderLimit));
    }
    if (header->width <= 0 || header->height <= 0)
        return fail(fmt::format("picture size {} x {} is no size the decoder can use", header->width, header->height));
    if (const auto refusal = LimitRefusal(
            header->width, header->height, header->channels,
            [&] { return EstimateDecodingBytes(bytes, header->width, header->height, header->channels); }, maxSide,
            maxBytes))
        return fail(*refusal);
    const std::string shortBody = FindShortPictureBody(bytes, header->width, header->height);
    if (!shortBody.empty())
        return fail(shortBody);
    if (const auto png = ReadPngLayout(bytes))
    {
        const std::string mismatch = FindPngStreamMismatch(bytes, *png);
        if (!mismatch.empty())
            return fail(mismatch);
    }

    EncodedReader reader{reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    const stbi_io_callbacks callbacks{&EncodedReader::Read, &EncodedReader::Skip, &EncodedReader::Eof};
    int width = 0;
    int height = 0;
    int channels = 0;
    // The PIC decoder converts its four-channel result to the file's own
    // channels even when reading the packets failed and there is no result:
    // asked for four channels it has nothing to convert, and the alpha the
    // file lacks is dropped here instead.
    const bool pic = encoded::Starts(bytes, encoded::kPicMagic);
    std::unique_ptr<stbi_uc, StbPixels> pixels(
        stbi_load_from_callbacks(&callbacks, &reader, &width, &height, &channels, pic ? 4 : 0));
    if (!pixels)
        return fail(stbi_failure_reason());
    if (reader.overrun)
        return fail("picture data ends before its pixels");
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide || channels < 1 || channels > 4)
        return fail("picture header does not match its pixels");
    if (pic && channels == 3)
        pixels = DropAlpha(std::move(pixels), static_cast<std::size_t>(width) * static_cast<std::size_t>(height));

    Image image{Empty{}};
    image.m_width = width;
    image.m_height = height;
    image.m_channels = channels;
    image.m_sampleType = kUnsigned8;
    image.m_pixels = decltype(image.m_pixels)(pixels.release(), ImagePixelsDeleter{&stbi_image_free});
    return image;
}

std::string Image::EncodePNG() const
{
    std::string out;
    if (!m_pixels ||
        !stbi_write_png_to_func(&AppendToString, &out, m_width, m_height, m_channels, m_pixels.get(),
                                m_width * m_channels))
        throw Error("failed to encode image");
    return out;
}

std::string Image::EncodeJPEG(int quality) const
{
    std::string out;
    if (!m_pixels ||
        !stbi_write_jpg_to_func(&AppendToString, &out, m_width, m_height, m_channels, m_pixels.get(), quality))
        throw Error("failed to encode image");
    return out;
}

Image Image::ConvertToNative() const
{
    if (m_sampleType == kFloat32)
        throw Error("float image conversion error, invalid data");
    Image native(m_width, m_height, 4, kUnsigned8);
    const std::size_t count = static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height);
    const std::uint8_t* in = m_pixels.get();
    std::uint8_t* out = native.GetData();
    if (!in)
        return native;
    for (std::size_t i = 0; i < count; ++i, in += m_channels, out += 4)
    {
        const std::uint8_t red = in[0];
        const std::uint8_t green = m_channels >= 2 ? in[1] : 0;
        const std::uint8_t blue = m_channels >= 3 ? in[2] : 0;
        const std::uint8_t alpha = m_channels >= 4 ? in[3] : 255;
        out[0] = blue;
        out[1] = green;
        out[2] = red;
        out[3] = alpha;
    }
    return native;
}

} // namespace qel
