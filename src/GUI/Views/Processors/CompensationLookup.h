#pragma once

#include <optional>
#include <string>

namespace qel {

struct ProbeCompensation;

// The compensation table a processor uses, looked up through the
// application's finder only when the scan's compensation id changes, since
// passes can run a thousand times a second. A named table that is not
// loaded is reported by the application's lookup, once per id.
class CompensationLookup
{
public:
    // The table of `id`, or none for an empty id or a table not loaded. A
    // finder that throws leaves the id unlooked-up, so the next call asks
    // again.
    const ProbeCompensation* Find(const std::string& id);

private:
    std::optional<std::string> m_id;
    const ProbeCompensation* m_table = nullptr;
};

} // namespace qel
