#pragma once

#include "App/Overlay/OverlayGraphics.h"

namespace qel {

// The overlays' graphics over the drawing state: installed while it lives,
// by the application for its whole run and by window tests for theirs.
// Gerber layers are rasterised into a canvas of their own: white where the
// layer draws, dark blue elsewhere.
class GraphicsOverlayAdapter final : public OverlayGraphics
{
public:
    GraphicsOverlayAdapter();
    ~GraphicsOverlayAdapter() override;
    GraphicsOverlayAdapter(const GraphicsOverlayAdapter&) = delete;
    GraphicsOverlayAdapter& operator=(const GraphicsOverlayAdapter&) = delete;

    void PushTransform() override;
    void PopTransform() override;
    void Translate(float x, float y) override;
    void Rotate(float radians) override;
    void Scale(float x, float y) override;
    void SetColor(float red, float green, float blue, float alpha) override;
    void FillRect(float x, float y, float width, float height) override;
    void DrawUnitQuad(const OverlayTexture& texture) override;
    std::shared_ptr<OverlayTexture> CreateImageTexture(const Image& image, bool opaque) override;
    std::shared_ptr<OverlayTexture> RenderGerber(const GerberRenderTarget& target,
                                                 const GerberTessellation& tessellate) override;
    // The picture RenderGerber puts into its texture.
    static Image RasteriseGerber(const GerberRenderTarget& target, const GerberTessellation& tessellate);
};

} // namespace qel
