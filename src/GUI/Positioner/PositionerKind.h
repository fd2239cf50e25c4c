#pragma once

#include <functional>

namespace qel {

class Scanner;

// The positioner kinds the scanner page tells apart to pick the panel and
// the parameters that fit.
enum class PositionerKind
{
    Other,
    Null,
    LinkoraV1,
    LinkoraV2,
    DobotMagician,
    DobotMagicianE6,
};

// By the driver class of the positioner, unless a query is installed.
PositionerKind GetPositionerKind(const Scanner& scanner);
// Installs the query (tests stand in simulated positioners); empty restores
// the driver classes.
void SetPositionerKindQuery(std::function<PositionerKind(const Scanner&)> query);

} // namespace qel
