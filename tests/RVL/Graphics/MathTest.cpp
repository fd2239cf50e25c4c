/*
 * Pins down the conventions of the vector, matrix and arc helpers with small numbers that can be
 * worked out by hand. Matrices are row-major and act on column vectors, the right operand of a
 * product applies first, y runs downwards in the orthographic projection, and depth runs from -1
 * at the near plane to 1 at the far one. Drawing code that relies on these conventions would go
 * wrong if one of them flipped, even where each function still looked plausible alone. No OpenGL
 * context is needed here.
 */
#include "RVL/Graphics/AngleInArc.h"
#include "RVL/Graphics/Matrix4.h"
#include "RVL/Graphics/Vector.h"

#include <gtest/gtest.h>

#include <numbers>

namespace qel {
namespace {

using V2 = Vector<float, 2>;
using V3 = Vector<float, 3>;

// Multiplies the matrix by a column vector and keeps z and w, which the 2D results of
// TransformPoint do not show. There is no division by w, so perspective checks divide for
// themselves. Translation takes effect through p.w, which is why points are passed with w = 1.
Vector<float, 4> Apply(const Matrix4& m, Vector<float, 4> p)
{
    Vector<float, 4> r;
    for (int i = 0; i < 4; ++i)
        r[i] = m(i, 0) * p.x + m(i, 1) * p.y + m(i, 2) * p.z + m(i, 3) * p.w;
    return r;
}

void ExpectNear(V2 actual, V2 expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
}

TEST(VectorTest, ComponentsLengthsAndProducts)
{
    Vector<float, 3> v(3, 4, 12);
    EXPECT_EQ(v[0], 3.0f);
    EXPECT_EQ(v[2], v.z);
    v[1] = 5;
    EXPECT_EQ(v.y, 5.0f);
    // 9 + 16 + 144 = 169, whose root is 13.
    EXPECT_FLOAT_EQ(V3(3, 4, 12).LengthSquared(), 169.0f);
    EXPECT_FLOAT_EQ(Length(V3(3, 4, 12)), 13.0f);
    EXPECT_FLOAT_EQ(Normalize(V3(0, 0, -2)).z, -1.0f);
    EXPECT_FLOAT_EQ(Dot(V3(1, 2, 3), V3(4, -5, 6)), 12.0f);
    EXPECT_EQ(Cross(V3(1, 0, 0), V3(0, 1, 0)), (V3(0, 0, 1)));
    EXPECT_EQ(Cross(V3(0, 1, 0), V3(1, 0, 0)), (V3(0, 0, -1)));
    using I2 = Vector<int, 2>;
    using V4 = Vector<float, 4>;
    EXPECT_EQ(I2(2, 3) + I2(1, 1), I2(3, 4));
    EXPECT_EQ(I2(2, 3) - I2(1, 1), I2(1, 2));
    EXPECT_EQ(V4(1, 2, 3, 4).w, 4.0f);
    EXPECT_EQ(V4(1, 2, 3, 4) * 2.0f, V4(2, 4, 6, 8));
}

TEST(Matrix4Test, StorageIsRowMajorWithTranslationInColumnThree)
{
    const Matrix4 t = Matrix4::Translate({5, 6, 7});
    // Element (row, column) sits at row * 4 + column, so 3, 7 and 11 are column three of the first
    // three rows. Index 12 is the start of the last row, where a column-major layout would hold
    // the x translation.
    EXPECT_EQ(t.m[3], 5.0f);
    EXPECT_EQ(t.m[7], 6.0f);
    EXPECT_EQ(t.m[11], 7.0f);
    EXPECT_EQ(t.m[12], 0.0f);
    EXPECT_EQ(Matrix4::Zero(), Matrix4{});
    EXPECT_EQ(Matrix4::Multiply(Matrix4::Identity(), t), t);
}

TEST(Matrix4Test, ProductAppliesRightOperandFirst)
{
    const Matrix4 translate = Matrix4::Translate({10, 0, 0});
    const Matrix4 scale = Matrix4::Scale({2, 2, 1});
    // Scaling first gives 1 * 2 + 10 = 12; translating first gives (1 + 10) * 2 = 22.
    ExpectNear(Matrix4::TransformPoint(Matrix4::Multiply(translate, scale), {1, 0}), {12, 0});
    ExpectNear(Matrix4::TransformPoint(Matrix4::Multiply(scale, translate), {1, 0}), {22, 0});
}

TEST(Matrix4Test, RotationTurnsXTowardsY)
{
    const float half = std::numbers::pi_v<float> / 2;
    ExpectNear(Matrix4::TransformPoint(Matrix4::RotateZ(half), {1, 0}), {0, 1});
    ExpectNear(Matrix4::TransformPoint(Matrix4::RotateZ(half), {0, 1}), {-1, 0});
    const Matrix4 r = Matrix4::RotateZ(0.3f);
    // The signs fix the direction of the turn: the minus belongs in row 0, and swapping the two
    // entries would rotate the other way.
    EXPECT_FLOAT_EQ(r(0, 1), -std::sin(0.3f));
    EXPECT_FLOAT_EQ(r(1, 0), std::sin(0.3f));
}

TEST(Matrix4Test, OrthoPutsTopLeftAtUpperLeftCornerAndKeepsZ)
{
    const Matrix4 o = Matrix4::Ortho(0, 800, 0, 600, -1, 1);
    // The third and fourth arguments are top and bottom: y = 0 maps to 1 and y = 600 to -1, so
    // pixel rows count downwards.
    ExpectNear(Matrix4::TransformPoint(o, {0, 0}), {-1, 1});
    ExpectNear(Matrix4::TransformPoint(o, {800, 600}), {1, -1});
    ExpectNear(Matrix4::TransformPoint(o, {400, 300}), {0, 0});
    // With planes at 2 and 10, z = 2 gives -1 and z = 10 gives 1, so z is not negated on the way.
    const Matrix4 depth = Matrix4::Ortho(0, 1, 0, 1, 2, 10);
    EXPECT_NEAR(Apply(depth, {0, 0, 2, 1}).z, -1.0f, 1e-6f);
    EXPECT_NEAR(Apply(depth, {0, 0, 10, 1}).z, 1.0f, 1e-6f);
}

TEST(Matrix4Test, PerspectiveIsLeftHandedFromMinusOneAtNearToOneAtFar)
{
    const float fov = std::numbers::pi_v<float> / 2;
    const Matrix4 p = Matrix4::Perspective(fov, 2.0f, 1.0f, 100.0f);
    // A last row ending in 1, 0 copies z into w, so the later division shrinks points with their
    // distance along positive z.
    EXPECT_EQ(p(3, 2), 1.0f);
    EXPECT_EQ(p(3, 3), 0.0f);
    for (const float z : {1.0f, 100.0f})
    {
        const auto clip = Apply(p, {0, 0, z, 1});
        EXPECT_NEAR(clip.z / clip.w, z == 1.0f ? -1.0f : 1.0f, 1e-5f) << z;
    }
    // tan(45 degrees) = 1: x is divided by the aspect only.
    const auto edge = Apply(p, {2, 1, 1, 1});
    // At z = 1 the divisor w is 1: x = 2 over the aspect of 2 gives 1, and y = 1 stays 1, so the
    // point lies on the corner of the view.
    EXPECT_NEAR(edge.x / edge.w, 1.0f, 1e-5f);
    EXPECT_NEAR(edge.y / edge.w, 1.0f, 1e-5f);
}

TEST(Matrix4Test, LookAtTurnsViewDirectionIntoPlusZ)
{
    const V3 eye(1, 2, 3);
    const V3 target(1, 2, 13);
    // The target is 13 - 3 = 10 units from the eye along z, so in view space it must land at (0,
    // 0, 10).
    const Matrix4 view = Matrix4::LookAt(eye, target, {0, 1, 0});
    const auto atEye = Apply(view, {eye.x, eye.y, eye.z, 1});
    EXPECT_NEAR(atEye.x, 0, 1e-5f);
    EXPECT_NEAR(atEye.y, 0, 1e-5f);
    EXPECT_NEAR(atEye.z, 0, 1e-5f);
    const auto ahead = Apply(view, {target.x, target.y, target.z, 1});
    EXPECT_NEAR(ahead.x, 0, 1e-5f);
    EXPECT_NEAR(ahead.y, 0, 1e-5f);
    EXPECT_NEAR(ahead.z, 10, 1e-4f);
    // Seen through the perspective, the target lies between the planes.
    const auto clip = Apply(Matrix4::Multiply(Matrix4::Perspective(1.0f, 1.0f, 1.0f, 100.0f), view),
                            {target.x, target.y, target.z, 1});
    EXPECT_GT(clip.w, 0.0f);
    EXPECT_LT(std::abs(clip.z / clip.w), 1.0f);
}

TEST(AngleInArcTest, WrapsAnglesAndAllowsOneDegreePastTheEnd)
{
    const float pi = std::numbers::pi_v<float>;
    struct Case
    {
        float angle, from, to;
        bool inside;
    };
    // One degree is about 0.01745 radians, so 0.017 past the end is inside and 0.02 is outside.
    // The allowance holds at the end only: 0.01 before the start is already outside. When from is
    // larger than to, the arc runs up through a full turn to zero and on, so 0.1 is inside and pi
    // is not.
    const Case cases[] = {
        {0.5f * pi, 0, 0.5f * pi, true},
        {-0.01f, 0, 0.5f * pi, false},
        {0.5f * pi + 0.017f, 0, 0.5f * pi, true},
        {0.5f * pi + 0.02f, 0, 0.5f * pi, false},
        {0.25f * pi + 2 * pi, 0, 0.5f * pi, true},
        // An arc through zero.
        {0.1f, 1.5f * pi, 0.25f * pi, true},
        {pi, 1.5f * pi, 0.25f * pi, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AngleInArc(c.angle, c.from, c.to), c.inside) << c.angle << " in " << c.from << ".." << c.to;
}

} // namespace
} // namespace qel
