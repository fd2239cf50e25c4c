/*
 * Keeps a picture in one heap buffer whose byte count follows from width, height, channels and
 * sample type, and converts it to and from encoded files. The loading overloads differ in their
 * limits and in whether the caller gets the reason; all end in Decode, which hands the decoder's
 * buffer over without copying it. A failed decode or a move leaves a null buffer and a size of 0 x
 * 0. Filling and flipping then do nothing, while encoding throws.
 */
#include "RVL/Image/Image.h"

#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Image/PictureDecoding.h"

#include <stb_image_write.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <cstring>
#include <utility>

namespace qel {

namespace {

std::size_t SampleSize(std::int32_t sampleType)
{
    return sampleType == Image::kFloat32 ? sizeof(float) : 1;
}

// Output callback for the image writer, which may deliver a file in several pieces; context is the
// string that collects them in order.
void AppendToString(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// Only reinterprets the bytes; the caller's buffer must outlive the result.
EncodedPicture AsPicture(std::span<const std::byte> encoded)
{
    return {reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size()};
}

} // namespace

Image::Image() : Image(1, 1, 1, kUnsigned8) {}

Image::Image(std::int32_t width, std::int32_t height, std::int32_t channels, std::int32_t sampleType)
    : m_width(width), m_height(height), m_sampleType(sampleType), m_channels(channels)
{
    // Must precede the allocation: a negative side would turn into a huge size_t in GetByteSize. A
    // side of 0 passes and gives a buffer of no bytes that is still not null.
    if (width < 0 || height < 0 || channels < 1 || channels > 4 ||
        (sampleType != kUnsigned8 && sampleType != kFloat32))
        throw Error(fmt::format("invalid image format: {} x {}, {} channels, sample type {}", width, height,
                                channels, sampleType));
    // Plain new[] leaves the bytes uninitialised, where std::make_unique would zero them first.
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

// The source's size drops to 0 x 0 along with its buffer, so its GetByteSize stays in step with
// the null pointer; its channel count and sample type remain.
Image::Image(Image&& other) noexcept
    : m_pixels(std::move(other.m_pixels)), m_width(std::exchange(other.m_width, 0)),
      m_height(std::exchange(other.m_height, 0)), m_sampleType(other.m_sampleType),
      m_channels(other.m_channels)
{
}

Image& Image::operator=(const Image& other)
{
    // The copy is completed in a temporary and then moved in, so a failed allocation leaves this
    // image as it was.
    if (this != &other)
        *this = Image(other);
    return *this;
}

Image& Image::operator=(Image&& other) noexcept
{
    // Self-move keeps the image intact: unique_ptr releases before it resets, and each exchange
    // returns the old value before it is stored back.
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
    // Each factor is widened before multiplying, since 65535 x 65535 pixels already exceed a
    // 32-bit int.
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
        // Clamping comes before the cast because converting an out-of-range float to a byte is
        // undefined. For example 0.5 gives 127.5 and is stored as 127, 2.0 gives 255, and a
        // negative value or NaN gives 0.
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
    // Stops at half the height, as going on would swap the rows back. With 5 rows, 0 swaps with 4
    // and 1 with 3, and row 2 stays.
    for (std::int32_t i = 0; i < m_height / 2; ++i)
    {
        std::uint8_t* a = m_pixels.get() + static_cast<std::size_t>(i) * row;
        std::uint8_t* b = m_pixels.get() + static_cast<std::size_t>(m_height - 1 - i) * row;
        std::swap_ranges(a, a + row, b);
    }
}

Image Image::LoadFromMemory(std::span<const std::byte> encoded)
{
    std::string reason;
    return Decode(encoded, kMaxDecodedSide, kMaxDecodedBytes, reason);
}

Image Image::LoadFromMemory(std::span<const std::byte> encoded, std::int32_t maxSide)
{
    std::string reason;
    return LoadFromMemory(encoded, maxSide, reason);
}

Image Image::LoadFromMemory(std::span<const std::byte> encoded, std::int32_t maxSide, std::string& reason)
{
    // Bounding the side also keeps the 64-bit product below from overflowing.
    const std::int64_t side = std::clamp<std::int64_t>(maxSide, 0, kMaxDecodedSide);
    // Six bytes a pixel: a progressive colour JPEG with its colour halved
    // both ways keeps 2-byte coefficients of its 1.5 samples a pixel besides
    // its 3-byte result; a PNG or a single-scan JPEG takes no more than its
    // result. The decoders' rows and tables need a few megabytes more at the
    // longest sides.
    const std::int64_t padded = (side + 15) / 16 * 16;
    // The default budget is the floor. A side of 4096 works out at 117,440,512 bytes and so still
    // gets 268,435,456, while 8192 raises the limit to 419,430,400.
    return Decode(encoded, static_cast<std::int32_t>(side),
                  std::max(kMaxDecodedBytes, padded * padded * 6 + (std::int64_t{16} << 20)), reason);
}

std::optional<ImageSize> Image::ReadSize(std::span<const std::byte> encoded)
{
    std::string reason;
    return ReadSize(encoded, reason);
}

std::optional<ImageSize> Image::ReadSize(std::span<const std::byte> encoded, std::string& reason)
{
    reason.clear();
    try {
        const auto header = ReadPictureHeader(AsPicture(encoded));
        if (!header) {
            reason = header.error();
            return std::nullopt;
        }
        // Checked before the casts below, which would otherwise silently change a larger size.
        if (header->width > INT_MAX || header->height > INT_MAX) {
            reason = fmt::format("picture size {} x {} is beyond any image", header->width, header->height);
            return std::nullopt;
        }
        return ImageSize{static_cast<std::int32_t>(header->width), static_cast<std::int32_t>(header->height)};
    } catch (const std::exception& e) {
        // Exceptions, such as a failed allocation, become a reason too, so the caller sees one
        // kind of failure.
        reason = e.what();
        return std::nullopt;
    }
}

Image Image::Decode(std::span<const std::byte> encoded, std::int32_t maxSide, std::int64_t maxBytes,
                    std::string& reason)
{
    reason.clear();
    try {
        auto decoded = DecodePicture(AsPicture(encoded), {maxSide, maxBytes});
        if (decoded) {
            // Starts from the empty state because the default constructor would allocate a 1 x 1
            // buffer only to discard it.
            Image image{Empty{}};
            image.m_width = decoded->width;
            image.m_height = decoded->height;
            image.m_channels = decoded->channels;
            image.m_sampleType = kUnsigned8;
            image.m_pixels = std::move(decoded->pixels);
            return image;
        }
        reason = std::move(decoded.error());
    } catch (const std::exception& e) {
        reason = e.what();
    }
    // Reached by refusals and exceptions alike, so each failed decode is logged once here and the
    // overloads need not log.
    LogError("Failed to load image: {}", reason);
    return Image(Empty{});
}

std::string Image::EncodePNG() const
{
    std::string out;
    // The null check short-circuits, so the writer never sees a missing buffer. The last argument
    // is the row stride in bytes, equal to the row's length because rows are packed.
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
    // An image without pixels gives a 0 x 0 result instead of an error.
    if (!in)
        return native;
    // The input advances by its own channel count and the output by 4. A three-channel pixel 10,
    // 20, 30 is written as 30, 20, 10, 255, opaque because it has no alpha.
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
