#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace qel {

struct ImageSize
{
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The application's one raster type: rows top to bottom, the samples of a
// pixel adjacent (red, green, blue, alpha as far as present), rows packed.
// The clipboard export of the GUI takes its pixels through ConvertToNative.
class Image
{
public:
    static constexpr std::int32_t kUnsigned8 = 0;
    static constexpr std::int32_t kFloat32 = 1;

    // Pictures whose decoding would make the decoder hold more than this
    // many bytes at once (its result, and the coefficients of the whole
    // picture a progressive JPEG keeps beside it, as the header tells them)
    // are refused before any pixel is decoded: a few bytes of header must
    // not cost gigabytes. A 24-megapixel colour photograph of a board still
    // fits, as PNG or as JPEG.
    static constexpr std::int64_t kMaxDecodedBytes = std::int64_t{1} << 28;
    static constexpr std::int32_t kMaxDecodedSide = 65535;

    // A 1 x 1 image with one 8-bit channel.
    Image();
    // The contents are left undefined. Throws Error for a negative size, a
    // channel count outside 1 to 4 or an unknown sample type.
    Image(std::int32_t width, std::int32_t height, std::int32_t channels, std::int32_t sampleType);
    Image(ImageSize size, std::int32_t channels, std::int32_t sampleType);

    Image(const Image& other);
    Image(Image&& other) noexcept;
    Image& operator=(const Image& other);
    Image& operator=(Image&& other) noexcept;
    ~Image();

    ImageSize GetSize() const { return {m_width, m_height}; }
    std::int32_t GetWidth() const { return m_width; }
    std::int32_t GetHeight() const { return m_height; }
    std::int32_t GetChannels() const { return m_channels; }
    std::int32_t GetSampleType() const { return m_sampleType; }

    // Null for an image without pixels (a failed decode, a moved-from image).
    std::uint8_t* GetData() { return m_pixels.get(); }
    const std::uint8_t* GetData() const { return m_pixels.get(); }
    std::size_t GetByteSize() const;

    // 8-bit samples become value x 255 (truncated), float samples value.
    void Fill(float value);
    void FlipVertically();

    // Decodes a PNG or JPEG picture into 8-bit samples with the file's own
    // channel count (grey 1, grey and alpha 2, colour 3, colour and alpha 4;
    // a palette becomes colour, with alpha where it has transparency; a CMYK
    // JPEG becomes colour), rows top to bottom. Never throws: a failure is
    // logged with its reason and gives an image without pixels, 0 x 0.
    // Failures: any other format; a picture larger than the limits above,
    // refused from its header; data that ends before its pixels do; whatever
    // the decoding libraries refuse. Damage they read past is logged as a
    // warning and the picture kept.
    static Image LoadFromMemory(std::span<const std::byte> encoded);
    // The same for a caller that can draw pictures of up to maxSide pixels
    // a side: the decoding memory it may take grows with maxSide, not with
    // what a header claims. Every PNG and every single-scan JPEG of that side
    // decodes, and so does a progressive JPEG with its colour halved both
    // ways; a costlier one is refused from its header.
    static Image LoadFromMemory(std::span<const std::byte> encoded, std::int32_t maxSide);
    // The same, and a failure's reason, as logged, in reason (emptied on
    // success), for a caller that shows it.
    static Image LoadFromMemory(std::span<const std::byte> encoded, std::int32_t maxSide, std::string& reason);
    // The size a PNG's or JPEG's header announces, without decoding any
    // pixel; empty when the bytes are no picture the decoders read. Nothing
    // is logged; the second form tells why in reason (emptied on success).
    static std::optional<ImageSize> ReadSize(std::span<const std::byte> encoded);
    static std::optional<ImageSize> ReadSize(std::span<const std::byte> encoded, std::string& reason);

    // PNG and JPEG file bytes; meant for 8-bit images. Throw Error
    // "failed to encode image".
    std::string EncodePNG() const;
    std::string EncodeJPEG(int quality) const;

    // 4 channels of 8-bit samples in the order blue, green, red, alpha.
    // Throws Error for float images.
    Image ConvertToNative() const;

private:
    struct Empty
    {
    };
    explicit Image(Empty);
    static Image Decode(std::span<const std::byte> encoded, std::int32_t maxSide, std::int64_t maxBytes,
                        std::string& reason);

    std::unique_ptr<std::uint8_t[]> m_pixels;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_sampleType = kUnsigned8;
    std::int32_t m_channels = 0;
};

} // namespace qel
