// LIBS: qelvisa
// Any text as a VISA resource name: either refused as a name, or parsed
// into an interface and class whose full name parses to the same again.
#include "qelvisa/qelvisa.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static ViSession rm = [] {
        ViSession s = 0;
        if (viOpenDefaultRM(&s) != VI_SUCCESS)
            std::abort();
        return s;
    }();
    // A C string: the name ends at its first NUL, as a caller's would.
    const std::string name(reinterpret_cast<const char*>(data), size);
    ViUInt16 type = 0, number = 0;
    ViChar resourceClass[VI_FIND_BUFLEN], expanded[VI_FIND_BUFLEN], alias[VI_FIND_BUFLEN];
    ViStatus s = viParseRsrcEx(rm, name.c_str(), &type, &number, resourceClass, expanded, alias);
    if (s == VI_ERROR_INV_RSRC_NAME)
        return 0;
    if (s != VI_SUCCESS || (type != VI_INTF_TCPIP && type != VI_INTF_USB) || alias[0] != '\0')
        std::abort();
    if (std::strlen(expanded) == VI_FIND_BUFLEN - 1)
        return 0; // cut to the buffer: no longer the whole name
    ViUInt16 type2 = 0, number2 = 0;
    ViChar class2[VI_FIND_BUFLEN], expanded2[VI_FIND_BUFLEN], alias2[VI_FIND_BUFLEN];
    if (viParseRsrcEx(rm, expanded, &type2, &number2, class2, expanded2, alias2) != VI_SUCCESS || type2 != type ||
        number2 != number || std::strcmp(class2, resourceClass) != 0 || std::strcmp(expanded2, expanded) != 0)
        std::abort();
    return 0;
}
