// LIBS: rvl_base
// Any byte string: either rejected as invalid UTF-8, or converted to UTF-16
// and back to exactly the same bytes. The same bytes read as UTF-16 units
// either fail or survive the trip through UTF-8 unchanged.
#include "RVL/Base/Error.h"
#include "RVL/Util/String.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try
    {
        const std::u16string wide = qel::WidenString(bytes);
        if (qel::NarrowString(wide) != bytes)
            std::abort();
    }
    catch (const qel::Error&)
    {
    }

    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    try
    {
        const std::string narrow = qel::NarrowString(units);
        if (qel::WidenString(narrow) != units)
            std::abort();
    }
    catch (const qel::Error&)
    {
    }
    return 0;
}
