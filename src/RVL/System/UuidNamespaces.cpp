/*
 * Hands out two fixed UUIDs by reference to function-local statics, which stay valid until the
 * program exits.
 */
#include "RVL/System/UuidNamespaces.h"

namespace qel {

const UUID& FontCacheNamespace()
{
    static const UUID space = "973837e7-032e-41f5-8981-0b995a5c1356"_uuid;
    return space;
}

const UUID& ScannerIdentityNamespace()
{
    static const UUID space = "b7a1a57f-a5e7-40a9-9770-84e9d68803be"_uuid;
    return space;
}

} // namespace qel
