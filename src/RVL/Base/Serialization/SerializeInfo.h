#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qel {

class Overlay;
using OverlayList = std::vector<std::shared_ptr<Overlay>>;

// The project format version that this build writes.
inline constexpr std::int32_t ProjectFormatVersion = 28;

// What every reader of a persisted body is given: the overlays of the project
// being read (so stored overlay ids can be resolved) and the format version
// byte of its file. The serializer itself only looks at the version.
struct SerializeInfo
{
    explicit SerializeInfo(std::int32_t formatVersion = ProjectFormatVersion) noexcept
        : overlays(NoOverlays()), version(formatVersion)
    {
    }
    SerializeInfo(const OverlayList& projectOverlays, std::int32_t formatVersion) noexcept
        : overlays(projectOverlays), version(formatVersion)
    {
    }
    // The info must not outlive the list it refers to.
    SerializeInfo(OverlayList&&, std::int32_t) = delete;

    const OverlayList& overlays;
    std::int32_t version;

private:
    static const OverlayList& NoOverlays() noexcept
    {
        static const OverlayList none;
        return none;
    }
};

} // namespace qel
