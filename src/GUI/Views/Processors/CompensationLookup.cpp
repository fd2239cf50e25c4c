#include "GUI/Views/Processors/CompensationLookup.h"

#include "RVL/App/Data/ProbeCompensation.h"

namespace qel {

const ProbeCompensation* CompensationLookup::Find(const std::string& id)
{
    if (m_id && *m_id == id)
        return m_table;
    const ProbeCompensation* table = FindCompensation(id);
    m_id = id;
    m_table = table;
    return table;
}

} // namespace qel
