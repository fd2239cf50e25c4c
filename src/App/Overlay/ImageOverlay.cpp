/*
 * Holds a picture in up to three forms: decoded pixels, JPEG bytes and a texture. Saving makes the
 * bytes from the pixels if there are none yet, reading makes the pixels from the bytes, and the
 * first draw with graphics makes the texture from the pixels.
 */
#include "App/Overlay/ImageOverlay.h"

#include <span>
#include <utility>

#include "RVL/Base/Log.h"
#include "RVL/Image/Image.h"

namespace qel {

ImageOverlay::ImageOverlay(const Image& image) : m_image(std::make_shared<const Image>(image)), m_opaque(true) {}

ImageOverlay::ImageOverlay(Image&& image)
    : m_image(std::make_shared<const Image>(std::move(image))), m_opaque(true)
{
}

std::string ImageOverlay::SerializeBinary() const
{
    // Fills the cache from a const method, so later saves reuse the same bytes. An overlay without
    // a picture caches an empty string.
    if (!m_encoded)
        m_encoded = std::make_shared<const std::string>(m_image ? m_image->EncodeJPEG(100) : std::string());
    std::string out;
    SerializeBytes(out, *m_encoded);
    return out;
}

void ImageOverlay::DeserializeBinary(ByteView& view, const SerializeInfo&)
{
    auto encoded = std::make_shared<const std::string>(ViewDeserializeString(view));
    // Any picture the import accepted reads back.
    Image decoded = Image::LoadFromMemory(std::as_bytes(std::span(encoded->data(), encoded->size())), kMaxSide);
    // The members change only after reading and decoding are done, so an exception from either
    // leaves the previous picture in place. The old texture must go, or Draw would keep showing
    // it.
    m_texture.reset();
    m_opaque = false;
    m_encoded = std::move(encoded);
    if (decoded.GetData() && decoded.GetWidth() > 0 && decoded.GetHeight() > 0) {
        m_image = std::make_shared<const Image>(std::move(decoded));
    } else {
        m_image.reset();
        LogWarning("An image overlay of {} bytes could not be decoded; its bytes are kept as they are",
                   m_encoded->size());
    }
}

void ImageOverlay::Draw(std::array<float, 2> position, float rotation, std::array<float, 2> size)
{
    OverlayGraphics* graphics = GetOverlayGraphics();
    if (!graphics || !m_image)
        return;
    if (!m_texture)
        m_texture = graphics->CreateImageTexture(*m_image, m_opaque);
    DrawTransformed(*graphics, position, rotation, size, [&] { graphics->DrawUnitQuad(*m_texture); });
}

std::array<float, 2> ImageOverlay::GetSize() const
{
    // Before the first draw the size comes from the decoded picture, so layout needs no graphics.
    if (m_texture) {
        auto size = m_texture->GetSize();
        return {static_cast<float>(size[0]), static_cast<float>(size[1])};
    }
    if (m_image)
        return {static_cast<float>(m_image->GetWidth()), static_cast<float>(m_image->GetHeight())};
    return {0.0f, 0.0f};
}

static const TypeRegistrar<ImageOverlay> registerImageOverlay;

} // namespace qel
