#include "RVL/Base/Log.h"
#include "RVL/Filesystem/Directory.h"
#include "RVL/Filesystem/Locations.h"
#include "RVL/Graphics/Font.h"
#include "RVL/System/UuidNamespaces.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>

#include <fmt/format.h>

namespace qel {

namespace {

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                               [](char x, char y) { return Lower(x) == Lower(y); });
}

void Remember(const UUID& key, const std::shared_ptr<Font>& font)
{
    GetFontCache()[key] = font;
}

} // namespace

std::size_t FontCacheKeyHash::operator()(const UUID& key) const noexcept
{
    // FNV-1a over the bytes.
    std::size_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < UUID::size(); ++i)
    {
        h ^= key.data()[i];
        h *= 1099511628211ull;
    }
    return h;
}

const UUID& FontCacheKeyNamespace()
{
    return FontCacheNamespace();
}

FontCache& GetFontCache()
{
    static FontCache* cache = [] {
        auto* made = new FontCache(8);
        made->max_load_factor(1.0f);
        return made;
    }();
    // Fonts hold OpenGL names; the map (of weak references only) is never
    // torn down, so no font outlives the context at exit through it.
    return *cache;
}

std::string FindFontFile(std::string_view folder, std::string_view name)
{
    const std::string wanted = fmt::format("{}.ttf", name);
    std::string exact = fmt::format("{}/{}", folder, wanted);
    if (fs::Exists(exact))
        return exact;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(std::string(folder), ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string fileName = it->path().filename().string();
        if (EqualIgnoringCase(fileName, wanted))
            return it->path().string();
    }
    return {};
}

std::shared_ptr<Font> GetFontFrom(std::string_view name, std::uint32_t pixelSize,
                                  const std::vector<std::string>& folders)
{
    const UUID key = UUID::v5(FontCacheKeyNamespace(), fmt::format("{}/{}", name, pixelSize));
    auto& cache = GetFontCache();
    if (const auto found = cache.find(key); found != cache.end())
        if (auto font = found->second.lock())
            return font;

    for (const std::string& folder : folders)
    {
        const std::string path = FindFontFile(folder, name);
        if (path.empty())
            continue;
        try
        {
            auto font = std::make_shared<Font>(path, pixelSize);
            Remember(key, font);
            return font;
        }
        catch (const std::exception& e)
        {
            LogError(fmt::format("font could not be loaded \"{}\": {}", path, e.what()));
        }
    }

    if (name == "ARIAL")
        return nullptr;
    auto fallback = GetFontFrom("ARIAL", pixelSize, folders);
    Remember(key, fallback);
    return fallback;
}

std::shared_ptr<Font> GetFont(std::string_view name, std::uint32_t pixelSize)
{
    return GetFontFrom(name, pixelSize, {std::string(GetFontsDirectory()), "assets/fonts"});
}

std::shared_ptr<Font> GetDefaultFont(std::uint32_t pixelSize)
{
    return GetFont("ARIAL", pixelSize);
}

} // namespace qel
