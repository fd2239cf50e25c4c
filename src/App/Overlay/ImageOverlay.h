#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "App/Overlay/OverlayGraphics.h"
#include "RVL/App/Data/Overlay.h"

namespace qel {

class Image;

// A photograph or picture of the board. Its body is the picture as JPEG at
// quality 100. The encoded bytes are kept: a picture read from a project is
// written back with exactly the bytes it was read with, and a new picture is
// encoded once, at its first save.
//
// Bytes that do not decode are kept as well and written back unchanged (a
// warning is logged); such an overlay draws nothing and has no size, and the
// rest of the project loads.
class ImageOverlay final : public Overlay
{
public:
    static constexpr std::string_view Tag = "ImageOv";

    // The longest side a picture overlay may have: the largest texture
    // common graphics cards hold, and the bound on what decoding a stored
    // picture may cost. A 200-megapixel phone photograph still fits.
    static constexpr std::int32_t kMaxSide = 16384;

    ImageOverlay() = default;
    // The picture is copied (or taken); it is drawn opaque.
    explicit ImageOverlay(const Image& image);
    explicit ImageOverlay(Image&& image);

    using Overlay::DeserializeBinary;
    std::unique_ptr<ISerializable> Clone() const override { return std::make_unique<ImageOverlay>(*this); }
    std::string_view TypeTag() const override { return Tag; }
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;

    void Draw(std::array<float, 2> position, float rotation, std::array<float, 2> size) override;
    std::array<float, 2> GetSize() const override;

    // Null when the stored bytes did not decode.
    const std::shared_ptr<const Image>& GetImage() const noexcept { return m_image; }
    bool IsDecoded() const noexcept { return m_image != nullptr; }

private:
    std::shared_ptr<const Image> m_image;
    // The body's JPEG bytes; empty until a new picture is first saved.
    mutable std::shared_ptr<const std::string> m_encoded;
    std::shared_ptr<OverlayTexture> m_texture;
    // A picture given by the user ignores its alpha; one read back from a
    // JPEG has none anyway.
    bool m_opaque = false;
};

} // namespace qel
