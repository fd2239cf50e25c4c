#include <gtest/gtest.h>

#include <cmath>

#include "RVL/Device/Scanner/Dobot/DobotE6JogGuard.h"
#include "RVL/Device/Scanner/Dobot/DobotE6PlaneMath.h"

namespace qel {
namespace {

constexpr double Tolerance = 0.01;

void ExpectPose(const E6Pose& actual, const E6Pose& expected)
{
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(actual[i], expected[i], Tolerance) << "component " << i;
}

void ExpectQuaternion(const E6Quaternion& actual, const E6Quaternion& expected)
{
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-4) << "component " << i;
}

TEST(DobotE6PlaneFit, FlatBoardUnderDownwardProbeKeepsProbeDirectionAndAngles)
{
    const auto fit = FitPlaneThroughPoints({0, 0, 0, 180, 0, 0}, {100, 0, 0, 180, 0, 0}, {0, 100, 0, 180, 0, 0});
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->normal[2], -1.0, 1e-12);
    ExpectPose(fit->basePose, {33.33, 33.33, 0, 180, 0, 0});
    ExpectQuaternion(fit->orientation, {0, 1, 0, 0});
}

TEST(DobotE6PlaneFit, TiltedBoardGivesRollAndQuaternionOfItsNormal)
{
    const auto fit =
        FitPlaneThroughPoints({300, 0, 100, 180, 0, 0}, {400, 0, 100, 180, 0, 0}, {300, 100, 200, 180, 0, 0});
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->normal[1], 0.7071, 1e-4);
    EXPECT_NEAR(fit->normal[2], -0.7071, 1e-4);
    ExpectPose(fit->basePose, {333.33, 33.33, 133.33, -135, 0, 0});
    ExpectQuaternion(fit->orientation, {-0.3827, 0.9239, 0, 0});
    // The quaternion's third axis is the plane normal itself.
    const E6Vector z = QuaternionZAxis(fit->orientation);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(z[i], fit->normal[i], 1e-9);
}

TEST(DobotE6PlaneFit, CollinearOrRepeatedPointsDefineNoPlane)
{
    EXPECT_FALSE(FitPlaneThroughPoints({0, 0, 0, 180, 0, 0}, {50, 0, 0, 180, 0, 0}, {100, 0, 0, 180, 0, 0}));
    EXPECT_FALSE(FitPlaneThroughPoints({10, 20, 30, 180, 0, 0}, {10, 20, 30, 180, 0, 0}, {40, 0, 0, 180, 0, 0}));
}

TEST(DobotE6PlaneFit, NormalAlongYFallsBackToFirstPosesPitchWithoutNaN)
{
    // A vertical board facing -y: ny is 1 up to rounding, so k is 0.
    const auto fit = FitPlaneThroughPoints({0, 0, 0, 90, 12, 0}, {0, 0, 100, 90, 12, 0}, {100, 0, 0, 90, 12, 0});
    ASSERT_TRUE(fit);
    for (double v : fit->basePose)
        EXPECT_FALSE(std::isnan(v));
    for (double v : fit->orientation)
        EXPECT_FALSE(std::isnan(v));
    EXPECT_NEAR(std::abs(fit->normal[1]), 1.0, 1e-12);
    EXPECT_NEAR(fit->basePose[4], 12.0, 1e-9);
}

TEST(DobotE6PlaneFit, RotationToQuaternionCoversEveryPivot)
{
    // Identity (trace pivot) and half turns about x, y and z (the others).
    const struct
    {
        E6Matrix r;
        E6Quaternion q;
    } cases[] = {
        {{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {1, 0, 0, 0}},
        {{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, {0, 1, 0, 0}},
        {{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0, 0, 1, 0}},
        {{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}, {0, 0, 0, 1}},
    };
    for (const auto& c : cases)
        ExpectQuaternion(RotationToQuaternion(c.r), c.q);
}

TEST(DobotE6PlaneFit, EulerQuaternionAgreesWithTheToolAxisOfTheAngles)
{
    // The robot's angles compose as Rz * Ry * Rx: the tool axis is the third
    // column of that matrix.
    const E6Pose poses[] = {{0, 0, 0, 180, 0, 0}, {0, 0, 0, 180, -90, 0}, {0, 0, 0, -135, 20, 35},
                            {0, 0, 0, 10, -70, -120}};
    for (const E6Pose& p : poses) {
        const double a = p[3] * M_PI / 180, b = p[4] * M_PI / 180, c = p[5] * M_PI / 180;
        const E6Vector expected{std::cos(c) * std::sin(b) * std::cos(a) + std::sin(c) * std::sin(a),
                                std::sin(c) * std::sin(b) * std::cos(a) - std::cos(c) * std::sin(a),
                                std::cos(b) * std::cos(a)};
        const E6Vector z = QuaternionZAxis(EulerToQuaternion(p));
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(z[i], expected[i], 1e-9) << p[3] << " " << p[4] << " " << p[5];
    }
}

TEST(DobotE6MapCell, CellOfAPositionFollowsThePlaneAxes)
{
    const E6Quaternion q{1, 0, 0, 0};
    const E6Pose origin{330, 0, 150, 180, 0, 0};
    EXPECT_EQ(MapCellOf({330, 15, 150}, origin, q, 7.5), std::make_pair(2, 0));
    EXPECT_EQ(MapCellOf({322.5, 0, 150}, origin, q, 7.5), std::make_pair(0, 1));
    // A cell size of 0 means the default 7.5 mm.
    EXPECT_EQ(MapCellOf({330, -22.5, 150}, origin, q, 0), std::make_pair(-3, 0));
}

TEST(DobotE6MapAlign, PitchWithin15DegreesOfDownAlignsDown)
{
    EXPECT_EQ(AlignedPitch(-80), -90);
    EXPECT_EQ(AlignedPitch(-70), 0);
    EXPECT_EQ(AlignedPitch(-104), -90);
    EXPECT_EQ(AlignedPitch(0), 0);
}

TEST(DobotE6FrozenHeight, HeightAboveThePlaneInTenthsWithDeadBand)
{
    const E6Vector reference{300, 0, 150}, down{0, 0, -1};
    EXPECT_DOUBLE_EQ(HeightAbovePlane({300, 0, 152.34}, reference, down), 2.3);
    EXPECT_DOUBLE_EQ(HeightAbovePlane({300, 0, 150.04}, reference, down), 0.0);
    EXPECT_DOUBLE_EQ(HeightAbovePlane({310, 5, 147.0}, reference, down), -3.0);
    EXPECT_DOUBLE_EQ(RoundHeight(7.5 - 7.5 + 1e-9), 0.0);
    EXPECT_DOUBLE_EQ(RoundHeight(2.26), 2.3);
}

TEST(DobotE6PresetPlane, HomeKeepsTheMapOnlyNearItsPlane)
{
    const E6Quaternion down{0, 1, 0, 0};
    EXPECT_TRUE(ToolOnPresetPlane(0, down, {300, 0, 150.4}));
    EXPECT_FALSE(ToolOnPresetPlane(0, down, {300, 0, 152}));
    EXPECT_FALSE(ToolOnPresetPlane(0, {1, 0, 0, 0}, {300, 0, 150}));
    EXPECT_FALSE(ToolOnPresetPlane(2, down, {300, 0, 150}));
}

TEST(DobotE6WizardChecks, SpacingRefusesBelowTenMillimetres)
{
    const std::vector<E6Pose> recorded{{0, 0, 0, 180, 0, 0}, {100, 0, 0, 180, 0, 0}};
    const auto same = FindTooClosePoint(recorded, recorded[0]);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->number, 1u);
    EXPECT_DOUBLE_EQ(same->distance, 0.0);
    EXPECT_FALSE(FindTooClosePoint(recorded, {100, 10.0, 0, 0, 0, 0}));
    const auto near = FindTooClosePoint(recorded, {100, 9.9, 0, 0, 0, 0});
    ASSERT_TRUE(near);
    EXPECT_EQ(near->number, 2u);
}

TEST(DobotE6WizardChecks, TriangleNeedsWidthAndAngle)
{
    const E6Pose p1{0, 0, 0, 0, 0, 0}, p2{100, 0, 0, 0, 0, 0};
    const TriangleShape thinAngle = TriangleShapeOf(p1, p2, {200, 20, 0, 0, 0, 0});
    EXPECT_NEAR(thinAngle.width, 20.0, 1e-9);
    EXPECT_NEAR(thinAngle.sine, 0.0995, 1e-4);
    EXPECT_FALSE(thinAngle.IsDistinct());
    const TriangleShape narrow = TriangleShapeOf(p1, p2, {50, 9, 0, 0, 0, 0});
    EXPECT_NEAR(narrow.width, 9.0, 1e-9);
    EXPECT_FALSE(narrow.IsDistinct());
    EXPECT_TRUE(TriangleShapeOf(p1, p2, {0, 100, 0, 0, 0, 0}).IsDistinct());
    EXPECT_EQ(TriangleShapeOf(p1, p1, {0, 100, 0, 0, 0, 0}).width, 0.0);
}

TEST(DobotE6JogGuard, DirectionsMoveAlongTheToolAxes)
{
    // Facing down: tool X is +x, tool Y is -y, tool Z is -z.
    const E6Quaternion down{0, 1, 0, 0};
    const E6Pose start{300, 0, 150, 180, 0, 0};
    const struct
    {
        int direction;
        E6Vector expected;
    } cases[] = {{0, {300, 0, 157.5}}, {2, {300, 0, 142.5}}, {1, {300, -7.5, 150}},
                 {3, {300, 7.5, 150}},  {4, {307.5, 0, 150}}, {5, {292.5, 0, 150}}};
    for (const auto& c : cases) {
        const E6Pose t = PredictJogTarget(start, down, c.direction, 7.5);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(t[i], c.expected[i], 1e-9) << "direction " << c.direction;
        EXPECT_EQ(t[3], 180);
    }
}

TEST(DobotE6JogGuard, RefusedTargetThatRisesIsARecoveryAndOneTowardsTheBaseIsBlocked)
{
    const E6Quaternion down{0, 1, 0, 0};
    const E6Pose tooLow{300, 0, 5, 180, 0, 0};
    const JogGuardVerdict up = CheckJogTarget(tooLow, PredictJogTarget(tooLow, down, 0, 2.0), down);
    EXPECT_EQ(up.kind, JogGuardVerdict::Kind::Recovery);
    const JogGuardVerdict inward = CheckJogTarget(tooLow, PredictJogTarget(tooLow, down, 5, 2.0), down);
    EXPECT_EQ(inward.kind, JogGuardVerdict::Kind::Blocked);
    EXPECT_NE(inward.reason.find("below minimum safe height"), std::string::npos) << inward.reason;
    const E6Pose fine{300, 0, 150, 180, 0, 0};
    EXPECT_EQ(CheckJogTarget(fine, PredictJogTarget(fine, down, 5, 7.5), down).kind, JogGuardVerdict::Kind::Safe);
}

} // namespace
} // namespace qel
