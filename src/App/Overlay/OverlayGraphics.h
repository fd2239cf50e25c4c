#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "RVL/App/Gerber/GerberMesh.h"

namespace qel {

class Image;

// Hands the chunks of one Gerber mesh, in drawing order, to the sink.
using GerberTessellation = std::function<void(const GerberMeshSink&)>;

// A picture on the graphics card, made by OverlayGraphics.
class OverlayTexture
{
public:
    virtual ~OverlayTexture() = default;
    // Width and height in pixels.
    virtual std::array<std::int32_t, 2> GetSize() const = 0;
};

// Drawing area of a rendered Gerber layer, in millimetres (y already
// negated), and the size of the texture to render it into.
struct GerberRenderTarget
{
    std::array<float, 2> minimum{};
    std::array<float, 2> maximum{};
    std::int32_t width = 1;
    std::int32_t height = 1;
};

// What overlays need of the graphics engine, on the GUI thread with the
// shared context current. The GUI installs its implementation when the
// context exists; until then overlays draw nothing and make no graphics
// objects, so projects load and save without one.
class OverlayGraphics
{
public:
    virtual ~OverlayGraphics() = default;

    virtual void PushTransform() = 0;
    virtual void PopTransform() = 0;
    // Each multiplies its matrix in front of the current transform.
    virtual void Translate(float x, float y) = 0;
    virtual void Rotate(float radians) = 0;
    virtual void Scale(float x, float y) = 0;
    virtual void SetColor(float red, float green, float blue, float alpha) = 0;
    virtual void FillRect(float x, float y, float width, float height) = 0;
    // Draws the shared unit square (0,0)-(1,1) with the texture and the
    // current colour as multiplier.
    virtual void DrawUnitQuad(const OverlayTexture& texture) = 0;

    // A texture of the picture, filtered linearly with mipmaps built. A grey
    // picture (one channel) reads as grey, a grey one with alpha (two) as
    // grey with its alpha. With `opaque` its alpha reads as one.
    virtual std::shared_ptr<OverlayTexture> CreateImageTexture(const Image& image, bool opaque) = 0;
    // Rasterises the Gerber triangles (white where coverage is 255, over a
    // dark blue background) into a new texture of the target's size, with
    // mipmaps. The chunks are drawn as tessellate hands them over, so no
    // more than one of them needs to exist at a time. Called from inside a
    // window's drawing, it gives the same texture whatever that window's
    // state and leaves that state as it found it.
    virtual std::shared_ptr<OverlayTexture> RenderGerber(const GerberRenderTarget& target,
                                                         const GerberTessellation& tessellate) = 0;
};

// The installed graphics, or null while there is no context.
OverlayGraphics* GetOverlayGraphics();
void SetOverlayGraphics(OverlayGraphics* graphics);

// Applies the overlay transform (turn about the centre, scale, move) around
// `draw`, between a push and a pop.
template <class DrawFn>
void DrawTransformed(OverlayGraphics& graphics, std::array<float, 2> position, float rotation,
                     std::array<float, 2> size, DrawFn&& draw)
{
    graphics.PushTransform();
    graphics.Translate(-0.5f, -0.5f);
    graphics.Rotate(rotation);
    graphics.Translate(0.5f, 0.5f);
    graphics.Scale(size[0], size[1]);
    graphics.Translate(position[0], position[1]);
    try {
        draw();
    } catch (...) {
        graphics.PopTransform();
        throw;
    }
    graphics.PopTransform();
}

} // namespace qel
