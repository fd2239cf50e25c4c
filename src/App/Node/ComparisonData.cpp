/*
 * Starts a comparison with the current time and fresh view options; adding a scan id signals
 * listeners only when the set really grew.
 */
#include "App/Node/ComparisonData.h"

#include "RVL/App/Data/ComparisonDataViewOptions.h"
#include "RVL/App/Data/IScanData.h"

namespace qel {

ComparisonData::ComparisonData()
    : time(IScanData::SystemTicksNow()), viewOptions(std::make_shared<ComparisonDataViewOptions>())
{
}

ComparisonData::~ComparisonData() = default;

void ComparisonData::AddScanId(std::uint64_t scanId)
{
    if (scanIds.insert(scanId).second)
        changeSignal();
}

} // namespace qel
