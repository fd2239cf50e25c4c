#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RVL/Device/Scanner/Dobot/DobotE6Geometry.h"

namespace qel {
namespace {

constexpr E6Quaternion Identity{1, 0, 0, 0};
constexpr E6Quaternion ProbeDown{0, 1, 0, 0};
constexpr E6Pose Home{330, 0, 150, 180, 0, 0};

void ExpectNear(const E6Vector& actual, const E6Vector& expected)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-12) << "component " << i;
}

TEST(DobotE6GeometryTest, QuaternionAxesFormARightHandedFrame)
{
    ExpectNear(QuaternionXAxis(Identity), {1, 0, 0});
    ExpectNear(QuaternionYAxis(Identity), {0, 1, 0});
    ExpectNear(QuaternionZAxis(Identity), {0, 0, 1});
    // The probe pointing down: a half turn about X flips Y and Z.
    ExpectNear(QuaternionXAxis(ProbeDown), {1, 0, 0});
    ExpectNear(QuaternionYAxis(ProbeDown), {0, -1, 0});
    ExpectNear(QuaternionZAxis(ProbeDown), {0, 0, -1});
    // A quarter turn about Z carries X onto Y.
    const double h = std::sqrt(0.5);
    ExpectNear(QuaternionXAxis({h, 0, 0, h}), {0, 1, 0});
    ExpectNear(QuaternionYAxis({h, 0, 0, h}), {-1, 0, 0});
}

TEST(DobotE6GeometryTest, PlaneMinimumHeightGrowsWithTilt)
{
    const double h = std::sqrt(0.5);
    EXPECT_DOUBLE_EQ(GetPlaneMinimumHeight(Identity), 100.0);
    EXPECT_DOUBLE_EQ(GetPlaneMinimumHeight(ProbeDown), 100.0);
    EXPECT_NEAR(GetPlaneMinimumHeight({h, 0, h, 0}), 130.0, 1e-9); // vertical plane
}

TEST(DobotE6GeometryTest, CellPoseRowsRunAgainstFirstAxisColumnsAlongSecond)
{
    struct Case
    {
        int column, row;
        E6Pose expected;
    };
    const std::vector<Case> cases{
        {38, 38, {330, 0, 150, 180, 0, 0}},
        {40, 38, {330, 15, 150, 180, 0, 0}},
        {38, 36, {345, 0, 150, 180, 0, 0}},
        {37, 39, {322.5, -7.5, 150, 180, 0, 0}},
    };
    for (const auto& c : cases) {
        const E6Pose pose = GetCellPose(Home, Identity, c.column, c.row, 38, 38, 7.5, false);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(pose[i], c.expected[i], 1e-9) << "cell " << c.column << "," << c.row << " component " << i;
    }
    // The probe-down plane mirrors the columns, never the rows.
    const E6Pose mirrored = GetCellPose(Home, ProbeDown, 40, 36, 38, 38, 7.5, false);
    EXPECT_NEAR(mirrored[0], 345, 1e-9);
    EXPECT_NEAR(mirrored[1], -15, 1e-9);
}

TEST(DobotE6GeometryTest, TurnedCellPoseTurnsTheProbeAQuarterAboutItsAxis)
{
    struct Case
    {
        E6Quaternion q;
        double rx, ry, rz;
    };
    const std::vector<Case> cases{{ProbeDown, 180, 0, -90}, {Identity, 0, 0, 90}};
    for (const auto& c : cases) {
        const E6Pose pose = GetCellPose(Home, c.q, 38, 38, 38, 38, 7.5, true);
        EXPECT_NEAR(std::abs(pose[3]), c.rx, 1e-9);
        EXPECT_NEAR(pose[4], c.ry, 1e-9);
        EXPECT_NEAR(pose[5], c.rz, 1e-9);
        EXPECT_NEAR(pose[0], 330, 1e-9); // the position does not move
    }
}

TEST(DobotE6GeometryTest, NearlyUnitQuaternionAtPitchNinetyStillGivesFiniteAngles)
{
    // Turned, this orientation pitches the tool by exactly +90 or -90
    // degrees; a slightly long quaternion carries the pitch sine past 1.
    for (const double scale : {1.0, 1.000001, 0.999999}) {
        for (const double sign : {1.0, -1.0}) {
            const double h = 0.5 * scale;
            const E6Quaternion q{h, -sign * h, sign * h, -h};
            const E6Pose pose = GetCellPose(Home, q, 38, 38, 38, 38, 7.5, true);
            for (int i = 3; i < 6; ++i)
                EXPECT_TRUE(std::isfinite(pose[i])) << "scale " << scale << " sign " << sign << " angle " << i;
            EXPECT_NEAR(std::abs(pose[4]), 90.0, 0.5) << "scale " << scale;
        }
    }
}

TEST(DobotE6GeometryTest, WorkspaceRefusalsNameTheirReason)
{
    struct Case
    {
        E6Pose pose;
        std::string reason; // empty: accepted
    };
    const std::vector<Case> cases{
        {{330, 0, 150, 180, 0, 0}, ""},
        {{330, 0, 9, 180, 0, 0}, "Height Z=9.0 is below minimum safe height 10.0 mm"},
        {{330, 0, 100, 0, 90, 0}, "Height Z=100.0 is below minimum safe height 125.0 mm"},
        {{600, 0, 135, 180, 0, 0}, "TCP exceeds maximum reach limit"},
        {{0, -600, 135, 180, 0, 0}, "TCP exceeds maximum reach limit"},
        {{480, 0, 200, 180, 0, 0}, "Wrist exceeds maximum reach limit"},
        {{50, 0, 150, 180, 0, 0}, "TCP is inside base cylinder zone"},
        {{250, 0, 200, 0, 90, 0}, "Wrist is inside base cylinder zone (radius=50.0 < 92.0 mm at Z=200.0)"},
        {{200, 0, 150, 180, 0, 0}, "TCP is inside middle ball protection zone"},
        {{330, 0, 200, 0, 90, 0},
         "Wrist is too close to shoulder (dist=145.3 < 196.0 mm, risk of elbow folding into base)"},
    };
    for (const auto& c : cases) {
        std::string reason = "unchanged";
        const bool inside = CheckE6Workspace(c.pose, nullptr, &reason);
        EXPECT_EQ(inside, c.reason.empty()) << c.pose[0] << "," << c.pose[1] << "," << c.pose[2];
        EXPECT_EQ(reason, c.reason.empty() ? "unchanged" : c.reason);
        EXPECT_EQ(CheckE6Workspace(c.pose), inside); // no text asked for, same answer
    }
}

TEST(DobotE6GeometryTest, WorkspaceTakesTheToolAxisFromTheQuaternionOverTheAngles)
{
    // Angles saying "tool pointing up" (low limit 95) lose to a probe-down plane (10).
    const E6Pose pose{330, 0, 50, 0, 0, 0};
    EXPECT_FALSE(CheckE6Workspace(pose));
    EXPECT_TRUE(CheckE6Workspace(pose, &ProbeDown));
}

// A robot whose inverse kinematics refuses everything beyond X = 350 mm and
// notes each question.
struct RecordingRobot
{
    bool connected = true;
    bool throws = false;
    std::vector<E6Pose> asked;

    E6ReachabilityRobot Seam()
    {
        return {[this] { return connected; },
                [this](const E6Pose& pose) {
                    asked.push_back(pose);
                    if (throws && pose[0] > 350)
                        throw std::runtime_error("no reply");
                    return pose[0] <= 350;
                }};
    }
};

std::vector<std::string> Rows(const GridData<ScannerCellState>& map)
{
    std::vector<std::string> rows;
    for (int r = 0; r < map.height; ++r) {
        std::string row;
        for (int c = 0; c < map.width; ++c)
            row += static_cast<char>('0' + static_cast<int>(map.At(c, r)));
        rows.push_back(row);
    }
    return rows;
}

TEST(DobotE6GeometryTest, ReachabilityMapMarksWhatTheRobotRefusesAlongLinesInward)
{
    for (const bool throws : {false, true}) {
        RecordingRobot robot{.throws = throws};
        const auto seam = robot.Seam();
        std::vector<std::pair<int, int>> progress;
        const auto map = BuildReachabilityGrid(Home, ProbeDown, 7.5, 9, 9, 4, 4, &seam, [&](int i, int n) {
            progress.emplace_back(i, n);
            return true;
        });
        // Rows 0 and 1 lie at X 360 and 352.5.
        EXPECT_EQ(Rows(map), (std::vector<std::string>{"444444444", "444444444", "000000000", "000000000",
                                                       "000000000", "000000000", "000000000", "000000000",
                                                       "000000000"}))
            << "throwing " << throws;
        ASSERT_EQ(progress.size(), 32u); // the ring of 9 x 9
        EXPECT_EQ(progress.front(), (std::pair{0, 32}));
        EXPECT_EQ(progress.back(), (std::pair{31, 32}));
        // Lines stop at their first reachable cell: of the cells inside the
        // ring only rows 1 and 2 (X 352.5 and 345) are ever asked about.
        for (const auto& pose : robot.asked) {
            const bool inside = std::abs(pose[0] - 330) < 30 - 1e-9 && std::abs(pose[1]) < 30 - 1e-9;
            EXPECT_FALSE(inside && pose[0] < 345 - 1e-9) << pose[0] << "," << pose[1];
        }
    }
}

TEST(DobotE6GeometryTest, ReachabilityMapStaysAnalyticWithoutAQuestionAnswered)
{
    const auto analytic = Rows(BuildReachabilityGrid(Home, ProbeDown, 7.5, 77, 77, 38, 38, nullptr, {}));
    // Far cells lie beyond the arm's reach, the centre within it.
    EXPECT_EQ(analytic[0][38], '2');
    EXPECT_EQ(analytic[38][38], '0');

    RecordingRobot stopped;
    auto seam = stopped.Seam();
    EXPECT_EQ(Rows(BuildReachabilityGrid(Home, ProbeDown, 7.5, 77, 77, 38, 38, &seam, [](int, int) { return false; })),
              analytic);
    EXPECT_TRUE(stopped.asked.empty());

    RecordingRobot offline{.connected = false};
    seam = offline.Seam();
    EXPECT_EQ(Rows(BuildReachabilityGrid(Home, ProbeDown, 7.5, 77, 77, 38, 38, &seam, {})), analytic);
    EXPECT_TRUE(offline.asked.empty());
}

} // namespace
} // namespace qel
