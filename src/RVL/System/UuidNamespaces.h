#pragma once

#include <qel/UUID.h>

namespace qel {

// Namespaces of the name-based UUIDs the program makes. Changing either
// changes keys that other runs and stored records rely on.

// Keys of the graphics layer's font cache ("{name}/{size}").
const UUID& FontCacheNamespace();
// Identity UUIDs of the Travix scanner boards.
const UUID& ScannerIdentityNamespace();

} // namespace qel
