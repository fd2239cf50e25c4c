#include "RVL/Graphics/MediumFont.h"

#include "RVL/Base/Log.h"
#include "RVL/Graphics/DpiScale.h"
#include "RVL/Graphics/Font.h"

#include <fmt/format.h>

#include <cmath>
#include <exception>
#include <map>

namespace qel::Graphics {

namespace {

struct MediumFontState
{
    std::string path;
    // Weak, as the font cache keeps its fonts: a font holds OpenGL names and
    // must go with its last holder, never at exit after the context.
    std::map<std::uint32_t, std::weak_ptr<Font>> sizes;
};

MediumFontState& MediumFont()
{
    static MediumFontState state;
    return state;
}

} // namespace

void SetMediumFontFile(std::string path)
{
    MediumFontState& state = MediumFont();
    state.path = std::move(path);
    state.sizes.clear();
}

std::shared_ptr<Font> GetMediumFont(float scale)
{
    MediumFontState& state = MediumFont();
    if (state.path.empty() || !IsDpiScale(scale))
        return nullptr;
    const auto pixels = static_cast<std::uint32_t>(std::lround(MediumFontLogicalPixels * scale));
    if (auto held = state.sizes[pixels].lock())
        return held;
    try
    {
        auto font = std::make_shared<Font>(state.path, pixels);
        state.sizes[pixels] = font;
        return font;
    }
    catch (const std::exception& e)
    {
        LogError(fmt::format("The medium font \"{}\" could not be loaded at {} pixels: {}", state.path, pixels,
                             e.what()));
        return nullptr;
    }
}

} // namespace qel::Graphics
