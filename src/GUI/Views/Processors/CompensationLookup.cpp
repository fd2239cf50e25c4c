#include "GUI/Views/Processors/CompensationLookup.h"

#include "RVL/App/Data/ProbeCompensation.h"
#include "RVL/Base/Log.h"

namespace qel {

const ProbeCompensation* CompensationLookup::Find(const std::string& id)
{
    if (m_id && *m_id == id)
        return m_table;
    const ProbeCompensation* table = FindCompensation(id);
    if (!table && !id.empty())
        LogError("Compensation file \"{}\" not found.", id);
    m_id = id;
    m_table = table;
    return table;
}

} // namespace qel
