#pragma once

#include <cstdint>
#include <memory>

namespace qel {

class Canvas;
class ImageTexture;
class Shader;

namespace Graphics {

enum class LoadState : std::uint8_t
{
    NotLoaded = 0,
    Loaded = 1,
    // The OpenGL entry points could not be loaded; nothing is ever drawn.
    Failed = 2,
};

// The part of the one process-wide drawing state that graphics resources
// read. Only the renderer writes it (and test fixtures standing in for it);
// everything starts empty and lives until the process ends.
struct ResourceBindings
{
    LoadState loadState = LoadState::NotLoaded;
    std::shared_ptr<Shader> defaultShader;
    std::shared_ptr<Shader> currentShader;
    // Empty: the window's default framebuffer.
    std::shared_ptr<Canvas> renderTarget;
    // 1 x 1, four 8-bit channels of 255: the texture of untextured drawing.
    std::shared_ptr<ImageTexture> whiteTexture;
};

ResourceBindings& GetResourceBindings();

bool IsLoaded();
std::shared_ptr<Shader> GetShader();
std::shared_ptr<Shader> GetDefaultShader();
std::shared_ptr<Canvas> GetRenderTarget();
std::shared_ptr<ImageTexture> GetWhiteTexture();

} // namespace Graphics
} // namespace qel
