#include "RVL/Device/Analyzer/SignalHound/BBError.h"

#include "RVL/Device/Analyzer/SignalHound/SignalHoundLibraries.h"

namespace qel {

BBError::BBError(std::int32_t status) : m_status(status)
{
    if (status == bbAllocationLimitErr)
        m_text = "The BB60 API was not able to reserve the space required for this scan. Try increasing your RBW or "
                 "decreasing your frequency span.";
    else if (const BbFunctions* api = FindBbFunctions(); const char* text = api ? api->bbGetErrorString(static_cast<bbStatus>(status)) : nullptr)
        m_text = text;
}

} // namespace qel
