#include "RVL/Device/Analyzer/SignalHound/BBError.h"

#include <bb_api.h>

namespace qel {

BBError::BBError(std::int32_t status) : m_status(status)
{
    if (status == bbAllocationLimit)
        m_text = "The BB60 API was not able to reserve the space required for this scan. Try increasing your RBW or "
                 "decreasing your frequency span.";
    else if (const char* text = bbGetErrorString(status))
        m_text = text;
}

} // namespace qel
