#include "GUI/Positioner/PositionerKind.h"

#include "RVL/Device/Scanner/Dobot/DobotMagician.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2.h"
#include "RVL/Device/Scanner/NullScanner.h"

namespace qel {

namespace {

std::function<PositionerKind(const Scanner&)>& Query()
{
    static std::function<PositionerKind(const Scanner&)> query;
    return query;
}

} // namespace

PositionerKind GetPositionerKind(const Scanner& scanner)
{
    if (Query())
        return Query()(scanner);
    if (dynamic_cast<const NullScanner*>(&scanner) != nullptr)
        return PositionerKind::Null;
    if (dynamic_cast<const LinkoraV2*>(&scanner) != nullptr)
        return PositionerKind::LinkoraV2;
    if (dynamic_cast<const LinkoraV1*>(&scanner) != nullptr)
        return PositionerKind::LinkoraV1;
    if (dynamic_cast<const DobotMagicianE6*>(&scanner) != nullptr)
        return PositionerKind::DobotMagicianE6;
    if (dynamic_cast<const DobotMagician*>(&scanner) != nullptr)
        return PositionerKind::DobotMagician;
    return PositionerKind::Other;
}

void SetPositionerKindQuery(std::function<PositionerKind(const Scanner&)> query)
{
    Query() = std::move(query);
}

} // namespace qel
