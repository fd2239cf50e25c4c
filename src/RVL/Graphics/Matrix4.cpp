/*
 * Builds and combines the transforms used for drawing. A new matrix is all zeros, so each builder
 * writes just the elements that differ from zero; Translate alone starts from the identity.
 */
#include "RVL/Graphics/Matrix4.h"

#include <cmath>

namespace qel {

Matrix4 Matrix4::Zero()
{
    return {};
}

Matrix4 Matrix4::Identity()
{
    Matrix4 r;
    r(0, 0) = r(1, 1) = r(2, 2) = r(3, 3) = 1.0f;
    return r;
}

Matrix4 Matrix4::Multiply(const Matrix4& a, const Matrix4& b)
{
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a(i, k) * b(k, j);
            r(i, j) = sum;
        }
    return r;
}

Vector<float, 2> Matrix4::TransformPoint(const Matrix4& m, Vector<float, 2> p)
{
    return {m(0, 0) * p.x + m(0, 1) * p.y + m(0, 3), m(1, 0) * p.x + m(1, 1) * p.y + m(1, 3)};
}

Matrix4 Matrix4::Translate(Vector<float, 3> t)
{
    Matrix4 r = Identity();
    r(0, 3) = t.x;
    r(1, 3) = t.y;
    r(2, 3) = t.z;
    return r;
}

Matrix4 Matrix4::Scale(Vector<float, 3> s)
{
    Matrix4 r;
    r(0, 0) = s.x;
    r(1, 1) = s.y;
    r(2, 2) = s.z;
    r(3, 3) = 1.0f;
    return r;
}

// The angle is in radians. The two negations cancel: a quarter turn takes (1, 0) to (0, 1), which
// is downwards on screen.
Matrix4 Matrix4::RotateZ(float angle)
{
    const float c = std::cos(-angle);
    const float s = std::sin(-angle);
    Matrix4 r;
    r(0, 0) = c;
    r(0, 1) = s;
    r(1, 0) = -s;
    r(1, 1) = c;
    r(2, 2) = 1.0f;
    r(3, 3) = 1.0f;
    return r;
}

// Each axis is scaled to a length of 2, then shifted. With top 0 and bottom 600, y = 0 gives 1 and
// y = 600 gives -1. Opposite bounds must differ, or the division is by zero.
Matrix4 Matrix4::Ortho(float left, float right, float top, float bottom, float near, float far)
{
    Matrix4 r;
    r(0, 0) = 2.0f / (right - left);
    r(0, 3) = -(right + left) / (right - left);
    r(1, 1) = 2.0f / (top - bottom);
    r(1, 3) = -(top + bottom) / (top - bottom);
    r(2, 2) = 2.0f / (far - near);
    r(2, 3) = -(far + near) / (far - near);
    r(3, 3) = 1.0f;
    return r;
}

// The field of view is vertical, in radians. Row 3 copies z into w for the later division: with
// near 1 and far 3, row 2 is 2z - 3, so z = 1 gives -1 / 1 and z = 3 gives 3 / 3.
Matrix4 Matrix4::Perspective(float fieldOfView, float aspect, float near, float far)
{
    const float k = std::tan(fieldOfView / 2.0f);
    Matrix4 r;
    r(0, 0) = 1.0f / (k * aspect);
    r(1, 1) = 1.0f / k;
    r(2, 2) = (-near - far) / (near - far);
    r(2, 3) = 2.0f * far * near / (near - far);
    r(3, 2) = 1.0f;
    return r;
}

Matrix4 Matrix4::LookAt(Vector<float, 3> eye, Vector<float, 3> target, Vector<float, 3> up)
{
    const Vector<float, 3> z = Normalize(eye - target);
    const Vector<float, 3> x = Normalize(Cross(z, up));
    // Already of unit length, as x and z are perpendicular unit vectors.
    const Vector<float, 3> y = Cross(x, z);
    Matrix4 r;
    r(0, 0) = x.x, r(0, 1) = x.y, r(0, 2) = x.z, r(0, 3) = -Dot(x, eye);
    r(1, 0) = y.x, r(1, 1) = y.y, r(1, 2) = y.z, r(1, 3) = -Dot(y, eye);
    // z points from the target back to the eye, so this row is negated to make the view direction
    // +z. The last column moves the eye to the origin.
    r(2, 0) = -z.x, r(2, 1) = -z.y, r(2, 2) = -z.z, r(2, 3) = Dot(z, eye);
    r(3, 3) = 1.0f;
    return r;
}

} // namespace qel
