#include "RVL/Device/Analyzer/SignalHound/SerialList.h"

#include <algorithm>

namespace qel {

std::vector<std::int32_t> ListedSerials(std::span<const int> list, int count)
{
    std::vector<std::int32_t> serials;
    bool zeroSeen = false;
    for (int i = 0; i < std::clamp(count, 0, static_cast<int>(list.size())); ++i)
    {
        if (list[i] == 0)
        {
            if (zeroSeen)
                continue;
            zeroSeen = true;
        }
        serials.push_back(list[i]);
    }
    return serials;
}

} // namespace qel
