/*
 * Turns Gerber text into a texture in two steps. Parse builds the layer, the render target and the
 * board size; Render uses up that layer to make the texture, which later draws reuse. Reading a
 * new text clears the results of both steps, so the next Render starts again from Parse. Without
 * installed graphics neither Render nor Draw parses anything.
 */
#include "App/Overlay/GerberOverlay.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include "App/Project/ProjectUi.h"
#include "RVL/App/Gerber/GerberLayer.h"
#include "RVL/Base/Log.h"

namespace qel {

GerberOverlay::GerberOverlay(std::string_view text) : GerberOverlay(std::make_shared<const std::string>(text))
{
}

GerberOverlay::GerberOverlay(std::shared_ptr<const std::string> text) : m_text(std::move(text))
{
    // The other methods dereference m_text unchecked, so a null pointer becomes an empty text.
    if (!m_text)
        m_text = std::make_shared<const std::string>();
    Parse();
}

bool GerberOverlay::Parse()
{
    if (m_layer)
        return true;
    // A refused text is not parsed again, so its error is shown once and not at every draw.
    if (m_failed)
        return false;
    std::shared_ptr<const GerberLayer> layer;
    try {
        layer = std::make_shared<const GerberLayer>(*m_text);
    } catch (const std::exception& e) {
        m_failed = true;
        std::string message = fmt::format("Gerber file failed to load: {}", e.what());
        LogError(message);
        ShowProjectMessage(message, MessageIcon::Error);
        return false;
    }
    m_target = ComputeRenderTarget(layer->ComputeBounds());
    const GerberRenderTarget& target = m_target;
    // Extents are in millimetres and the board size in metres: 100 mm becomes 0.1.
    m_boardSize = {(target.maximum[0] - target.minimum[0]) * 0.001f, (target.maximum[1] - target.minimum[1]) * 0.001f};
    m_layer = std::move(layer);
    return true;
}

GerberRenderTarget GerberOverlay::ComputeRenderTarget(const GerberMesh& mesh)
{
    GerberBounds bounds;
    bounds.Add(mesh.positions);
    return ComputeRenderTarget(bounds);
}

GerberRenderTarget GerberOverlay::ComputeRenderTarget(const GerberBounds& bounds)
{
    GerberRenderTarget target;
    if (bounds.empty)
        return target; // nothing drawn: a 1 by 1 texture over an empty area
    const float minX = bounds.minimum.x, minY = bounds.minimum.y;
    const float maxX = bounds.maximum.x, maxY = bounds.maximum.y;
    target.minimum = {minX, minY};
    target.maximum = {maxX, maxY};
    double w = static_cast<double>(maxX) - minX;
    double h = static_cast<double>(maxY) - minY;
    // The smaller ratio fits both sides. For 100 by 50 mm the ratios are 40.96 and 20.48, so 20.48
    // gives 2048 by 1024 pixels. A zero extent gives an infinite ratio, and the other side then
    // decides.
    double scale = std::min(MaxTextureSide / h, MaxTextureSide / w);
    auto side = [scale](double extent) {
        double pixels = std::ceil(scale * extent);
        // Written as a negation so that NaN also gives 1: with both extents zero, the scale is
        // infinite and infinity times zero is NaN.
        if (!(pixels >= 1.0))
            return std::int32_t{1};
        // Rounding in the product can lift the longer side just above the limit, which ceil would
        // turn into 2049.
        return static_cast<std::int32_t>(std::min<double>(pixels, MaxTextureSide));
    };
    target.width = side(w);
    target.height = side(h);
    return target;
}

std::string GerberOverlay::SerializeBinary() const
{
    std::string out;
    out.reserve(8 + m_text->size());
    // The length goes first as 64 bits; DeserializeBinary reads it back to know how many bytes to
    // take.
    SerializeValue(out, static_cast<std::uint64_t>(m_text->size()));
    out.append(*m_text);
    return out;
}

void GerberOverlay::DeserializeBinary(ByteView& view, const SerializeInfo&)
{
    auto length = view.Read<std::uint64_t>();
    m_text = std::make_shared<const std::string>(view.Take(length));
    m_boardSize = {};
    m_layer.reset();
    m_texture.reset();
    m_failed = false;
}

bool GerberOverlay::Render()
{
    OverlayGraphics* graphics = GetOverlayGraphics();
    if (!graphics)
        return false;
    if (!m_texture && Parse()) {
        // Moving the layer into a local frees it when this block ends, even if rendering throws.
        const std::shared_ptr<const GerberLayer> layer = std::move(m_layer);
        m_texture = graphics->RenderGerber(m_target, [&layer](const GerberMeshSink& sink) { layer->Tessellate(sink); });
    }
    return m_texture != nullptr;
}

void GerberOverlay::Draw(std::array<float, 2> position, float rotation, std::array<float, 2> size)
{
    OverlayGraphics* graphics = GetOverlayGraphics();
    if (!graphics)
        return;
    Render();
    DrawTransformed(*graphics, position, rotation, size, [&] {
        if (m_texture) {
            graphics->SetColor(1.0f, 1.0f, 1.0f, 1.0f);
            graphics->DrawUnitQuad(*m_texture);
        } else {
            // Without a texture, a dark red rectangle marks the place of the overlay.
            graphics->SetColor(0.5f, 0.0f, 0.0f, 1.0f);
            graphics->FillRect(0.0f, 0.0f, 1.0f, 1.0f);
        }
    });
}

std::array<float, 2> GerberOverlay::GetSize() const
{
    if (!m_texture)
        return {32.0f, 32.0f};
    auto size = m_texture->GetSize();
    return {static_cast<float>(size[0]), static_cast<float>(size[1])};
}

static const TypeRegistrar<GerberOverlay> registerGerberOverlay;

} // namespace qel
