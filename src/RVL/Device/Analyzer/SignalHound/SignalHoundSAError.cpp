#include "RVL/Device/Analyzer/SignalHound/SignalHoundSAError.h"

#include "RVL/Device/Analyzer/SignalHound/SignalHoundLibraries.h"

namespace qel {

SignalHoundSAError::SignalHoundSAError(std::int32_t status) : m_status(status)
{
    if (const SaFunctions* api = FindSaFunctions(); const char* text = api ? api->saGetErrorString(static_cast<saStatus>(status)) : nullptr)
        m_text = text;
}

} // namespace qel
