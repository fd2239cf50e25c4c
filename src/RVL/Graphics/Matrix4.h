#pragma once

#include "RVL/Graphics/Vector.h"

#include <array>

namespace qel {

// A 4 x 4 float matrix stored row-major (element row * 4 + column) that acts
// on column vectors: a point p becomes M x (p, 1), translations sit in
// column 3, and Multiply(a, b) applies b first, then a. Projections are
// left-handed: the camera looks along +z and depth runs from -1 at the near
// plane to +1 at the far one.
struct Matrix4
{
    std::array<float, 16> m{};

    constexpr float& operator()(int row, int column) { return m[row * 4 + column]; }
    constexpr float operator()(int row, int column) const { return m[row * 4 + column]; }
    const float* Data() const { return m.data(); }

    friend constexpr bool operator==(const Matrix4&, const Matrix4&) = default;

    static Matrix4 Zero();
    static Matrix4 Identity();
    static Matrix4 Multiply(const Matrix4& a, const Matrix4& b);
    // Rows 0 and 1 applied to (x, y, 0, 1), without division by w.
    static Vector<float, 2> TransformPoint(const Matrix4& m, Vector<float, 2> p);
    static Matrix4 Translate(Vector<float, 3> t);
    static Matrix4 Scale(Vector<float, 3> s);
    // With y growing downwards on screen, a positive angle turns clockwise.
    static Matrix4 RotateZ(float angle);
    // Top is given before bottom: Ortho(0, w, 0, h, ...) puts (0, 0) at the
    // top-left corner. Near maps to -1 and far to +1 (z is not mirrored).
    static Matrix4 Ortho(float left, float right, float top, float bottom, float near, float far);
    static Matrix4 Perspective(float fieldOfView, float aspect, float near, float far);
    // The direction target - eye becomes +z, matching Perspective. Eye equal
    // to target, or up along the view direction, has no answer.
    static Matrix4 LookAt(Vector<float, 3> eye, Vector<float, 3> target, Vector<float, 3> up);
};

} // namespace qel
