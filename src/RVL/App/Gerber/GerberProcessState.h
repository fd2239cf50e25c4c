#pragma once

#include "RVL/App/Gerber/GerberMesh.h"

#include <cstdint>
#include <unordered_map>
#include <variant>

namespace qel {

namespace gerber_impl {
class GerberDrawList;
}

enum class GerberUnit : std::int32_t
{
    Undefined = 0,
    Millimeters = 1,
    Inches = 2,
};

enum class InterpolationMode : std::int32_t
{
    None = 0,
    Linear = 1,           // G01
    Clockwise = 2,        // G02
    CounterClockwise = 3, // G03
};

// Selects which digit counts of the format statement a coordinate uses.
enum class CoordAxis
{
    X,
    Y,
};

// Aperture templates; every length is in millimetres.
struct ApertureCircle
{
    float diameter = 0.0f;
    float holeDiameter = 0.0f;
};

struct ApertureRectangle
{
    float xSize = 0.0f;
    float ySize = 0.0f;
    float holeDiameter = 0.0f;
};

struct ApertureObround
{
    float xSize = 0.0f;
    float ySize = 0.0f;
    float holeDiameter = 0.0f;
};

struct AperturePolygon
{
    float outerDiameter = 0.0f;
    std::int32_t vertexCount = 0;
    float rotation = 0.0f; // radians, in mesh orientation (negated)
    float holeDiameter = 0.0f;
};

using GerberAperture = std::variant<ApertureCircle, ApertureRectangle, ApertureObround, AperturePolygon>;

// What the interpreter keeps while it runs through one file. All points are
// in millimetres with y negated (mesh orientation).
struct GerberProcessState
{
    explicit GerberProcessState(GerberMesh& output) : mesh(output) {}

    GerberMesh& mesh;
    std::int32_t xIntegerDigits = -1;
    std::int32_t xDecimalDigits = -1;
    std::int32_t yIntegerDigits = -1;
    std::int32_t yDecimalDigits = -1;
    GerberUnit unit = GerberUnit::Undefined;
    InterpolationMode interpolation = InterpolationMode::None;
    std::int32_t currentAperture = -1;
    GerberPoint currentPoint;
    std::unordered_map<std::int32_t, GerberAperture> apertures;
    // Where the interpreter collects what it draws, to be tessellated when
    // the layer has been read (see GerberDrawList).
    gerber_impl::GerberDrawList* drawings = nullptr;
};

} // namespace qel
