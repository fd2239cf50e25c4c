#include "RVL/Graphics/GraphicsState.h"

#include "RVL/Graphics/Canvas.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Graphics/Shader.h"

namespace qel::Graphics {

ResourceBindings& GetResourceBindings()
{
    // Never destroyed: resources held here must not run their GL clean-up
    // after the context has gone away at process exit.
    static auto* bindings = new ResourceBindings;
    return *bindings;
}

bool IsLoaded()
{
    return GetResourceBindings().loadState == LoadState::Loaded;
}

std::shared_ptr<Shader> GetShader()
{
    return GetResourceBindings().currentShader;
}

std::shared_ptr<Shader> GetDefaultShader()
{
    return GetResourceBindings().defaultShader;
}

std::shared_ptr<Canvas> GetRenderTarget()
{
    return GetResourceBindings().renderTarget;
}

std::shared_ptr<ImageTexture> GetWhiteTexture()
{
    return GetResourceBindings().whiteTexture;
}

} // namespace qel::Graphics
