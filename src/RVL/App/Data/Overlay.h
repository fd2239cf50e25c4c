#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "RVL/Base/Serialization/Serialization.h"

namespace qel {

// Where an overlay lies on a map: its corner and extent in metres (a
// negative x or y size mirrors it) and its turn about its centre in radians.
struct OverlayPlacement
{
    std::array<float, 3> position{};
    std::array<float, 3> size{};
    float rotation = 0.0f;

    bool operator==(const OverlayPlacement&) const = default;
};

// A picture of the board drawn beneath the spatial map. Overlays carry no
// placement of their own: whoever refers to one keeps where it lies. The
// project gives each overlay an id, written beside it in the project file,
// by which persisted objects refer to it.
//
// Overlays hold only bytes and pixels; graphics objects are made at the
// first draw, so projects load and save without a graphics context.
class Overlay : public ISerializable
{
public:
    using ISerializable::DeserializeBinary;

    std::int32_t GetId() const noexcept { return m_id; }
    void SetId(std::int32_t id) noexcept { m_id = id; }

    // Draws the unit square turned by `rotation` about its centre, scaled to
    // `size` and moved to `position`, in the caller's current transform.
    virtual void Draw(std::array<float, 2> position, float rotation, std::array<float, 2> size);
    // Natural size in pixels.
    virtual std::array<float, 2> GetSize() const { return {0.0f, 0.0f}; }

protected:
    Overlay() = default;
    Overlay(const Overlay&) = default;
    Overlay& operator=(const Overlay&) = default;

private:
    std::int32_t m_id = -1;
};

// Appends a reference to an overlay: its id (-1 when there is none or it has
// no id yet) and, only after an id other than -1, the seven placement floats.
void SerializeOverlayReference(std::string& out, const std::shared_ptr<Overlay>& overlay,
                               const OverlayPlacement& placement);
// Reads a reference. At -1 overlay and placement stay as they are.
// Otherwise the first overlay of the project with that id is taken (the
// pointer stays as it was when none has it) and the placement is read.
void DeserializeOverlayReference(ByteView& view, const SerializeInfo& info, std::shared_ptr<Overlay>& overlay,
                                 OverlayPlacement& placement);

} // namespace qel
