#include "RVL/Device/Analyzer/SignalHound/SignalHoundSAError.h"

#include <sa_api.h>

namespace qel {

SignalHoundSAError::SignalHoundSAError(std::int32_t status) : m_status(status)
{
    if (const char* text = saGetErrorString(status))
        m_text = text;
}

} // namespace qel
