#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "App/Overlay/OverlayGraphics.h"
#include "RVL/App/Data/Overlay.h"
#include "RVL/App/Gerber/GerberMesh.h"

namespace qel {

class GerberLayer;

// One Gerber layer, kept as the text that was imported and drawn as a
// texture rendered once. A new overlay parses its text at once, so a layer
// the reader refuses is reported while the user imports it and the board
// size is known; the texture is rendered at the first draw with graphics,
// from the layer's mesh made a chunk at a time, so the whole mesh (many
// times the size of the text) never exists. An overlay read from a project
// holds its text only and is parsed and rendered at its first draw, or
// earlier where its texture's size is needed before.
class GerberOverlay final : public Overlay
{
public:
    static constexpr std::string_view Tag = "GerbOv";
    static constexpr std::int32_t MaxTextureSide = 2048;

    GerberOverlay() = default;
    explicit GerberOverlay(std::string_view text);
    // Keeps the text as it is, without a copy of a layer that may be large.
    explicit GerberOverlay(std::shared_ptr<const std::string> text);

    using Overlay::DeserializeBinary;
    std::unique_ptr<ISerializable> Clone() const override { return std::make_unique<GerberOverlay>(*this); }
    std::string_view TypeTag() const override { return Tag; }
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;

    void Draw(std::array<float, 2> position, float rotation, std::array<float, 2> size) override;
    // The texture's size, (32, 32) without one.
    std::array<float, 2> GetSize() const override;

    // Width and height of the drawn extents in metres; (0, 0) until the text
    // has been parsed successfully.
    std::array<float, 2> GetBoardSize() const noexcept { return m_boardSize; }
    const std::string& GetText() const noexcept { return *m_text; }
    // True once the text was parsed and refused.
    bool HasFailed() const noexcept { return m_failed; }
    // Renders the texture now, as the first draw would, so that GetSize
    // answers the layer's own size; nothing without graphics or once it is
    // rendered. False when there is no texture after it (no graphics, or a
    // text the reader refused, which is reported).
    bool Render();

    // The target that a mesh's extents give: the longer side of the texture
    // is MaxTextureSide pixels, each side at least 1.
    static GerberRenderTarget ComputeRenderTarget(const GerberMesh& mesh);
    static GerberRenderTarget ComputeRenderTarget(const GerberBounds& bounds);

private:
    // Reads the text into m_layer once and finds its extents; false
    // (reported) when it is refused.
    bool Parse();

    std::shared_ptr<const std::string> m_text = std::make_shared<const std::string>();
    std::array<float, 2> m_boardSize{};
    // The parsed layer waiting for the first draw; dropped once rendered.
    std::shared_ptr<const GerberLayer> m_layer;
    GerberRenderTarget m_target;
    std::shared_ptr<OverlayTexture> m_texture;
    bool m_failed = false;
};

} // namespace qel
