/*
 * Stores a link to a project overlay as its id and, when there is one, its placement. The overlays
 * in SerializeInfo must already carry their ids when a link is read, because it is resolved by
 * comparing them.
 */
#include "RVL/App/Data/Overlay.h"

namespace qel {

void Overlay::Draw(std::array<float, 2>, float, std::array<float, 2>) {}

void SerializeOverlayReference(std::string& out, const std::shared_ptr<Overlay>& overlay,
                               const OverlayPlacement& placement)
{
    // An overlay that has no id yet is written like a missing one, without its placement.
    std::int32_t id = overlay ? overlay->GetId() : -1;
    SerializeValue(out, id);
    if (id == -1)
        return;
    for (float value : placement.position)
        SerializeValue(out, value);
    for (float value : placement.size)
        SerializeValue(out, value);
    SerializeValue(out, placement.rotation);
}

void DeserializeOverlayReference(ByteView& view, const SerializeInfo& info, std::shared_ptr<Overlay>& overlay,
                                 OverlayPlacement& placement)
{
    auto id = view.Read<std::int32_t>();
    if (id == -1)
        return;
    for (const auto& candidate : info.overlays) {
        if (candidate && candidate->GetId() == id) {
            overlay = candidate;
            break;
        }
    }
    // The placement is read even when no overlay matched: its seven floats are in the data, and
    // skipping the reads would shift all later fields.
    OverlayPlacement read;
    for (float& value : read.position)
        value = view.Read<float>();
    for (float& value : read.size)
        value = view.Read<float>();
    read.rotation = view.Read<float>();
    placement = read;
}

} // namespace qel
