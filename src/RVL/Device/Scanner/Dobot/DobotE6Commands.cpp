/*
 * Builds the command texts for the E6 dashboard from numbers. Most use a fixed count of decimals,
 * so values are rounded on the way: 12.34567 is sent as 12.346 in a pose and as 12.3457 in a joint
 * move. Nothing here checks ranges; the caller answers for them.
 */
#include "RVL/Device/Scanner/Dobot/DobotE6Commands.h"

#include <fmt/format.h>

namespace qel::DobotE6Command {

std::string InverseKin(const Six& p)
{
    return fmt::format("InverseKin({:.3f},{:.3f},{:.3f},{:.3f},{:.3f},{:.3f})", p[0], p[1], p[2], p[3], p[4], p[5]);
}

std::string InverseKinNear(const Six& p, const Six& j)
{
    // Doubled braces print one literal brace, so the joints arrive as a {...} group after the 1.
    return fmt::format("InverseKin({:.3f},{:.3f},{:.3f},{:.3f},{:.3f},{:.3f},1,{{{:.3f},{:.3f},{:.3f},{:.3f},{:.3f},{:.3f}}})",
                       p[0], p[1], p[2], p[3], p[4], p[5], j[0], j[1], j[2], j[3], j[4], j[5]);
}

std::string MovJPose(const Six& p, std::int32_t user, std::int32_t tool, std::int32_t acceleration,
                     std::int32_t velocity, std::int32_t cp)
{
    return fmt::format("MovJ(pose={{{:.3f},{:.3f},{:.3f},{:.3f},{:.3f},{:.3f}}},user={}, tool={}, a={}, v={}, cp={})",
                       p[0], p[1], p[2], p[3], p[4], p[5], user, tool, acceleration, velocity, cp);
}

std::string MovJJoints(const Six& j)
{
    return fmt::format("MovJ(joint={{{:.4f},{:.4f},{:.4f},{:.4f},{:.4f},{:.4f}}})", j[0], j[1], j[2], j[3], j[4], j[5]);
}

std::string MovJJointsShortest(const Six& j, std::int32_t acceleration, std::int32_t velocity, std::int32_t cp)
{
    // Plain {} prints the shortest digits that read back as the same double, so these joints are
    // not rounded.
    return fmt::format("MovJ(joint={{{},{},{},{},{},{}}},user=0,tool=0,a={},v={},cp={})", j[0], j[1], j[2], j[3], j[4],
                       j[5], acceleration, velocity, cp);
}

std::string RelMovJTool(const Six& o)
{
    return fmt::format("RelMovJTool({:.4f},{:.4f},{:.4f},{:.4f},{:.4f},{:.4f})", o[0], o[1], o[2], o[3], o[4], o[5]);
}

std::string RelJointMovJ(const Six& d)
{
    return fmt::format("RelJointMovJ({:.4f},{:.4f},{:.4f},{:.4f},{:.4f},{:.4f})", d[0], d[1], d[2], d[3], d[4], d[5]);
}

} // namespace qel::DobotE6Command
